// The edit screen of a saved Wi-Fi network and its security-mode and cipher choosers in the
// real window over the Wi-Fi board's menu: the requests they make of sim-configd, the rows
// greyed by the mode, and the password kept only encrypted.
#include <phone/cloak.h>

#include <QRadioButton>

#include "WiFiTestSupport.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/screens/CipherTypeScreen.h"
#include "menumanager/screens/InputScreen.h"
#include "menumanager/screens/SecurityModeScreen.h"
#include "menumanager/screens/WiFiNetworkScreen.h"
#include "menumanager/screens/WiFiSlots.h"

using namespace ui_test;

namespace {

const std::string kSlot1 = "config.Network.WiFi.SavedNetworks.Network1";
const std::string kSlot2 = "config.Network.WiFi.SavedNetworks.Network2";
const std::string kSlot3 = "config.Network.WiFi.SavedNetworks.Network3";

// The tests start from slots 1 and 2 holding an SSID and nothing else, and from slot 3 not written
// at all. Several expectations rest on this: the missing mode of slot 1 shows as None, and a
// Password found there later can only be the one the test typed.
class WiFiNetworkEditTest : public WirelessScreensTest {
protected:
    void SetUp() override
    {
        WirelessScreensTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the slots would be written to a setup that had already failed.
        ASSERT_FALSE(HasFatalFailure());
        set({{kSlot1.c_str(), "SSID", "home"}, {kSlot2.c_str(), "SSID", "lab"}});
    }
    // The whole log is read again on each call. Callers keep its size as a mark and later look at
    // the text past that mark.
    static std::string configdLog() { return phone_test::readFile(phone_test::rootPath("/var/log/configd.out")); }
    // The requests module 6 made of sim-configd since mark, each as its "set" lines.
    static std::vector<std::string> requestsSince(size_t mark)
    {
        // Set lines collect in current, joined by "|", until the answer to module 6 closes them as
        // one request. Two parameters in one request give one entry "a|b", while two requests give
        // two entries. An answer without set lines before it adds nothing, and set lines still
        // waiting for their answer at the end of the log are left out.
        std::vector<std::string> out;
        std::string current;
        std::istringstream in(configdLog().substr(mark));
        for (std::string line; std::getline(in, line);) {
            // 13 is the length of "configd: set ", so what remains is the node, the parameter and
            // a possible " (unchanged)".
            if (line.rfind("configd: set ", 0) == 0)
                current += (current.empty() ? "" : "|") + line.substr(13);
            else if (line.rfind("configd: answer", 0) == 0 && line.find("to module 6") != std::string::npos) {
                if (!current.empty())
                    out.push_back(current);
                current.clear();
            }
        }
        return out;
    }
    static std::string checkedRow(RadioButtonScreen *screen)
    {
        // The texts of all checked rows are strung together, so two checked rows give a text that
        // matches no single choice, and no checked row gives an empty one.
        std::string checked;
        for (int i = 0; i < screen->fields()->count(); i++)
            if (auto *row = qobject_cast<CustomWidgets::RadioButton *>(screen->fields()->field(i)))
                if (row->isChecked())
                    checked += row->text().toStdString();
        return checked;
    }
    // The enabled state of the edit screen's rows, by the child each opens.
    static std::string rowStates(WiFiNetworkScreen *screen)
    {
        std::string out;
        for (int i = 0; i < screen->fields()->count(); i++) {
            FieldButton *row = screen->fields()->fieldButton(i);
            // In "WiFi.Network.1.CipherType.List3" the slot digit is at index 13, so the search
            // finds the dot at 14 and "CipherType.List3" is left. Starting at the digit skips the
            // two earlier dots and keeps the one inside the child's own name.
            const QString value = row->value();
            out += value.mid(value.indexOf('.', 13) + 1).toStdString() + (row->isEnabled() ? "+ " : "- ");
        }
        return out;
    }
};

TEST_F(WiFiNetworkEditTest, SecurityModeIsStoredWithItsCipherInOneRequest)
{
    open("WiFi.Network.1.SecurityMode");
    auto *chooser = topAs<SecurityModeScreen>();
    ASSERT_NE(nullptr, chooser);
    EXPECT_EQ("None", checkedRow(chooser)) << "no stored mode checks None";
    screenshot("wifi-security-mode");

    // Rows as the description orders them: None, WEP, WPA-EAP, WPA-PSK, WPA2-EAP, WPA2-PSK.
    const struct {
        int key;
        const char *mode, *cipher;
    } choices[] = {{Qt::Key_2, "WEP", "WEP"}, {Qt::Key_5, "WPA2-EAP", "TKIP"}, {Qt::Key_4, "WPA-PSK", "TKIP"},
                   {Qt::Key_1, "None", "None"}};
    // The choices build on each other. WPA-PSK follows WPA2-EAP, so its cipher is TKIP already and
    // is still expected in the request.
    for (const auto &c : choices) {
        SCOPED_TRACE(c.mode);
        const size_t mark = configdLog().size();
        key(c.key);
        ASSERT_TRUE(holds(kSlot1, "CipherType", std::string(c.cipher)) && holds(kSlot1, "SecurityMode", std::string(c.mode)));
        const std::vector<std::string> want = {kSlot1 + " SecurityMode|" + kSlot1 + " CipherType"};
        std::vector<std::string> got = requestsSince(mark);
        // The daemon marks a parameter that already had the sent value, as the cipher does in the
        // WPA-PSK step. The mark is removed because this test asks which parameters travel
        // together, not which of them changed.
        for (std::string &r : got)
            r = std::regex_replace(r, std::regex(" \\(unchanged\\)"), "");
        // The single expected entry holds both parameters. Mode and cipher sent as separate
        // requests would give two entries and fail here.
        EXPECT_EQ(want, got);
        EXPECT_EQ(std::optional<std::string>(c.cipher), inTree(kSlot1, "CipherType"));
        EXPECT_EQ("WiFi.Network.1.SecurityMode", top()) << "the chooser stays open";
    }
}

TEST_F(WiFiNetworkEditTest, CipherIsRefusedWithoutAModeAndRewritesTheModeWithIt)
{
    open("WiFi.Network.2.CipherType.List3");
    auto *chooser = topAs<CipherTypeScreen>();
    ASSERT_NE(nullptr, chooser);
    screenshot("wifi-cipher-type");
    // Emptied first, so the refusal found below must come from this key press.
    m_log.take();
    key(Qt::Key_1);
    EXPECT_NE(std::string::npos, m_log.take().find("AES is not accepted, SecurityMode not set"));
    EXPECT_EQ(std::nullopt, RConfiguration::optionalString(kSlot2, "CipherType"));
    EXPECT_EQ("", checkedRow(chooser)) << "the refused choice is not shown as made";

    set({{kSlot2.c_str(), "SecurityMode", "WPA2-PSK"}});
    // Taken after the test has stored the mode itself, so that write is not counted among the
    // chooser's requests.
    const size_t mark = configdLog().size();
    key(Qt::Key_2);
    ASSERT_TRUE(holds(kSlot2, "CipherType", std::string("TKIP")));
    // The "(unchanged)" is kept here on purpose: it shows that the mode was sent again with the
    // value it already had, after the cipher and in the same request.
    EXPECT_EQ((std::vector<std::string>{kSlot2 + " CipherType|" + kSlot2 + " SecurityMode (unchanged)"}), requestsSince(mark));
}

// A choice whose request never left is not shown as made and says so; the same choice is
// stored once the bus takes requests again.
TEST_F(WiFiNetworkEditTest, AChoiceThatWasNotSentIsNotShownAsMade)
{
    set({{kSlot1.c_str(), "SecurityMode", "WEP"}, {kSlot2.c_str(), "SecurityMode", "WPA2-PSK"}});
    // The three starting states differ: a stored mode, a slot with nothing stored, which shows
    // None, and a slot with a mode but no cipher, where no row is checked.
    const struct {
        const char *screen;
        int key;
        const std::string &node;
        const char *param, *value, *checkedBefore;
    } cases[] = {
        {"WiFi.Network.1.SecurityMode", Qt::Key_6, kSlot1, "SecurityMode", "WPA2-PSK", "WEP"},
        {"WiFi.Network.3.SecurityMode", Qt::Key_2, kSlot3, "SecurityMode", "WEP", "None"},
        {"WiFi.Network.2.CipherType.List3", Qt::Key_1, kSlot2, "CipherType", "AES", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        open(c.screen);
        auto *chooser = topAs<RadioButtonScreen>();
        ASSERT_NE(nullptr, chooser);
        ASSERT_EQ(c.checkedBefore, checkedRow(chooser));
        // Empty for slot 3 and for the cipher of slot 2. The comparison after the failure
        // therefore also catches a value that was written where there was none.
        const std::optional<std::string> stored = RConfiguration::optionalString(c.node, c.param);
        m_log.take();
        {
            // Requests fail until the end of this block, so the key has to be pressed inside it,
            // and the same key further down goes through.
            ConfigRequestsFail failing;
            key(c.key);
        }
        EXPECT_EQ(internalErrorText(), closeErrorBox());
        EXPECT_NE(std::string::npos, m_log.take().find("not sent"));
        ASSERT_EQ(chooser, topScreen());
        EXPECT_EQ(c.checkedBefore, checkedRow(chooser)) << "the check went back to the stored value";
        EXPECT_EQ(stored, RConfiguration::optionalString(c.node, c.param));

        // Marked after the failed attempt. If that request had been kept back and sent later, the
        // count below would be 2.
        const size_t mark = configdLog().size();
        key(c.key);
        ASSERT_TRUE(holds(c.node, c.param, std::string(c.value)));
        EXPECT_EQ(1u, requestsSince(mark).size()) << "only the second choice reached the daemon";
        EXPECT_EQ(chooser, topScreen());
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
}

TEST_F(WiFiNetworkEditTest, RowsAreGreyedByTheSlotsModeAndFollowIt)
{
    set({{kSlot1.c_str(), "SecurityMode", "WPA-EAP"}});
    open("WiFi.Network.1");
    auto *edit = topAs<WiFiNetworkScreen>();
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(kSlot1, edit->slotNode());
    EXPECT_EQ("SecurityMode+ Name+ SSID+ CipherType.List3+ Login+ Password+ ", rowStates(edit));
    screenshot("wifi-network-edit");

    // The steps are cumulative, on one open screen. An unknown mode keeps the password row usable
    // but not cipher and login. None in slot 2 must leave the rows of slot 1 alone; if the screen
    // followed the wrong slot, Password would turn to "-". Login needs an EAP mode, so WPA2-PSK
    // brings back the cipher row alone.
    const struct {
        const char *node, *param, *value, *rows;
    } steps[] = {
        {kSlot1.c_str(), "SecurityMode", "WEP", "SecurityMode+ Name+ SSID+ CipherType.List3- Login- Password+ "},
        {kSlot1.c_str(), "SecurityMode", "Carrier pigeon", "SecurityMode+ Name+ SSID+ CipherType.List3- Login- Password+ "},
        {kSlot2.c_str(), "SecurityMode", "None", "SecurityMode+ Name+ SSID+ CipherType.List3- Login- Password+ "},
        {kSlot1.c_str(), "Name", "Home", "SecurityMode+ Name+ SSID+ CipherType.List3- Login- Password+ "},
        {kSlot1.c_str(), "SecurityMode", "WPA2-PSK", "SecurityMode+ Name+ SSID+ CipherType.List3+ Login- Password+ "},
        {kSlot1.c_str(), "SecurityMode", "None", "SecurityMode+ Name+ SSID+ CipherType.List3- Login- Password- "},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.node) + " " + s.value);
        set({{s.node, s.param, s.value}});
        // The screen is not opened again between the steps, so the rows have to follow the stored
        // mode while they are shown.
        EXPECT_EQ(s.rows, rowStates(edit));
    }
}

TEST_F(WiFiNetworkEditTest, PasswordRowStoresOnlyTheEncryptedText)
{
    set({{kSlot1.c_str(), "SecurityMode", "WPA2-PSK"}});
    open("WiFi.Network.1");
    ASSERT_NE(nullptr, topAs<WiFiNetworkScreen>());
    // Password is the sixth row, as the order in the row states of the test above shows.
    key(Qt::Key_6);
    auto *input = topAs<InputScreen>();
    ASSERT_NE(nullptr, input);
    EXPECT_EQ("WiFi.Network.1.Password", top());
    for (int k : {Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_3})
        key(k);
    // The text is read back from the widget, so the test does not depend on which characters the
    // four keys produce.
    const std::string typed = input->inputWidget()->text().toStdString();
    ASSERT_EQ(4u, typed.size());
    m_log.take();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            UiSettings::pump();
            return RConfiguration::optionalString(kSlot1, "Password").has_value();
        },
        phone_test::kPeerStartMs))
        << m_log.all();
    const std::string stored = *RConfiguration::optionalString(kSlot1, "Password");
    EXPECT_EQ(std::string::npos, stored.find(typed));
    EXPECT_EQ(std::optional<std::string>(stored), inTree(kSlot1, "Password"));
    // Decryption works in place on a terminated text. string::copy writes no terminator, so the
    // zeros of the buffer supply it.
    std::vector<char> buffer(1024, '\0');
    stored.copy(buffer.data(), stored.size());
    ASSERT_EQ(0, decryptConfigurationParameter(0, buffer.data(), buffer.size()));
    EXPECT_EQ(typed, std::string(buffer.data()));
    // Neither the typed nor the encrypted text may show up in the program's log from the
    // confirming key on, and the typed one may not be in the daemon's tree file either.
    const std::string log = m_log.take();
    EXPECT_EQ(std::string::npos, log.find(typed));
    EXPECT_EQ(std::string::npos, log.find(stored));
    EXPECT_EQ(std::string::npos, phone_test::readFile(ConfigDaemon::treeFile()).find(typed));
}

}  // namespace
