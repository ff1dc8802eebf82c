// The saved Wi-Fi networks list and its options in the real window over the Wi-Fi board's
// menu: rows and soft keys by the slots, connect and disconnect requests as sim-netd
// receives them, moves and deletions as sim-configd carries them out (its tree and the
// program's store agreeing), and the connect texts the phone refuses to send.
#include "WiFiTestSupport.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/WiFiSavedNetworksOptionsScreen.h"
#include "menumanager/screens/WiFiSavedNetworksScreen.h"
#include "menumanager/screens/WiFiSlots.h"

using namespace ui_test;

namespace {

// The slot number, counted from 1, is appended to this prefix.
const std::string kSlot = "config.Network.WiFi.SavedNetworks.Network";

class WiFiSavedNetworksTest : public WirelessScreensTest {
protected:
    // Slots 1.. with (Name, SSID, SecurityMode, Login, Password); empty texts are not written.
    static void fill(const std::vector<std::array<std::string, 5>> &networks)
    {
        // All node names are built before any c_str() is taken, because a growing vector moves its
        // strings and would leave the pointers in items dangling.
        std::vector<std::string> nodes;
        for (size_t i = 0; i < networks.size(); i++)
            nodes.push_back(kSlot + std::to_string(i + 1));
        std::vector<std::array<const char *, 3>> items;
        const char *params[] = {"Name", "SSID", "SecurityMode", "Login", "Password"};
        // A skipped text leaves its parameter as it was. After a second fill in the same test, a
        // slot can therefore still have a Name from the first one.
        for (size_t i = 0; i < networks.size(); i++)
            for (int p = 0; p < 5; p++)
                if (!networks[i][p].empty())
                    items.push_back({nodes[i].c_str(), params[p], networks[i][p].c_str()});
        set(items);
    }
    WiFiSavedNetworksScreen *openList()
    {
        open("Settings.WiFi.SavedNetworks");
        return topAs<WiFiSavedNetworksScreen>();
    }
};

TEST_F(WiFiSavedNetworksTest, RowsShowNameOrSsidAndTheKeysFollowTheCount)
{
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_TRUE(rowsOf(list->fields()).empty());
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "", "buttonWiFiNetworkAdd", ""}), softkeys());
    // Without a network neither key may act: no options screen opens and no connect request goes
    // out.
    key(Qt::Key_Return);
    key(Qt::Key_F2);
    EXPECT_EQ("Settings.WiFi.SavedNetworks", top()) << "no options without a network";
    EXPECT_TRUE(frames().empty());
    key(Qt::Key_F3);
    EXPECT_EQ("WiFi.Network.1", top()) << "add opens the edit screen of the first free slot";
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // A slot without SSID holds no network; the daemon keeps the list without gaps, so it can
    // only be the last.
    fill({{"Home", "home-ap", "WPA2-PSK", "", ""}, {"", "lab", "", "", ""}, {"Ghost", "", "", "", ""}});
    // The connected SSID comes from the monitoring database, so it is written before the list
    // opens. It belongs to slot 2, which has no Name and so is listed by its SSID, with the star
    // for connected.
    sqlOn("/var/lib/databases/monitoring.db", "UPDATE WiFiConnection SET SSID = 'lab';");
    list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{"Home", "lab*"}), rowsOf(list->fields()));
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonWiFiSavedNetworksOptions", "buttonWiFiNetworkAdd",
                                        "buttonConnect"}),
              softkeys());
    // The fourth soft key follows the highlighted row: Connect on Home, Disconnect on the
    // connected lab.
    key(Qt::Key_Down);
    EXPECT_EQ("buttonDisconnect", softkeys()[3]);
    screenshot("wifi-saved-networks");
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // Slots 1 and 3 still have the Names Home and Ghost from the fill above, so the number of rows
    // is compared and not their texts.
    fill({{"", "a", "", "", ""}, {"", "b", "", "", ""}, {"", "c", "", "", ""}, {"", "d", "", "", ""}, {"", "e", "", "", ""}});
    list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(5u, rowsOf(list->fields()).size());
    EXPECT_EQ("", softkeys()[2]) << "five saved: no add key";
    key(Qt::Key_F3);
    EXPECT_EQ("Settings.WiFi.SavedNetworks", top());
}

