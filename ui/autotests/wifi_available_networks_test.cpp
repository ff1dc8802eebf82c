// The Wi-Fi scan list, its details and credentials screens in the real window over the Wi-Fi
// board's menu: the daemon's WiFiNetworks rows written here, its reports sent through
// sim-netd, the scan, connect and disconnect requests read from sim-netd's lines, the networks
// saved in sim-configd's tree with their passwords encrypted.
#include <phone/cloak.h>

#include <stdlib.h>

#include <optional>

#include "ScreenLook.h"
#include "WiFiTestSupport.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/screens/BluetoothScanScreen.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/InfoEnumScreen.h"
#include "menumanager/screens/ScanTopWidget.h"
#include "menumanager/screens/WiFiAvailableNetworkInfoScreen.h"
#include "menumanager/screens/WiFiAvailableNetworkInputScreen.h"
#include "menumanager/screens/WiFiAvailableNetworksScreen.h"
#include "menumanager/screens/WiFiSlots.h"

using namespace ui_test;

namespace {

// Database the tests write scan rows and the connected SSID into before the list reads them.
const char kMonitoring[] = "/var/lib/databases/monitoring.db";
// The slot number is appended to this prefix, so kSlot + "2" names the second saved network's
// node.
const std::string kSlot = "config.Network.WiFi.SavedNetworks.Network";
// The frame one scan request produces. It is compared with the whole result of frames(), so a
// second request in the same step would fail the test too.
const std::string kScan = hexOf({55, 0});

// Fixture for tests that play the daemon: they fill the tables, send a report, press keys, then
// compare the rows, softkeys and frames that result. frames() hands over what arrived since its
// last call, so each step has to take its own frames or they show up in the next comparison.
class WiFiAvailableNetworksTest : public WirelessScreensTest {
protected:
    void TearDown() override
    {
        // One test points this variable at a key path that cannot be made. It is cleared after
        // every test, since the environment belongs to the process and later encryptions would
        // fail as well.
        unsetenv("PHONE_CLOAK_KEY_FILE");
        WirelessScreensTest::TearDown();
    }

