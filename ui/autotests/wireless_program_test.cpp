// The Wi-Fi and Bluetooth screens in the real program on the Wi-Fi board, under Xvfb: screen
// keys open them, this test plays the network daemon (its status rows written here, its
// reports sent through sim-netd) and reads the requests from sim-netd's frame lines, and
// sim-configd's tree shows what was saved, moved and deleted.
#include <gtest/gtest.h>

#include <phone/cloak.h>
#include <phone/config_object.h>
#include <phone/parley.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "UiProgram.h"
#include "WirelessFrames.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kMonitoring[] = "/var/lib/databases/monitoring.db";
const char kBluetoothDb[] = "/var/lib/databases/bluetooth.db";
const std::string kNet = "config.Network.WiFi.SavedNetworks.Network";
const std::string kDev = "config.UserInterface.Bluetooth.SavedDevices.Device";
const char kButtons[] = "config.UserInterface.Buttons.";

std::string decrypt(const std::string &sealed)
{
    std::vector<char> buffer(1024, '\0');
    sealed.copy(buffer.data(), std::min<size_t>(sealed.size(), 1023));
    return decryptConfigurationParameter(0, buffer.data(), buffer.size()) == 0 ? std::string(buffer.data()) : "<bad>";
}

class UiWirelessProgramTest : public UiProgramTest {
protected:
    void TearDown() override { ModulePeerStop(); }

