// The Wi-Fi and Bluetooth screens in the real window over the Wi-Fi board's menu, with the
// real broker, sim-configd and sim-netd: the requests the screens send are read from
// sim-netd's frame lines, the daemon's reports go out through its control FIFO, and the
// status tables are written here as the daemon would.
#pragma once

#include <QTest>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "UiScreens.h"
#include "WirelessFrames.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/ConfigRequest.h"
#include "menumanager/screens/ErrorScreen.h"
#include "testing/Deadline.h"
#include "testing/NetworkDaemon.h"

namespace ui_test {

class WirelessScreensTest : public UiScreensTest {
protected:
    static void SetUpTestSuite()
    {
        UiScreensTest::SetUpTestSuite();
        netd() = new phone_test::NetworkDaemon;
        ASSERT_TRUE(netd()->start());
    }
    static void TearDownTestSuite()
    {
        delete netd();
        netd() = nullptr;
    }
    std::string menuFile() const override { return "menu-config-wifi.yaml"; }

    void SetUp() override
    {
        UiScreensTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Counted by command: sim-netd's own status answers (75) may arrive at any time.
        QObject::connect(m_window.get(), &MenuWindow::wifiScanResultUpdated, [this] { m_reports[54]++; });
        QObject::connect(m_window.get(), &MenuWindow::wifiConnectionUpdated, [this] { m_reports[75]++; });
        QObject::connect(m_window.get(), &MenuWindow::bluetoothPropertiesUpdated, [this](int) { m_reports[154]++; });
        QObject::connect(m_window.get(), &MenuWindow::bluetoothConnectUpdated, [this](int) { m_reports[155]++; });
        frames();  // what earlier cases left
        // Every case starts from no saved network or device and empty status tables.
        for (int n = 5; n >= 1; n--) {
            remove("config.Network.WiFi.SavedNetworks.Network" + std::to_string(n));
            remove("config.UserInterface.Bluetooth.SavedDevices.Device" + std::to_string(n));
        }
        sqlOn("/var/lib/databases/monitoring.db",
              "UPDATE WiFiConnection SET SSID = '', State = 'disconnected'; DELETE FROM WiFiNetworks;");
        sqlOn("/var/lib/databases/bluetooth.db", "DELETE FROM BLUETOOTH;");
    }

    static phone_test::NetworkDaemon *&netd()
    {
        static phone_test::NetworkDaemon *daemon = nullptr;
        return daemon;
    }

    // How far into sim-netd's output the frames were taken (it lives for the binary).
    static size_t &netdSeen()
    {
        static size_t seen = 0;
        return seen;
    }

    // The payloads (hex) sim-netd received since the last call, in order. A marker request
    // sent now arrives after everything sent before it on the one connection.
    std::vector<std::string> frames()
    {
        const std::string marker = intFrame(157, -4242, 7);
        MessageSender::instance().bluetoothConnect(-4242, 7);
        std::string out;
        const bool seen = phone_test::waitFor(
            [&] {
                out = netd()->output();
                return out.find(marker, netdSeen()) != std::string::npos;
            },
            phone_test::kPeerStartMs);
        EXPECT_TRUE(seen) << "sim-netd never printed the marker";
        std::vector<std::string> got;
        std::istringstream in(out.substr(netdSeen()));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(" bytes: ");
            if (line.find("frame from module") == std::string::npos || at == std::string::npos)
                continue;
            const std::string hex = line.substr(at + 8);
            if (hex == marker)
                break;
            got.push_back(hex);
        }
        const size_t end = out.find(marker, netdSeen());
        netdSeen() = end == std::string::npos ? out.size() : end + marker.size();
        return got;
    }