    // Rows of WiFiNetworks: (id, SSID, signal, security, cipher).
    static void scanned(const std::vector<std::tuple<int, std::string, int, std::string, std::string>> &rows)
    {
        // The delete comes first, so a call replaces the whole scan result and the ids can be used
        // again by the next call.
        std::string sql = "DELETE FROM WiFiNetworks;";
        for (const auto &[id, ssid, level, mode, cipher] : rows)
            sql += "INSERT INTO WiFiNetworks (id, SSID, SignalLevel, SecurityMode, CipherType) VALUES (" +
                   std::to_string(id) + ", '" + ssid + "', " + std::to_string(level) + ", '" + mode + "', '" + cipher + "');";
        sqlOn(kMonitoring, sql);
    }
    WiFiAvailableNetworksScreen *openList()
    {
        open("Settings.WiFi.AvailableNetworks");
        auto *list = topAs<WiFiAvailableNetworksScreen>();
        // Takes the entry request out of the frames, so callers compare only what their own steps
        // send. The check does not stop the test, and callers still have to test the returned
        // pointer for null.
        EXPECT_EQ((std::vector<std::string>{kScan}), frames()) << "one scan request on entry";
        return list;
    }
    static std::vector<std::string> ssids(WiFiAvailableNetworksScreen *list)
    {
        std::vector<std::string> out;
        for (const WiFiNetworkRecord &n : list->networks())
            out.push_back(n.SSID.toStdString());
        return out;
    }
    // Highlights the network with that SSID.
    void select(WiFiAvailableNetworksScreen *list, const std::string &ssid)
    {
        // Moves down from the current row until the SSID matches. The limit of 40 presses is above
        // the 32 networks the list shows, so an SSID that is not there ends the loop instead of
        // hanging it. The list must not be empty, because the current index is used to read a
        // record.
        for (int guard = 0; guard < 40 && list->networks().at(list->list()->currentIndex()).SSID.toStdString() != ssid; guard++)
            key(Qt::Key_Down);
        // Catches the case where the presses ran out. A failed ASSERT leaves only this helper, so
        // the calling test goes on with the wrong row and may report further failures.
        ASSERT_EQ(ssid, list->networks().at(list->list()->currentIndex()).SSID.toStdString());
    }
    // The visible row of the highlighted network: its text with "*" checked, "~" loading.
    static std::string currentRow(WiFiAvailableNetworksScreen *list)
    {
        DynamicFields *rows = list->list();
        // The index counts networks while row() wants a visible line, so the index is mapped
        // first. A row without a check icon gets state -1 and so no mark.
        FieldButton *row = rows->row(rows->rowForIndex(rows->currentIndex()));
        const int state = row->checkIcon() ? row->checkIcon()->state() : -1;
        return row->text().toStdString() + (state == 2 ? "*" : state == 1 ? "~" : "");
    }
    static std::string decrypt(const std::string &sealed)
    {
        std::vector<char> buffer(1024, '\0');
        // Copies at most 1023 of the 1024 zeroed bytes, which keeps a terminating zero behind the
        // text. The decryption works in place, and the buffer is read back as a C string; a
        // failure gives "<bad>", which then fails the comparison with the typed password.
        sealed.copy(buffer.data(), std::min<size_t>(sealed.size(), 1023));
        return decryptConfigurationParameter(0, buffer.data(), buffer.size()) == 0 ? std::string(buffer.data()) : "<bad>";
    }
    // The credentials screen on top: its head text and its rows' input types.
    static std::string credentialsShape()
    {
        // A different screen on top gives "none", which lets a test state that no credentials were
        // asked for.
        auto *input = topAs<WiFiAvailableNetworkInputScreen>();
        if (!input)
            return "none";
        std::string shape = input->head()->mainLabel()->text().toStdString() + ":";
        // Tells a masked row by its widget class. A screen asking for both values gives "Login and
        // password: text masked".
        for (int i = 0; i < input->fields()->count(); i++)
            shape += qobject_cast<InputPasswordWidget *>(input->fields()->inputWidget(i)) ? " masked" : " text";
        return shape;
    }
    static void typeInto(int row, const std::string &text)
    {
        // Sets the text on the widget directly, without the multi-press keys, so values such as a
        // 240-character login are possible. Row 0 is the first value asked for, which is the
        // password when no login is needed.
        auto *input = topAs<WiFiAvailableNetworkInputScreen>();
        ASSERT_NE(nullptr, input);
        input->fields()->inputWidget(row)->setText(QString::fromStdString(text));
    }
};

TEST_F(WiFiAvailableNetworksTest, ScansOnEntryAndAfterEveryReportAndListsTheStrongestWithTheConnectedFirst)
{
    std::vector<std::tuple<int, std::string, int, std::string, std::string>> rows;
    const char *modes[] = {"None", "WPA2-PSK", "WEP", "WPA2-EAP"};
    // Signals fall from -22 for net1 to -100 for net40, so the number in the name is also the
    // rank. Every fourth network is open and has no cipher.
    for (int i = 1; i <= 40; i++)
        rows.emplace_back(i, "net" + std::to_string(i), -20 - 2 * i, modes[i % 4], i % 4 ? "CCMP" : "");
    scanned(rows);
    // The connected network is recognised by its SSID in this table, so it is set before the list
    // opens.
    sqlOn(kMonitoring, "UPDATE WiFiConnection SET SSID = 'net7';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    // net7 leads although its -34 is only the seventh strongest. With it the list holds net1 to
    // net32, and net33 to net40, from -86 down, are cut off.
    std::vector<std::string> want = {"net7"};
    for (int i = 1; i <= 32; i++)
        if (i != 7)
            want.push_back("net" + std::to_string(i));
    EXPECT_EQ(want, ssids(list)) << "32 strongest, the connected one first";
    EXPECT_EQ(7, list->connectedId());
    EXPECT_EQ("net7*", currentRow(list));
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonWiFiNetworkInfo", "", "buttonDisconnect"}), softkeys());
    screenshot("wifi-available-networks");

    // A scan report reloads the list with the first row selected and asks for the next scan.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // Two presses from net7 pass net1 and stop on net2, which is not connected, so the last
    // softkey offers to connect.
    EXPECT_EQ("buttonConnect", softkeys()[3]);
    // At -10 this is the strongest signal of all, yet it must land second, behind the connected
    // net7. The rows are written before the report because the report is what makes the list read
    // them.
    rows.emplace_back(41, "newcomer", -10, "None", "");
    scanned(rows);
    report("36");
    EXPECT_EQ((std::vector<std::string>{kScan}), frames());
    // The highlight stood on index 2 before the report, so 0 shows that the reload reset it.
    EXPECT_EQ(0, list->list()->currentIndex());
    EXPECT_EQ("net7", ssids(list).front());
    EXPECT_EQ("newcomer", ssids(list).at(1));

    // Covered by the details, the list keeps scanning but does not reload.
    key(Qt::Key_F2);
    ASSERT_NE(nullptr, topAs<WiFiAvailableNetworkInfoScreen>());
    report("36");
    EXPECT_EQ((std::vector<std::string>{kScan}), frames());
    ScreenStack::instance().exitScreen(nullptr);
    flushDeletes();

    // Leaving ends the chain: no scan after the screen is gone.
    key(Qt::Key_Escape);
    EXPECT_NE("Settings.WiFi.AvailableNetworks", top());
    // The same report that triggered a scan twice above now has to trigger none.
    report("36");
    EXPECT_TRUE(frames().empty());
}

// Needs no window or daemon, because signalIcon() is static and works from the record alone.
TEST(WiFiSignalIcons, BandsAndFilesBySignalAndSecurity)
{
    // The levels sit on both sides of each band edge: -30 still gives level 4 and -31 level 3, -67
    // still gives level 3 and -68 level 2. Mode "None" selects the free icon, the other modes the
    // privacy one.
    const struct {
        int level;
        const char *mode, *file;
    } cases[] = {
        {-10, "None", "wifi_free_signal_level4"},     {-30, "None", "wifi_free_signal_level4"},
        {-31, "WEP", "wifi_privacy_signal_level3"},   {-67, "WPA2-PSK", "wifi_privacy_signal_level3"},
        {-68, "WPA2-EAP", "wifi_privacy_signal_level2"}, {-90, "None", "wifi_free_signal_level2"},
    };
    for (const auto &c : cases) {
        WiFiNetworkRecord n;
        n.SignalLevel = c.level;
        n.SecurityMode = c.mode;
        EXPECT_EQ(std::string("/var/images/") + c.file + ".svg", WiFiAvailableNetworksScreen::signalIcon(n).toStdString())
            << c.level << " " << c.mode;
    }
}

TEST_F(WiFiAvailableNetworksTest, OpenAndSavedNetworksConnectAtOnceAndAreStoredInTheirSlots)
{
    // One network for each way to connect: cafe is open, home gets a saved password below, and
    // office is protected but not saved.
    scanned({{1, "cafe", -40, "None", ""}, {2, "home", -50, "WPA2-PSK", "CCMP"}, {3, "office", -60, "WPA2-PSK", "CCMP"}});
    set({{(kSlot + "1").c_str(), "SSID", "home"},
         {(kSlot + "1").c_str(), "Name", "My home"},
         {(kSlot + "1").c_str(), "Password", "c2VhbGVk"}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);

    // Open: at once, empty login and password, stored with mode "None" in the next free slot.
    key(Qt::Key_Return);
    // The text is mode;cipher;SSID;login;password. Empty values keep their separators, so an open
    // network gives "None;;cafe;;".
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;;cafe;;")}), frames());
    EXPECT_EQ("cafe~", currentRow(list));
    EXPECT_EQ("buttonConnect", softkeys()[3]);
    // Slot 1 already belongs to home, so cafe goes to slot 2.
    ASSERT_TRUE(holds(kSlot + "2", "SSID", std::string("cafe")));
    for (const auto &[param, value] : std::vector<std::pair<std::string, std::string>>{
             {"Name", "cafe"}, {"SecurityMode", "None"}, {"CipherType", ""}, {"Login", ""}, {"Password", ""}}) {
        // Compared as optionals, so a parameter that is missing is told apart from one stored as
        // an empty string. Both the program's own view and the daemon's tree have to hold it.
        EXPECT_EQ(std::optional<std::string>(value), RConfiguration::optionalString(kSlot + "2", param)) << param;
        EXPECT_EQ(std::optional<std::string>(value), inTree(kSlot + "2", param)) << param;
    }
    reportConnection("cafe");
    EXPECT_EQ("cafe", ssids(list).front());
    EXPECT_EQ("cafe*", currentRow(list));

    // Saved with a password: at once with the stored text; its slot is updated (Name reset).
    select(list, "home");
    key(Qt::Key_Return);
    // The stored password goes out exactly as it was saved, without being asked for or encrypted
    // again.
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "WPA2-PSK;CCMP;home;;c2VhbGVk")}), frames());
    EXPECT_EQ("none", credentialsShape());
    // The slot is found by its SSID and written again, which replaces the name "My home" with the
    // SSID.
    ASSERT_TRUE(holds(kSlot + "1", "Name", std::string("home")));
    EXPECT_EQ(std::optional<std::string>("c2VhbGVk"), inTree(kSlot + "1", "Password"));
    // Joining a saved network must not use up another slot.
    EXPECT_FALSE(RConfiguration::instance().hasNode(kSlot + "3"));
    EXPECT_NE(std::string::npos, m_log.take().find("Update network with SSID='home'"));

    // Not saved: the credentials screen asks the password only.
    select(list, "office");
    key(Qt::Key_Return);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ("Password: masked", credentialsShape());
    screenshot("wifi-credentials-password");
    // Back hands nothing: nothing is connected and the pending network is gone.
    key(Qt::Key_Escape);
    ASSERT_EQ(list, topScreen());
    EXPECT_TRUE(frames().empty());
    // Slots 1 and 2 are taken, so slot 3 is where office would have been stored.
    EXPECT_FALSE(RConfiguration::instance().hasNode(kSlot + "3"));
}