TEST_F(WiFiSavedNetworksTest, MovesSwapAllSixValuesOfTwoSlotsAndKeepTheNetworkSelected)
{
    // Both slots lack something the other has: slot 1 has no login and no cipher, slot 2 has no
    // name. The swap thus has to deal with absent values in both directions.
    fill({{"One", "s1", "WEP", "", "P1"}, {"", "s2", "WPA2-EAP", "bob", "P2"}, {"Three", "s3", "", "", ""}});
    set({{(kSlot + "2").c_str(), "CipherType", "TKIP"}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);

    // The first up and the last down only log.
    key(Qt::Key_F2);
    ASSERT_NE(nullptr, topAs<WiFiSavedNetworksOptionsScreen>());
    key(Qt::Key_2);
    EXPECT_EQ("Settings.WiFi.SavedNetworks", top());
    EXPECT_NE(std::string::npos, m_log.take().find("Ignored. Cur row: 0, min row: 0"));
    // Up on the first row wraps to the last, row 2 of three, which is where moving down has to be
    // ignored.
    key(Qt::Key_Up);
    key(Qt::Key_F2);
    key(Qt::Key_3);
    EXPECT_NE(std::string::npos, m_log.take().find("Ignored. Cur row: 2, max row: 2"));

    // The middle one up: slots 1 and 2 trade every value, absent ones written empty or "None".
    key(Qt::Key_Up);
    key(Qt::Key_F2);
    key(Qt::Key_2);
    ASSERT_TRUE(holds(kSlot + "1", "SSID", "s2"));
    ASSERT_TRUE(holds(kSlot + "2", "Password", "P1"));
    // Slot 1 receives the missing name of slot 2 as an empty text. Were it left unwritten, the old
    // "One" would stay and the network s2 would be listed under the wrong name. In the same way
    // slot 2 gets cipher "None" and an empty login.
    const struct {
        int slot;
        const char *param, *value;
    } want[] = {
        {1, "Name", ""},       {1, "SSID", "s2"},         {1, "SecurityMode", "WPA2-EAP"}, {1, "CipherType", "TKIP"},
        {1, "Login", "bob"},   {1, "Password", "P2"},     {2, "Name", "One"},             {2, "SSID", "s1"},
        {2, "SecurityMode", "WEP"}, {2, "CipherType", "None"}, {2, "Login", ""},           {2, "Password", "P1"},
    };
    for (const auto &w : want) {
        SCOPED_TRACE(std::to_string(w.slot) + " " + w.param);
        // An optional holding an empty text differs from no value, so this also requires that the
        // empty values were really written, in the store here and in the daemon's tree on the next
        // line.
        EXPECT_EQ(std::optional<std::string>(w.value), RConfiguration::optionalString(kSlot + std::to_string(w.slot), w.param));
        EXPECT_EQ(std::optional<std::string>(w.value), inTree(kSlot + std::to_string(w.slot), w.param));
    }
    // Slot 1 now has an empty Name and is listed as s2, while the name One has moved to row 1 with
    // its network.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsOf(list->fields()) == std::vector<std::string>{"s2", "One", "Three"}; }, 5000))
        << ::testing::PrintToString(rowsOf(list->fields())) << "\n" << m_log.take();
    // The highlight was on row 1 before the move and has to follow its network to row 0.
    EXPECT_EQ(0, list->fields()->currentIndex()) << "the moved network stays selected";
}

TEST_F(WiFiSavedNetworksTest, DeletingASlotMovesTheLaterOnesDownInTheDaemonAndTheStore)
{
    // n3 carries a mode and a password so that the move into the freed slot can be checked for
    // more than the SSID.
    fill({{"", "n1", "", "", ""}, {"", "n2", "", "", ""}, {"", "n3", "WEP", "", "X3"}, {"", "n4", "", "", ""}});
    sqlOn("/var/lib/databases/monitoring.db", "UPDATE WiFiConnection SET SSID = 'n2';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{"n1", "n2*", "n3", "n4"}), rowsOf(list->fields()));

    // The connected network, slot 2 of four.
    key(Qt::Key_Down);
    key(Qt::Key_F2);
    key(Qt::Key_4);
    EXPECT_EQ("WiFi.SavedNetworks.Delete", top());
    key(Qt::Key_Return);
    EXPECT_EQ("Settings.WiFi.SavedNetworks", top());
    // The rows change once the daemon has carried out the deletion and its changes have been
    // pumped into the store, so the list is polled and not read at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            UiSettings::pump();
            return rowsOf(list->fields()) == std::vector<std::string>{"n1", "n3", "n4"};
        },
        phone_test::kPeerStartMs));
    // The star must go with the deleted network. A mark kept by row number would now sit on n3,
    // which has taken over row 1.
    EXPECT_EQ(-1, list->connectedRow()) << "no row is marked connected";
    EXPECT_TRUE(frames().empty()) << "deleting does not disconnect";
    // Slot 4 is included although three networks are left: there both sides must have no value,
    // which would show a copy left behind by the move.
    for (int n = 1; n <= 4; n++)
        for (const char *param : {"SSID", "SecurityMode", "Password"}) {
            SCOPED_TRACE(std::to_string(n) + " " + param);
            EXPECT_EQ(inTree(kSlot + std::to_string(n), param), RConfiguration::optionalString(kSlot + std::to_string(n), param));
        }
    // X3 was the password of slot 3, so it has travelled down with its network.
    EXPECT_EQ(std::optional<std::string>("X3"), RConfiguration::optionalString(kSlot + "2", "Password"));
    EXPECT_FALSE(RConfiguration::instance().hasNode(kSlot + "4"));

    // Delete all: five requests, slot 5 first (the daemon refuses the ones that are absent).
    const size_t mark = configdMark();
    key(Qt::Key_F2);
    key(Qt::Key_5);
    EXPECT_EQ("WiFi.SavedNetworks.DeleteAll", top());
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            UiSettings::pump();
            return rowsOf(list->fields()).empty();
        },
        phone_test::kPeerStartMs));
    // Going from the highest slot down keeps the remaining numbers valid. Had slot 1 been deleted
    // first, the network of slot 2 would have moved to 1 and the next request, for slot 2, would
    // hit the one after it. With three networks saved, the requests for 5 and 4 find nothing.
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1}), deletedSlotsSince(mark, kSlot));
    EXPECT_EQ(std::nullopt, inTree(kSlot + "1", "SSID"));
}