    // A report as the network daemon sends it (payload hex, its command first), handed to the
    // window; returns once the window has emitted that report's signal (every screen's slot
    // has run).
    void report(const std::string &hex)
    {
        const int command = std::stoi(hex.substr(0, 2), nullptr, 16);
        const int before = m_reports[command];
        ASSERT_TRUE(netd()->control("send 6 " + hex));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return m_reports[command] > before;
            },
            phone_test::kPeerStartMs))
            << hex;
        QCoreApplication::sendPostedEvents();
        flushDeletes();
    }
    // 75: the connection status; the screens then read WiFiConnection.
    void reportConnection(const std::string &ssid)
    {
        sqlOn("/var/lib/databases/monitoring.db",
              "UPDATE WiFiConnection SET SSID = '" + ssid + "', State = '" + (ssid.empty() ? "disconnected" : "connected") +
                  "';");
        std::vector<uint8_t> bytes(41, 0);
        bytes[0] = 75;
        memcpy(&bytes[1], "wlan0", 5);
        bytes[33] = 1;
        report(hexOf(bytes));
    }

    // Writes values and waits until the program's store holds them (items: node, param, value).
    static void set(const std::vector<std::array<const char *, 3>> &items)
    {
        ASSERT_TRUE(UiSettings::set(items));
    }
    // Deletes a node at the daemon and waits until the store has seen it go.
    static void remove(const std::string &node)
    {
        if (!RConfiguration::instance().hasNode(node))
            return;
        ASSERT_TRUE(configRequest(eDelete, {{node.c_str(), nullptr, nullptr}}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return !RConfiguration::instance().hasNode(node);
            },
            phone_test::kPeerStartMs))
            << node;
    }
    // Waits until the store's value is value (absent: nullopt).
    static bool holds(const std::string &node, const std::string &param, const std::optional<std::string> &value)
    {
        return QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return RConfiguration::optionalString(node, param) == value;
            },
            phone_test::kPeerStartMs);
    }
    // The value in sim-configd's file (the tree it saved), nullopt when absent.
    static std::optional<std::string> inTree(const std::string &node, const std::string &param)
    {
        std::istringstream in(phone_test::readFile(ConfigDaemon::treeFile()));
        std::optional<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(node + " " + param + " ", 0) == 0)
                found = line.substr(node.size() + param.size() + 2);
            else if (line == node + " " + param)
                found = std::string();
        return found;
    }

    // How far sim-configd's output goes now, for deletedSlotsSince.
    static size_t configdMark() { return phone_test::readFile(phone_test::rootPath("/var/log/configd.out")).size(); }
    // The slot numbers under base whose deletion sim-configd carried out or refused after
    // mark, in order, once it has answered the one of slot 1.
    static std::vector<int> deletedSlotsSince(size_t mark, const std::string &base)
    {
        std::string out;
        const bool done = QTest::qWaitFor(
            [&] {
                out = phone_test::readFile(phone_test::rootPath("/var/log/configd.out"));
                return out.find(base + "1", mark) != std::string::npos;
            },
            phone_test::kPeerStartMs);
        EXPECT_TRUE(done) << "no deletion of " << base << "1";
        std::vector<int> order;
        std::istringstream in(out.substr(std::min(mark, out.size())));
        for (std::string line; std::getline(in, line);)
            if (line.find("eDelete from module 6 refused: no node " + base) != std::string::npos ||
                line.find("configd: deleted " + base) != std::string::npos)
                order.push_back(line.back() - '0');
        return order;
    }

    // While one lives, no configuration request leaves: each fails as on a lost bus.
    struct ConfigRequestsFail {
        ConfigRequestsFail() { ConfigRequest::setFailForTest(true); }
        ~ConfigRequestsFail() { ConfigRequest::setFailForTest(false); }
    };
    static std::string internalErrorText() { return Localization::instance().text("loc.mInternalError", "Internal error"); }
    // The text of the error box on top, which is closed then; "no box over <name>" without one.
    static std::string closeErrorBox()
    {
        auto *box = dynamic_cast<ErrorScreen *>(topScreen());
        if (!box)
            return "no box over " + top();
        const std::string text = box->text().toStdString();
        ScreenStack::instance().exitScreen(nullptr);
        flushDeletes();
        return text;
    }

    // Rows as "text", with "*" after a checked one and "~" after a loading one.
    static std::vector<std::string> rowsOf(Fields *fields)
    {
        std::vector<std::string> out;
        for (int i = 0; i < fields->count(); i++) {
            auto *row = fields->fieldButton(i);
            if (!row) {
                out.push_back("?");
                continue;
            }
            std::string text = row->text().toStdString();
            const int state = row->checkIcon() ? row->checkIcon()->state() : 0;
            out.push_back(text + (state == 2 ? "*" : state == 1 ? "~" : ""));
        }
        return out;
    }

    std::map<int, int> m_reports;
};

}  // namespace ui_test