TEST_F(WiFiAvailableNetworksTest, CredentialsAreAskedByModeAndThePasswordTravelsEncrypted)
{
    // corp has no slot and needs both values; lab has a slot with a password but no login, so only
    // the missing value should be asked for.
    scanned({{4, "corp", -45, "WPA2-EAP", "CCMP"}, {5, "lab", -55, "WPA-EAP", "TKIP"}});
    set({{(kSlot + "1").c_str(), "SSID", "lab"}, {(kSlot + "1").c_str(), "Password", "c2VhbGVk"}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);

    // EAP, not saved: login and password, both handed back as typed (";" kept in the password).
    key(Qt::Key_Return);
    EXPECT_EQ("Login and password: text masked", credentialsShape());
    typeInto(0, "bob");
    // The login row was filled directly; now the password row gets one real key press, so the
    // softkeys react as they do for a user.
    key(Qt::Key_Down);
    key(Qt::Key_2);
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonEraseSymbol", "buttonChangeKeyboard", "buttonOk"}), softkeys());
    topAs<WiFiAvailableNetworkInputScreen>()->actionBackspace();
    EXPECT_EQ("", softkeys()[1]);
    EXPECT_EQ("", softkeys()[3]) << "OK only while both rows hold text";
    // A letter, then ";" (the sixth symbol of key 1).
    digits("2111111");
    // One press of 2 and six of 1 make two characters, not seven.
    EXPECT_EQ("buttonOk", softkeys()[3]);
    screenshot("wifi-credentials-login-password");
    // Reads back what the keys produced instead of assuming the letter. The trailing ";" matters
    // because it is also the separator of the connect text, and the password is the last value in
    // it.
    const std::string typedPassword = topAs<WiFiAvailableNetworkInputScreen>()->fields()->inputWidget(1)->text().toStdString();
    ASSERT_EQ(2u, QString::fromStdString(typedPassword).size());
    ASSERT_EQ(';', typedPassword.back());
    // Empties the log, so the searches below cover only what the connect step writes.
    m_log.take();
    key(Qt::Key_Return);
    // Kept in a variable because the expected frame can be built only after the sealed password is
    // read from the slot.
    const std::vector<std::string> sent = frames();
    ASSERT_EQ(1u, sent.size());
    ASSERT_TRUE(holds(kSlot + "2", "SSID", std::string("corp")));
    const std::string sealed = *RConfiguration::optionalString(kSlot + "2", "Password");
    EXPECT_EQ(typedPassword, decrypt(sealed)) << "the password survives whole";
    // The frame and the slot carry the same sealed text, so a later join from the slot sends what
    // was sent here.
    EXPECT_EQ(textFrame(56, "WPA2-EAP;CCMP;corp;bob;" + sealed), sent[0]);
    EXPECT_EQ(std::optional<std::string>(sealed), inTree(kSlot + "2", "Password"));
    EXPECT_EQ(std::optional<std::string>("bob"), inTree(kSlot + "2", "Login"));
    const std::string log = m_log.take();
    // Neither the typed password nor its sealed form may appear in the log.
    EXPECT_EQ(std::string::npos, log.find(typedPassword));
    EXPECT_EQ(std::string::npos, log.find(sealed));

    // EAP saved with a password but no login: only the login is asked.
    select(list, "lab");
    key(Qt::Key_Return);
    EXPECT_EQ("Login: text", credentialsShape());
    typeInto(0, "eve");
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "WPA-EAP;TKIP;lab;eve;c2VhbGVk")}), frames());
}