TEST_F(WiFiSavedNetworksTest, OkConnectsWithTheSlotsTextOrDisconnectsTheConnectedOne)
{
    fill({{"Home", "home", "WPA2-PSK", "", "c2VhbGVk"}, {"", "lab", "", "", ""}});
    set({{(kSlot + "1").c_str(), "CipherType", "TKIP"}});
    sqlOn("/var/lib/databases/monitoring.db", "UPDATE WiFiConnection SET SSID = 'home';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    EXPECT_EQ((std::vector<std::string>{"Home*", "lab"}), rowsOf(list->fields()));

    // On the connected row the key asks for a disconnect: message 57 with just the SSID. The star
    // goes at once, before any report from the daemon.
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(57, "home")}), frames());
    EXPECT_EQ((std::vector<std::string>{"Home", "lab"}), rowsOf(list->fields()));
    EXPECT_EQ("buttonConnect", softkeys()[3]);
    reportConnection("");

    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // The text is mode;cipher;SSID;login;password. For lab a missing mode and cipher become "None"
    // and the other two stay empty, which leaves the two separators at the end.
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;None;lab;;")}), frames()) << "absent values as their defaults";
    // "~" marks a row that is connecting, "*" one that is connected. The change to "*" needs a
    // report that carries the row's SSID.
    EXPECT_EQ((std::vector<std::string>{"Home", "lab~"}), rowsOf(list->fields()));
    EXPECT_EQ("buttonDisconnect", softkeys()[3]);
    reportConnection("");
    EXPECT_EQ((std::vector<std::string>{"Home", "lab~"}), rowsOf(list->fields())) << "still connecting";
    reportConnection("lab");
    EXPECT_EQ((std::vector<std::string>{"Home", "lab*"}), rowsOf(list->fields()));

    key(Qt::Key_Up);
    key(Qt::Key_Return);
    // Changing from the connected lab to Home sends a connect and no disconnect before it.
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "WPA2-PSK;TKIP;home;;c2VhbGVk")}), frames())
        << "the stored (encrypted) password as it is";
}

