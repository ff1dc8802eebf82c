// The one-of-many, time-zone, counter and date-and-time settings screens in the real window
// over the shipped menu, with the real broker and sim-configd: what each screen checks and
// shows, the configuration lines it writes (recorded at the window and seen in the daemon's
// tree), and the changes made elsewhere that it follows.
#include <QRadioButton>

#include "UiSettingScreens.h"
#include "menumanager/screens/RadioButtonScreen.h"

using namespace ui_test;

namespace {

using UiSettingsChoosersTest = UiSettingScreensTest;

TEST_F(UiSettingsChoosersTest, RadioChooserChecksTheStoredValueAndWritesOnlyANewChoice)
{
    const char *node = "config.UserInterface.Common";
    set(node, "StandbyMode", "Handsfree");
    open("Settings.Audio.StandbyMode");
    auto *screen = topAs<RadioButtonScreen>();
    ASSERT_NE(nullptr, screen);
    Fields *fields = screen->fields();
    EXPECT_EQ((std::vector<std::string>{"*Hands-free", "Headset and hands-free"}), radioRows(fields));
    EXPECT_TRUE(m_writes->take().empty()) << "opening writes nothing";
    screenshot("settings-radio-chooser");

    key(Qt::Key_Return);
    EXPECT_TRUE(m_writes->take().empty()) << "the checked row again writes nothing";
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"config.UserInterface.Common StandbyMode HeadsetAndHandsfree"}), m_writes->take());
    EXPECT_EQ((std::vector<std::string>{"Hands-free", "*Headset and hands-free"}), radioRows(fields));
    EXPECT_TRUE(holds(node, "StandbyMode", "HeadsetAndHandsfree"));
    EXPECT_EQ("Settings.Audio.StandbyMode", top()) << "the screen stays open";
    key(Qt::Key_1);
    EXPECT_EQ((std::vector<std::string>{"config.UserInterface.Common StandbyMode Handsfree"}), m_writes->take());
    EXPECT_TRUE(holds(node, "StandbyMode", "Handsfree"));

    // Changes made elsewhere move the check; a value no row has and another parameter of
    // the node leave it.
    const struct {
        const char *param, *value, *checked;
    } changes[] = {
        {"StandbyMode", "HeadsetAndHandsfree", "*Headset and hands-free"},
        {"StandbyMode", "Speaker", "*Headset and hands-free"},
        {"KeepMute", "true", "*Headset and hands-free"},
        {"StandbyMode", "Handsfree", "*Hands-free"},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(std::string(c.param) + "=" + c.value);
        set(node, c.param, c.value);
        const std::vector<std::string> rows = radioRows(fields);
        EXPECT_EQ(1, std::count_if(rows.begin(), rows.end(), [](const std::string &r) { return r[0] == '*'; }));
        EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), c.checked));
    }
    EXPECT_TRUE(m_writes->take().empty()) << "following a change writes nothing";
    set(node, "KeepMute", "false");
}

TEST_F(UiSettingsChoosersTest, RadioRowsKeepTheDescriptionsOrderAndAnUnknownValueChecksNone)
{
    const char *node = "config.VoIP.Accounts.Account1.DTMF";
    set(node, "Method", "SIPInfo+RFC2833");
    open("Settings.System.Accounts.Account1.DTMF");
    auto *screen = topAs<RadioButtonScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"In the voice channel", "RFC 2833", "SIP INFO", "*SIP INFO and RFC 2833"}),
              radioRows(screen->fields()));
    screen->actionBack();
    flushDeletes();

    set(node, "Method", "Carrier pigeon");
    open("Settings.System.Accounts.Account1.DTMF");
    screen = topAs<RadioButtonScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"In the voice channel", "RFC 2833", "SIP INFO", "SIP INFO and RFC 2833"}),
              radioRows(screen->fields()));
    key(Qt::Key_3);
    EXPECT_EQ((std::vector<std::string>{"config.VoIP.Accounts.Account1.DTMF Method SIPInfo"}), m_writes->take());
    EXPECT_TRUE(holds(node, "Method", "SIPInfo"));
}

}  // namespace