TEST_F(WiFiAvailableNetworksTest, UnsafeValuesAndAFailedEncryptionSendAndSaveNothing)
{
    // Each network meets a different refusal. "semi;colon" has the strongest signal and is
    // highlighted on entry, so the first attempt needs no select().
    scanned({{1, "semi;colon", -40, "None", ""}, {2, "corp", -50, "WPA2-EAP", "CCMP"}, {3, "home", -60, "WPA2-PSK", "CCMP"}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    m_log.take();
    // Checks one refused attempt: the error is on top, closing it leads straight back to the list,
    // and no frame went out. It leaves the list on top, ready for the next attempt.
    auto refused = [&](const std::string &what) {
        EXPECT_EQ("ErrorScreen", top()) << what;
        ScreenStack::instance().exitScreen(nullptr);
        flushDeletes();
        EXPECT_EQ(list, topScreen()) << what;
        EXPECT_TRUE(frames().empty()) << what;
    };

    key(Qt::Key_Return);
    refused("SSID from the scan");
    EXPECT_NE(std::string::npos, m_log.all().find("SSID of the network holds ';' or a control character: not sent"));
    // The message names the field but must not repeat its value.
    EXPECT_EQ(std::string::npos, m_log.all().find("semi;colon"));

    select(list, "corp");
    key(Qt::Key_Return);
    typeInto(0, "dom;bob");
    typeInto(1, "pw");
    key(Qt::Key_Return);
    refused("login");
    EXPECT_NE(std::string::npos, m_log.all().find("Login of the network holds ';'"));

    select(list, "corp");
    key(Qt::Key_Return);
    // Mode, cipher and SSID with their separators take 19 bytes. With the 240 of the login and one
    // more separator that is 260, above the limit of 254 before the password is added.
    typeInto(0, std::string(240, 'u'));
    typeInto(1, "pw");
    key(Qt::Key_Return);
    refused("length");
    EXPECT_NE(std::string::npos, m_log.all().find("Connect text of the network is longer than 254 bytes"));

    // A key directory that cannot be made: the error is shown, nothing goes out or is saved.
    setenv("PHONE_CLOAK_KEY_FILE", (ConfigDaemon::treeFile() + "/cloak/device.key").c_str(), 1);
    // An unsaved network with a password has to be encrypted before it can be sent, so this
    // attempt reaches the key file set above.
    select(list, "home");
    key(Qt::Key_Return);
    // Five different keys give five characters. They are read back so that the log can be searched
    // for exactly that text.
    digits("23456");
    const std::string typed = topAs<WiFiAvailableNetworkInputScreen>()->fields()->inputWidget(0)->text().toStdString();
    ASSERT_EQ(5, QString::fromStdString(typed).size());
    key(Qt::Key_Return);
    refused("encryption");
    EXPECT_EQ(std::string::npos, m_log.all().find(typed));
    // The attempts used three different SSIDs, so at most three slots could have been filled.
    for (int n = 1; n <= 3; n++)
        EXPECT_FALSE(RConfiguration::instance().hasNode(kSlot + std::to_string(n)));
}

// A network joined whose slot never reached the configuration daemon says so and is not taken
// as saved: the next join asks its password again and saves it then.
TEST_F(WiFiAvailableNetworksTest, AJoinedNetworkThatWasNotSavedSaysSo)
{
    scanned({{1, "cafe", -40, "None", ""}, {2, "home", -50, "WPA2-PSK", "CCMP"}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    // A null password marks the open network, for which no credentials screen comes. cafe fills
    // slot 1 in its second round, which leaves slot 2 as the next free one for home.
    const struct {
        const char *ssid;
        const char *typed;  // the password asked, or none
        std::string slot;
    } cases[] = {
        {"cafe", nullptr, kSlot + "1"},
        {"home", "pw", kSlot + "2"},
    };
    for (const auto &c : cases) {
        // The failing round has to come first: the second one then shows that the network was not
        // remembered as saved.
        for (const bool failing : {true, false}) {
            SCOPED_TRACE(std::string(c.ssid) + (failing ? " not saved" : " saved"));
            select(list, c.ssid);
            m_log.take();
            {
                // The guard is made only in the failing round and ends with this block, so the
                // failure covers the key presses and not the checks that follow.
                std::optional<ConfigRequestsFail> fail;
                if (failing)
                    fail.emplace();
                key(Qt::Key_Return);
                if (c.typed) {
                    ASSERT_EQ("Password: masked", credentialsShape()) << "asked every time: nothing was saved";
                    typeInto(0, c.typed);
                    key(Qt::Key_Return);
                }
            }
            if (failing) {
                // The error box lies over the list and is closed before the list is expected on
                // top.
                EXPECT_EQ(internalErrorText(), closeErrorBox());
                EXPECT_NE(std::string::npos, m_log.take().find("not sent"));
            }
            ASSERT_EQ(list, topScreen()) << top();
            const std::vector<std::string> sent = frames();
            ASSERT_EQ(1u, sent.size()) << "joined either way";
            // Only the first byte, two hex digits, is compared. The rest of home's frame holds a
            // sealed password whose text the test does not know in advance.
            EXPECT_EQ(hexOf({56}), sent[0].substr(0, 2));
            EXPECT_EQ(std::string(c.ssid) + "~", currentRow(list));
            if (failing) {
                // Looks at both sides: the program must not keep a node that the daemon's tree
                // never received.
                EXPECT_FALSE(RConfiguration::instance().hasNode(c.slot));
                EXPECT_EQ(std::nullopt, inTree(c.slot, "SSID"));
            } else {
                EXPECT_TRUE(holds(c.slot, "SSID", std::string(c.ssid)));
            }
        }
    }
}

TEST_F(WiFiAvailableNetworksTest, ConnectedRowDisconnectsAndAFullStoreConnectsWithoutSaving)
{
    scanned({{1, "a", -40, "None", ""}, {2, "b", -50, "None", ""}, {3, "f", -60, "None", ""}});
    // Owns the node names, since items stores bare pointers into these strings. The vector is
    // filled completely before the first pointer is taken, because growing it later could move the
    // strings.
    std::vector<std::string> nodes;
    for (int n = 1; n <= 5; n++)
        nodes.push_back(kSlot + std::to_string(n));
    std::vector<std::array<const char *, 3>> items;
    const char *others[] = {"o1", "o2", "o3", "o4", "o5"};
    for (int n = 0; n < 5; n++)
        items.push_back({nodes[n].c_str(), "SSID", others[n]});
    set(items);
    sqlOn(kMonitoring, "UPDATE WiFiConnection SET SSID = 'b';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{"b", "a", "f"}), ssids(list));

    // The connected b comes first, so one press down reaches a.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;;a;;")}), frames());
    // All five slots belong to other networks. The connect request still goes out, and the lack of
    // a slot is only logged.
    EXPECT_NE(std::string::npos, m_log.take().find("Free node not found"));
    reportConnection("a");
    EXPECT_EQ("a", ssids(list).front());

    // The report moved a to the first row and marked it connected, so the same key now asks to
    // disconnect. That request carries only the SSID.
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(57, "a")}), frames());
    EXPECT_EQ(0, list->list()->currentIndex());
    // The softkey changes with the request itself; no report has come in between.
    EXPECT_EQ("buttonConnect", softkeys()[3]);
}

TEST_F(WiFiAvailableNetworksTest, DetailsShowTheSelectedNetworksRowOnce)
{
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    key(Qt::Key_F2);
    EXPECT_EQ(list, topScreen()) << "no details of an empty list";
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "", ""}), softkeys());

    scanned({{11, "first", -40, "None", ""}, {12, "second", -50, "WPA2-PSK", "CCMP"}});
    report("36");
    // Drops the scan request that the report caused.
    frames();
    key(Qt::Key_Down);
    key(Qt::Key_F2);
    auto *info = topAs<WiFiAvailableNetworkInfoScreen>();
    ASSERT_NE(nullptr, info);
    // The details are looked up by the row's id, not by its SSID or its place in the list.
    EXPECT_EQ("id='12'", info->filter().toStdString());
    // Joins the text of all rows, so one comparison covers the whole screen. Rows that are not
    // field buttons are left out.
    auto texts = [&] {
        std::string out;
        for (int i = 0; i < info->fields()->count(); i++)
            if (FieldButton *row = info->fields()->fieldButton(i))
                out += row->text().toStdString() + "|";
        return out;
    };
    const std::string shown = texts();
    EXPECT_NE(std::string::npos, shown.find("second")) << shown;
    EXPECT_NE(std::string::npos, shown.find("WPA2-PSK")) << shown;
    screenshot("wifi-network-details");
    // Changes the row underneath the open screen; the text taken before must stay the same.
    sqlOn(kMonitoring, "UPDATE WiFiNetworks SET SSID = 'renamed' WHERE id = 12;");
    EXPECT_FALSE(info->refreshing()) << "read once, never refreshed";
    EXPECT_EQ(shown, texts());
}