// The daemon reports nothing for an attempt that fails. An empty report while connecting is
// the old network dropping and changes nothing; past the time-out the attempt is shown failed
// (a box over the list, in either theme) and its row is not connected again, with the connect
// key back; a late connected report still marks the network.
TEST_F(WiFiSavedNetworksTest, AnAttemptWithoutAConnectedReportIsShownFailedAfterTheTimeOut)
{
    // The time-out is shared by the whole program. The destructor puts the default back even when
    // a fatal assertion leaves the test early, so later tests do not run with the short one.
    struct DefaultTimeOut {
        ~DefaultTimeOut() { WiFiSlots::setConnectTimeoutForTest(0); }
    } restore;
    // Kept because the loop below switches the look, and the stored one has to be put back
    // afterwards.
    const std::string theme = RConfiguration::optionalString("config.UserInterface.Common", "Theme").value_or("Light");
    fill({{"Home", "home", "", "", ""}, {"", "lab", "", "", ""}});
    sqlOn("/var/lib/databases/monitoring.db", "UPDATE WiFiConnection SET SSID = 'home';");
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ((std::vector<std::string>{"Home*", "lab"}), rowsOf(list->fields()));

    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;None;lab;;")}), frames());
    reportConnection("");
    EXPECT_EQ((std::vector<std::string>{"Home", "lab~"}), rowsOf(list->fields())) << "home dropping is no failure";
    EXPECT_EQ("buttonDisconnect", softkeys()[3]);
    EXPECT_EQ("Settings.WiFi.SavedNetworks", top());
    // The default time-out still applies here, so this attempt ends by the key and not by failing
    // during the checks.
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(57, "lab")}), frames()) << "the attempt can still be called off";
    reportConnection("");

    // Nothing is processed between the key and the wait: the short time-out starts at the key.
    WiFiSlots::setConnectTimeoutForTest(300);
    for (const char *look : {"Light", "Dark"}) {
        SCOPED_TRACE(look);
        ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Common", "Theme", look}}));
        key(Qt::Key_Return);
        EXPECT_EQ((std::vector<std::string>{"Home", "lab~"}), rowsOf(list->fields()));
        // The short time-out is 300, and the wait allows far more, so a slow machine does not fail
        // the test.
        ASSERT_TRUE(QTest::qWaitFor([] { return dynamic_cast<ErrorScreen *>(topScreen()) != nullptr; }, 10000)) << top();
        screenshot(std::string("wifi-saved-connect-failed-") + look);
        // The row has lost its "~" while the box is still open; closing the box is not what resets
        // it.
        EXPECT_EQ((std::vector<std::string>{"Home", "lab"}), rowsOf(list->fields()));
        EXPECT_EQ("The network could not be joined", closeErrorBox());
        EXPECT_EQ(list, topScreen());
        EXPECT_EQ(-1, list->connectedRow());
        EXPECT_EQ("buttonConnect", softkeys()[3]);
        screenshot(std::string("wifi-saved-after-failure-") + look);
        // One connect is all that was sent since the key. Giving up on the attempt sends no
        // disconnect.
        EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;None;lab;;")}), frames());
    }
    ASSERT_TRUE(UiSettings::set({{"config.UserInterface.Common", "Theme", theme.c_str()}}));
    reportConnection("lab");
    EXPECT_EQ((std::vector<std::string>{"Home", "lab*"}), rowsOf(list->fields())) << "a late report still counts";
    EXPECT_EQ("buttonDisconnect", softkeys()[3]);
}