    void start()
    {
        sqlOn(kMonitoring, "UPDATE Information SET BoardType = 'ZD-400PW' WHERE id = 1;");
        const std::string b = kButtons;
        startDaemon(std::string(kOverrides) + "config.UserInterface.Common Language EN\n"
                                              "config.UserInterface.Common Theme Light\n" +
                    b + "F5 Function Screen\n" + b + "F5 Params Screen=Settings.WiFi.AvailableNetworks\n" + b +
                    "F6 Function Screen\n" + b + "F6 Params Screen=Settings.WiFi.SavedNetworks\n" + b +
                    "F7 Function Screen\n" + b + "F7 Params Screen=Settings.Bluetooth.Scan\n" + b +
                    "F8 Function Screen\n" + b + "F8 Params Screen=Settings.Bluetooth.SavedDevices\n");
        ASSERT_TRUE(m_media.start()) << m_media.output();
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
        ASSERT_EQ(0, InitLibParams(MODULE_CLI, nullptr, 0, "/var/run/cli.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }
    void digit(char d, const std::string &logged = "") { press(Qt::Key_0 + (d - '0'), d, logged); }
    static bool inTree(const std::string &line)
    {
        return waitFor([&] { return readFile(ConfigDaemon::treeFile()).find(line + "\n") != std::string::npos; }, 10000);
    }
    static std::string treeValue(const std::string &node, const std::string &param)
    {
        std::istringstream in(readFile(ConfigDaemon::treeFile()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(node + " " + param + " ", 0) == 0)
                return line.substr(node.size() + param.size() + 2);
        return "";
    }
    // The next request sim-netd prints with that command, after the ones taken so far.
    std::string nextFrame(int command)
    {
        const std::string tag = "command " + std::to_string(command) + ", ";
        std::string found;
        waitFor(
            [&] {
                const std::string out = m_netd.output();
                const size_t at = out.find(tag, m_netdSeen);
                const size_t end = at == std::string::npos ? at : out.find('\n', at);
                if (end == std::string::npos)
                    return false;
                const size_t bytes = out.find(" bytes: ", at);
                found = out.substr(bytes + 8, end - bytes - 8);
                m_netdSeen = end;
                return true;
            },
            10000);
        return found;
    }
    // Whether sim-netd printed a request with that command since the ones taken.
    bool sentSince(int command) const
    {
        return m_netd.output().find("command " + std::to_string(command) + ", ", m_netdSeen) != std::string::npos;
    }
    void daemonSends(const std::string &payloadHex, const std::string &handled)
    {
        const size_t seen = countOf(log(), handled);
        std::ofstream(NetworkDaemon::controlFile()) << "send 6 " << payloadHex << "\n";
        ASSERT_TRUE(waitLog(handled, 10000, seen + 1)) << log();
    }
    void connectionReport(const std::string &ssid)
    {
        sqlOn(kMonitoring, "UPDATE WiFiConnection SET SSID = '" + ssid + "';");
        std::vector<uint8_t> bytes(41, 0);
        bytes[0] = 75;
        memcpy(&bytes[1], "wlan0", 5);
        bytes[33] = 1;
        daemonSends(hexOf(bytes), std::string("Incoming status: ") + (ssid.empty() ? "disconnected" : "connected"));
    }
    // The test runs under Xvfb: without its display the shot fails rather than being left out.
    // shown: what the frame must show first (the screen is painted a moment after it opens).
    void shot(const std::string &name, const std::function<bool(const QImage &)> &shown = {})
    {
        EXPECT_TRUE(screenshotOfTheDisplay(name, shown)) << name;
    }
    // A menu screen's head in the light theme: white where the idle screen's status line is
    // blue (the display is turned by 180 degrees, so the head is at the bottom).
    static bool menuHeadShown(const QImage &frame) { return frame.pixel(50, 470) == qRgb(255, 255, 255); }
    static void setSlots(const std::vector<std::array<std::string, 3>> &items)
    {
        std::vector<std::array<const char *, 3>> raw;
        for (const auto &i : items)
            raw.push_back({i[0].c_str(), i[1].c_str(), i[2].c_str()});
        ASSERT_TRUE(configRequest(eSetAndSave, raw));
        ASSERT_TRUE(inTree(items.back()[0] + " " + items.back()[1] + " " + items.back()[2]));
    }

    size_t m_netdSeen = 0;
};

TEST_F(UiWirelessProgramTest, JoinMoveEditAndDeleteWiFiNetworks)
{
    std::string rows = "DELETE FROM WiFiNetworks;";
    for (int i = 1; i <= 40; i++)
        rows += "INSERT INTO WiFiNetworks (id, SSID, SignalLevel, SecurityMode, CipherType) VALUES (" + std::to_string(i) +
                ", 'net" + std::to_string(i) + "', " + std::to_string(-25 - i) + ", '" + (i % 2 ? "None" : "WPA2-PSK") +
                "', 'CCMP');";
    rows += "UPDATE WiFiNetworks SET SSID = 'office', SecurityMode = 'WPA2-PSK' WHERE id = 1;";
    sqlOn(kMonitoring, rows + "UPDATE WiFiConnection SET SSID = '';");
    start();

    // The scan list: one scan request, the strongest network first.
    press(Qt::Key_F5, 0, "Enter to screen: Settings.WiFi.AvailableNetworks");
    EXPECT_EQ(hexOf({55, 0}), nextFrame(55));
    shot("wifi-program-scan", menuHeadShown);

    // Joining the protected one asks its password; the request carries it encrypted.
    press(Qt::Key_Return, 0, "Enter to screen: WiFi.AvailableNetworkInput");
    for (char d : {'2', '3', '4', '5'})
        digit(d);
    shot("wifi-program-credentials");
    press(Qt::Key_Return);
    const std::string join = nextFrame(56);
    ASSERT_TRUE(inTree(kNet + "1 SSID office")) << log();
    const std::string sealed = treeValue(kNet + "1", "Password");
    EXPECT_EQ(textFrame(56, "WPA2-PSK;CCMP;office;;" + sealed), join);
    EXPECT_EQ(4u, QString::fromStdString(decrypt(sealed)).size()) << "the typed password, decrypted with the key";
    EXPECT_EQ(std::string::npos, log().find(decrypt(sealed))) << "never logged";
    EXPECT_EQ(std::string::npos, log().find(sealed));
    connectionReport("office");
    shot("wifi-program-connected");
    press(Qt::Key_Escape, 0, "Show screen: RootState");

    // The saved list: two more networks, one with an SSID the daemon's text cannot carry.
    setSlots({{kNet + "2", "SSID", "lab"}, {kNet + "3", "SSID", "semi;colon"}});
    press(Qt::Key_F6, 0, "Enter to screen: Settings.WiFi.SavedNetworks");
    shot("wifi-program-saved");
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return, 0, "SSID of the network holds ';' or a control character: not sent");
    EXPECT_TRUE(waitLog("Enter to screen: ErrorScreen")) << log();
    EXPECT_FALSE(sentSince(56));
    press(Qt::Key_Escape, 0, "Show screen: Settings.WiFi.SavedNetworks");

    // Move "lab" up: slots 1 and 2 trade their values; OK on the first row now joins "lab".
    press(Qt::Key_Up);
    press(Qt::Key_F2, 0, "Enter to screen: WiFi.SavedNetworks.Options");
    digit('2', "Show screen: Settings.WiFi.SavedNetworks");
    ASSERT_TRUE(inTree(kNet + "1 SSID lab")) << log();
    ASSERT_TRUE(inTree(kNet + "2 Password " + sealed));
    press(Qt::Key_Return);
    EXPECT_EQ(textFrame(56, "None;None;lab;;"), nextFrame(56));

    // Edit slot 2 ("office"): its mode chooser writes the mode with its cipher.
    press(Qt::Key_Down);
    press(Qt::Key_F2, 0, "Enter to screen: WiFi.SavedNetworks.Options");
    digit('1', "Enter to screen: WiFi.Network.2");
    digit('1', "Enter to screen: WiFi.Network.2.SecurityMode");
    shot("wifi-program-security-mode");
    digit('2');
    EXPECT_TRUE(inTree(kNet + "2 SecurityMode WEP")) << log();
    EXPECT_TRUE(inTree(kNet + "2 CipherType WEP"));
    press(Qt::Key_Escape, 0, "Show screen: WiFi.Network.2");
    shot("wifi-program-network-edit");
    press(Qt::Key_Escape, 0, "Show screen: WiFi.SavedNetworks.Options");
    press(Qt::Key_Escape, 0, "Show screen: Settings.WiFi.SavedNetworks");

    // Delete slot 1 ("lab"): the daemon moves the others down, and the list follows: the
    // first row is now "office", which OK disconnects (it is the connected one).
    press(Qt::Key_Up);
    press(Qt::Key_F2, 0, "Enter to screen: WiFi.SavedNetworks.Options");
    digit('4', "Enter to screen: WiFi.SavedNetworks.Delete");
    press(Qt::Key_Return, 0, "Show screen: Settings.WiFi.SavedNetworks");
    ASSERT_TRUE(inTree(kNet + "1 SSID office")) << log();
    EXPECT_TRUE(inTree(kNet + "2 SSID semi;colon"));
    EXPECT_EQ("", treeValue(kNet + "3", "SSID"));
    ASSERT_TRUE(waitLog("Node: " + kNet + "3; Param: ")) << log();
    press(Qt::Key_Return);
    EXPECT_EQ(textFrame(57, "office"), nextFrame(57));
    shot("wifi-program-after-delete");
    stopQuillon();
}

TEST_F(UiWirelessProgramTest, BluetoothDevicesAreFoundConnectedRememberedAndForgottenWithGaps)
{
    sqlOn(kBluetoothDb, "DELETE FROM BLUETOOTH;"
                        "INSERT INTO BLUETOOTH (id, Name, Address, Alias, Class, Connected) VALUES "
                        "(1, 'Headset', 'AA:01', '', 1, 'false'), (2, 'Phone', 'AA:02', 'Mine', 1, 'false'),"
                        "(3, 'Hidden', 'AA:03', '', 0, 'false');");
    start();
    setSlots({{kDev + "1", "MAC", "BB:01"}, {kDev + "2", "MAC", "BB:02"}, {kDev + "3", "MAC", "BB:03"}});

    // Forget slot 2: the gap stays.
    press(Qt::Key_F8, 0, "Enter to screen: Settings.Bluetooth.SavedDevices");
    press(Qt::Key_Down);
    press(Qt::Key_F2, 0, "Enter to screen: Bluetooth.SavedDevices.Options");
    digit('2', "Enter to screen: Bluetooth.SavedDevices.Delete");
    press(Qt::Key_Return, 0, "Show screen: Settings.Bluetooth.SavedDevices");
    ASSERT_TRUE(waitFor([&] { return readFile(ConfigDaemon::treeFile()).find(kDev + "2 ") == std::string::npos; }, 10000));
    EXPECT_TRUE(inTree(kDev + "3 MAC BB:03")) << "slot 3 keeps its number";
    shot("bluetooth-program-saved");
    press(Qt::Key_Escape, 0, "Show screen: RootState");
    EXPECT_EQ(intFrame(156, 0, 0), nextFrame(156)) << "leaving the saved devices stops any scan";

    // The scan list: scanning while open; connecting the newest device remembers it in the gap.
    press(Qt::Key_F7, 0, "Enter to screen: Settings.Bluetooth.Scan");
    EXPECT_EQ(intFrame(156, 0, 1), nextFrame(156));
    shot("bluetooth-program-scan", menuHeadShown);
    press(Qt::Key_Return);
    EXPECT_EQ(intFrame(157, 2, 1), nextFrame(157));
    EXPECT_TRUE(inTree(kDev + "2 MAC AA:02")) << log();
    EXPECT_TRUE(inTree(kDev + "2 Name Mine"));
    EXPECT_TRUE(inTree(kDev + "3 MAC BB:03"));
    sqlOn(kBluetoothDb, "UPDATE BLUETOOTH SET Connected = 'true' WHERE id = 2;");
    daemonSends("9b01000000", "handle event=notifyBluetoothUpdateConnect");
    EXPECT_EQ(intFrame(156, 0, 0), nextFrame(156)) << "a connection stops the scan";
    press(Qt::Key_Escape, 0, "Show screen: RootState");
    stopQuillon();
}

}  // namespace