// A scanned network that no connected report joins in time is shown failed and its row
// unmarked, as on the saved list; an empty report before (the old network dropping) changes
// nothing.
TEST_F(WiFiAvailableNetworksTest, AnAttemptWithoutAConnectedReportIsShownFailedAfterTheTimeOut)
{
    // The time-out is static and outlives the test. The destructor puts the default back even when
    // a failed ASSERT leaves the test early.
    struct DefaultTimeOut {
        ~DefaultTimeOut() { WiFiSlots::setConnectTimeoutForTest(0); }
    } restore;
    scanned({{1, "cafe", -40, "None", ""}, {2, "home", -50, "None", ""}});
    sqlOn(kMonitoring, "UPDATE WiFiConnection SET SSID = 'home';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    select(list, "cafe");
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;;cafe;;")}), frames());
    EXPECT_EQ("cafe~", currentRow(list));
    // An empty SSID means that nothing is connected. It arrives while cafe is still being joined
    // and must not end that attempt.
    reportConnection("");
    EXPECT_EQ("cafe~", currentRow(list)) << "home dropping is no failure";
    EXPECT_EQ(1, list->connectingId());

    // Nothing is processed between the key and the wait: the short time-out starts at the key.
    WiFiSlots::setConnectTimeoutForTest(300);
    // The first attempt ran under the default time-out, so it could not fail while the empty
    // report was checked. This second attempt takes over with the short one.
    select(list, "home");
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;;home;;")}), frames());
    EXPECT_EQ("home~", currentRow(list));
    // The 10000 is only the upper bound of the wait, which ends as soon as the error screen is on
    // top.
    ASSERT_TRUE(QTest::qWaitFor([] { return dynamic_cast<ErrorScreen *>(topScreen()) != nullptr; }, 10000)) << top();
    screenshot("wifi-available-connect-failed");
    EXPECT_EQ("The network could not be joined", closeErrorBox());
    ASSERT_EQ(list, topScreen());
    // -1 stands for no attempt under way.
    EXPECT_EQ(-1, list->connectingId());
    select(list, "home");
    EXPECT_EQ("home", currentRow(list)) << "no loading mark";
    EXPECT_EQ("buttonConnect", softkeys()[3]);
}

// The head of both scan lists, in both themes: while the daemon scans, the loading mark is
// drawn beside the title, which stays in the middle; the Bluetooth scan's mark goes while a
// device is connected (the scan is off) and comes back with the scan. A list that found
// nothing says so, and stops saying it once something is found.
TEST_F(WiFiAvailableNetworksTest, ScanListsShowTheirSearchAndSayWhenNothingIsFound)
{
    // Remembered so that it can be put back after both themes were shown.
    const std::string theme = RConfiguration::optionalString("config.UserInterface.Common", "Theme").value_or("Light");
    const struct {
        const char *screen, *note, *shot;
    } lists[] = {
        {"Settings.WiFi.AvailableNetworks", "No networks found", "wifi-scan-empty"},
        {"Settings.Bluetooth.Scan", "No devices found", "bluetooth-scan-empty"},
    };
    QWidget *window = m_window.get();
    // Serves both scan screens, so the checks below are written once. It gives null when neither
    // is on top, which the loop tests before using it.
    const auto head = [] {
        if (auto *wifi = topAs<WiFiAvailableNetworksScreen>())
            return wifi->head();
        auto *bluetooth = topAs<BluetoothScanScreen>();
        return bluetooth ? bluetooth->head() : nullptr;
    };
    const auto list = [] {
        if (auto *wifi = topAs<WiFiAvailableNetworksScreen>())
            return wifi->list();
        auto *bluetooth = topAs<BluetoothScanScreen>();
        return bluetooth ? bluetooth->list() : nullptr;
    };
    // The mark drawn, and the title's middle within 2 px of the head's.
    const auto markDrawn = [&] {
        // Lets pending layout and paint work finish before the window is grabbed. The mark has to
        // cover at least 2 by 2 pixels and leave something in the picture, so a widget that is
        // merely present does not pass.
        QCoreApplication::processEvents();
        QLabel *mark = head()->loadingIcon();
        const QImage frame = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect rect = ScreenLook::shownRect(mark, window);
        return rect.width() >= 2 && rect.height() >= 2 && ScreenLook::drawsSomething(window, frame, mark, rect);
    };
    const auto offCentre = [&] {
        // Both rectangles are taken relative to the window, so their middles can be compared
        // directly.
        const QRect title = ScreenLook::shownRect(head()->head()->mainLabel(), window);
        const QRect whole = ScreenLook::shownRect(head(), window);
        return std::abs(title.center().x() - whole.center().x());
    };
    for (const char *look : {"Light", "Dark"}) {
        SCOPED_TRACE(look);
        // The theme is set before the list opens, so the screen is built with it.
        ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Common", "Theme", look}}));
        for (const auto &l : lists) {
            SCOPED_TRACE(l.screen);
            open(l.screen);
            frames();
            ASSERT_NE(nullptr, head());
            EXPECT_TRUE(head()->searching());
            EXPECT_TRUE(markDrawn()) << "the loading mark is drawn";
            EXPECT_GE(2, offCentre());
            EXPECT_EQ(l.note, list()->emptyNote().toStdString());
            // Each finding becomes a failure of its own and the loop goes on, so one run reports
            // them for both lists and both themes.
            for (const LookFinding &f : ScreenLook::check(window))
                ADD_FAILURE() << f.check << " " << f.widget << " '" << f.text << "' " << f.measured;
            screenshot(std::string(l.shot) + "-" + look);
            // Back to the root with the screens deleted and their frames dropped, so that the next
            // list starts clean.
            ScreenStack::instance().goToRoot();
            flushDeletes();
            frames();
        }
    }
    ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Common", "Theme", theme.c_str()}}));

    open("Settings.Bluetooth.Scan");
    frames();
    // The second value is the connection state: 1 connects the device and ends the search, 0 drops
    // it and the search resumes.
    report(bluetoothReport(155, 1));
    EXPECT_FALSE(head()->searching()) << "a connected device stops the scan";
    EXPECT_FALSE(markDrawn());
    EXPECT_GE(2, offCentre()) << "the title does not move";
    report(bluetoothReport(155, 0));
    EXPECT_TRUE(head()->searching());
    EXPECT_TRUE(markDrawn());
    ScreenStack::instance().goToRoot();
    flushDeletes();
    frames();

    open("Settings.WiFi.AvailableNetworks");
    frames();
    // The same list that was empty above gets a row; the report makes it reload and the note has
    // to go.
    scanned({{1, "cafe", -40, "None", ""}});
    report("36");
    EXPECT_EQ("", list()->emptyNote().toStdString());
    EXPECT_EQ(1, list()->count());
}

}  // namespace