// A slot without SSID (written from outside the phone's screens) before a network: every row
// still acts on its own slot, and add goes to the slot without a network.
TEST_F(WiFiSavedNetworksTest, RowsActOnTheirOwnSlotsPastASlotWithoutNetwork)
{
    // Rows and slots part ways here: row 0 is slot 1 and row 1 is slot 3, since Ghost in slot 2
    // has no SSID and is not listed. Code that takes row + 1 as the slot would act on slot 2.
    fill({{"", "home", "", "", ""}, {"Ghost", "", "", "", ""}, {"", "far", "", "", ""}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ((std::vector<std::string>{"home", "far"}), rowsOf(list->fields()));

    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;None;far;;")}), frames());
    reportConnection("far");
    EXPECT_EQ((std::vector<std::string>{"home", "far*"}), rowsOf(list->fields()));
    // This is the row, counted from 0 over the listed networks; options->slot() below gives 3 for
    // the same network.
    EXPECT_EQ(1, list->connectedRow());

    key(Qt::Key_F2);
    auto *options = topAs<WiFiSavedNetworksOptionsScreen>();
    ASSERT_NE(nullptr, options);
    EXPECT_EQ(3, options->slot());
    key(Qt::Key_1);
    EXPECT_EQ("WiFi.Network.3", top()) << "edit opens the highlighted network's slot";
    // The first exit leaves the edit screen, the second the options under it, and the list is on
    // top again.
    ScreenStack::instance().exitScreen(nullptr);
    ScreenStack::instance().exitScreen(nullptr);
    flushDeletes();
    ASSERT_EQ(list, topScreen());

    // Up: "far" trades places with "home" (slots 3 and 1).
    key(Qt::Key_F2);
    key(Qt::Key_2);
    ASSERT_TRUE(holds(kSlot + "1", "SSID", "far"));
    EXPECT_TRUE(holds(kSlot + "3", "SSID", "home"));
    // The move has to skip the slot without a network. Trading with the direct neighbour would
    // have put an SSID into slot 2.
    EXPECT_EQ(std::nullopt, RConfiguration::optionalString(kSlot + "2", "SSID"));

    // Slot 2 is the first without an SSID, so it is offered before the unused slot 4, even though
    // it has a Name.
    key(Qt::Key_F3);
    EXPECT_EQ("WiFi.Network.2", top()) << "add opens the slot that holds no network";
}

TEST_F(WiFiSavedNetworksTest, ValuesThatWouldShiftTheDaemonsFieldsAreRefused)
{
    // With this login the connect text is "WPA2-EAP;None;lab;", the 240 characters, ";" and the
    // password of 8, together 267, above the limit of 254.
    const std::string longLogin(240, 'l');
    fill({{"Semi", "a;b", "", "", ""}, {"Long", "lab", "WPA2-EAP", longLogin, "c2VhbGVk"}, {"Fine", "ok", "", "", ""}});
    auto *list = openList();
    ASSERT_NE(nullptr, list);
    m_log.take();
    // The first pass is on row 0, the SSID with a separator, and the second on row 1, the text
    // that is too long. The Down at the end of each pass leads to the next row, so after the loop
    // "Fine" is highlighted.
    for (const char *field : {"SSID", "length"}) {
        SCOPED_TRACE(field);
        key(Qt::Key_Return);
        EXPECT_EQ("ErrorScreen", top());
        ScreenStack::instance().exitScreen(nullptr);
        flushDeletes();
        EXPECT_EQ("Settings.WiFi.SavedNetworks", top());
        const std::string log = m_log.take();
        EXPECT_NE(std::string::npos, log.find(field == std::string("SSID") ? "SSID of the network holds ';'"
                                                                             : "Connect text of the network is longer"))
            << log;
        // The log names the field that was refused but must not repeat its value, as these fields
        // include logins and passwords.
        EXPECT_EQ(std::string::npos, log.find("a;b"));
        EXPECT_EQ(std::string::npos, log.find(longLogin));
        key(Qt::Key_Down);
    }
    EXPECT_TRUE(frames().empty()) << "nothing sent";
    EXPECT_EQ((std::vector<std::string>{"Semi", "Long", "Fine"}), rowsOf(list->fields()));
    // The refusals must leave nothing behind that blocks a valid network in the same list.
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{textFrame(56, "None;None;ok;;")}), frames());
}

// The connect text on its own: every field checked, the length at its one-byte limit.
TEST(WiFiConnectText, RefusesSeparatorsControlCharactersAndTextsTooLongForTheLengthByte)
{
    // The last two cases sit on either side of the limit. "None;None;" and the closing ";;" take
    // 12 characters, so an SSID of 242 gives 254, which is accepted, and 243 gives 255, which is
    // refused as "length". DEL (0x7F) counts as a control character like those below 0x20.
    const struct {
        WiFiSlots::Network network;
        const char *field;  // null: accepted
    } cases[] = {
        {{"WPA2-EAP", "TKIP", "lab", "bob", "c2Vj"}, nullptr},
        {{"WPA;2", "TKIP", "lab", "", ""}, "SecurityMode"},
        {{"None", "No\x01ne", "lab", "", ""}, "CipherType"},
        {{"None", "None", "la\nb", "", ""}, "SSID"},
        {{"None", "None", "lab", "bo;b", ""}, "Login"},
        {{"None", "None", "lab", "bob", "x;y"}, "Password"},
        {{"None", "None", "lab", "bob", "x\x7Fy"}, "Password"},
        {{"None", "None", std::string(254 - 12, 's'), "", ""}, nullptr},
        {{"None", "None", std::string(255 - 12, 's'), "", ""}, "length"},
    };
    for (const auto &c : cases) {
        std::string text, field;
        const bool ok = WiFiSlots::connectText(c.network, &text, &field);
        SCOPED_TRACE(c.network.ssid.substr(0, 8) + " " + (c.field ? c.field : "ok"));
        EXPECT_EQ(c.field == nullptr, ok);
        if (c.field) {
            EXPECT_EQ(c.field, field);
            // A refusal hands back no partly built text, so a caller that overlooked the result
            // would have nothing to send.
            EXPECT_TRUE(text.empty());
        }
    }
    std::string text, field;
    ASSERT_TRUE(WiFiSlots::connectText({"WPA2-EAP", "TKIP", "lab", "bob", "c2Vj"}, &text, &field));
    EXPECT_EQ("WPA2-EAP;TKIP;lab;bob;c2Vj", text);
    ASSERT_TRUE(WiFiSlots::connectText({"None", "None", std::string(242, 's'), "", ""}, &text, &field));
    EXPECT_EQ(254u, text.size());
}

// The saved Wi-Fi networks and the saved Bluetooth devices share the shape of their options.
class WirelessSavedOptionsTest : public WirelessScreensTest {
protected:
    struct Case {
        const char *list, *options, *param;
        std::string base;
        int deleteKey, deleteAllKey;
        // Wi-Fi slots close up, so the second entry is then in slot 1. Bluetooth devices keep
        // their slots, so it stays in slot 2.
        const char *secondAfterDelete;  // the slot of the second entry once the first is deleted
    };
    // A confirmed delete or delete all whose request never left says so and leaves the
    // options open; the store, the daemon and the list keep the entry, and a later delete
    // goes through.
    void deleteNotSent(const Case &c)
    {
        // Named strings, because the pointers passed to set must stay valid during the call.
        const std::string slot1 = c.base + "1", slot2 = c.base + "2";
        set({{slot1.c_str(), c.param, "n1"}, {slot2.c_str(), c.param, "n2"}});
        open(c.list);
        auto *list = topAs<MenuState>();
        ASSERT_NE(nullptr, list);
        std::vector<std::string> rows = rowsOf(list->fields());
        // The list may hold more entries than the two written here, so only the first two are
        // compared, and all rows are kept for the later checks.
        ASSERT_LE(2u, rows.size());
        ASSERT_EQ((std::vector<std::string>{"n1", "n2"}), std::vector<std::string>(rows.begin(), rows.begin() + 2));
        const size_t mark = configdMark();
        key(Qt::Key_F2);
        // The pointer is kept to show later that the same options screen is on top again and not a
        // newly opened one.
        BaseScreen *options = topScreen();
        ASSERT_EQ(c.options, top());
        for (const int row : {c.deleteKey, c.deleteAllKey}) {
            key(row);
            // The question must have replaced the options, or the Return below would go to the
            // options screen instead of confirming.
            ASSERT_NE(c.options, top()) << "the question is up";
            m_log.take();
            {
                ConfigRequestsFail failing;
                key(Qt::Key_Return);
            }
            EXPECT_EQ(internalErrorText(), closeErrorBox());
            ASSERT_EQ(options, topScreen()) << top();
            EXPECT_NE(std::string::npos, m_log.take().find("not sent"));
            EXPECT_EQ(std::optional<std::string>("n1"), RConfiguration::optionalString(slot1, c.param));
            EXPECT_EQ(std::optional<std::string>("n2"), RConfiguration::optionalString(slot2, c.param));
        }
        key(Qt::Key_Escape);
        ASSERT_EQ(list, topScreen()) << top();
        // Compared after the options are closed: two failed deletions must not have taken a row
        // from the list.
        EXPECT_EQ(rows, rowsOf(list->fields()));

        key(Qt::Key_F2);
        key(c.deleteKey);
        key(Qt::Key_Return);
        ASSERT_EQ(list, topScreen()) << top();
        // The highlight is on the first entry, so a successful delete takes exactly that row and
        // leaves the rest in order.
        rows.erase(rows.begin());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return rowsOf(list->fields()) == rows;
            },
            phone_test::kPeerStartMs));
        // The mark dates from before the failed attempts. A delete that got through would add
        // another 1, and a delete all would add further slot numbers.
        EXPECT_EQ((std::vector<int>{1}), deletedSlotsSince(mark, c.base)) << "only the last delete reached the daemon";
        EXPECT_EQ(std::optional<std::string>("n2"), inTree(c.base + c.secondAfterDelete, c.param));
    }
};

TEST_F(WirelessSavedOptionsTest, ADeleteThatWasNotSentLeavesTheSavedEntryListed)
{
    const Case cases[] = {
        {"Settings.WiFi.SavedNetworks", "WiFi.SavedNetworks.Options", "SSID", kSlot, Qt::Key_4, Qt::Key_5, "1"},
        {"Settings.Bluetooth.SavedDevices", "Bluetooth.SavedDevices.Options", "MAC",
         "config.UserInterface.Bluetooth.SavedDevices.Device", Qt::Key_2, Qt::Key_3, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        // A fatal assertion inside the helper ends the helper alone. The loop goes on, returns to
        // the root and still tests the second list.
        deleteNotSent(c);
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
}

}  // namespace
