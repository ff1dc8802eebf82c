// The menu description's reader, the localisation table, the style manager and the key
// names, on the files laid out for a run root.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "menumanager/KeyNames.h"
#include "menumanager/StyleManager.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"
#include "UiTestSupport.h"

using namespace phone_test;

namespace {

// Checks the menu parser, the localisation table and the style manager against the sample files in
// the source tree, and the key names against a fixed table. The fixture lays out the run root once
// for its suite, gives each test its own log capture and writes scratch files under that root. The
// localisation and style tests work on process-wide singletons, so what one step loads is still
// there for the next.
std::string simFile(const std::string &name)
{
    return phone_test::sourcePath("ui/data/etc/quillon/") + name;
}

class UiMenuModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The layout comes before the first use of the singleton, because the localisation test
        // expects English text without loading a file itself.
        ASSERT_TRUE(ui_test::layOutRunRoot());
        Localization::instance();
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = rootPath("/tmp/" + name);
        writeFile(path, text);
        return path;
    }
    // Googletest builds a new fixture object for each test, so every test starts with its own
    // capture.
    LogCapture m_log{"ui-menu.log"};
};

TEST_F(UiMenuModelTest, TheLaidOutDescriptionsParse)
{
    for (const char *file : {"menu-config.yaml", "menu-config-wifi.yaml"}) {
        SCOPED_TRACE(file);
        // A new parser for each file keeps screens found in the first from satisfying the checks
        // on the second.
        MenuParser parser;
        parser.parse(simFile(file));
        MenuConfig::RootScreen *root = parser.rootScreen();
        ASSERT_NE(nullptr, root);
        ASSERT_NE(nullptr, root->entry());
        EXPECT_EQ("Menu", root->entry()->treeNode()->name());
        ASSERT_NE(nullptr, root->entry()->label());
        EXPECT_EQ("Menu", *root->entry()->label());
        EXPECT_TRUE(root->screens().count("Messages.VoiceMail")) << "\"::\" names a child after its parent";
        // A null label means only that the text isn't compared; the loop still requires the label
        // itself to exist.
        const struct {
            const char *name;
            const char *type;
            const char *label;
        } screens[] = {
            {"DialNumber", "dialNumber", "Dial"},       {"ErrorMessage", "errorMessage", "Error"},
            {"BLFPickup", "BLFPickup", "Pickup"},       {"IncomingCall", "incomingCall", "Incoming call"},
            {"OutcomingCall", "outcomingCall", nullptr}, {"AnsweredCall", "answeredCall", nullptr},
            {"LocalConference", "localConference", nullptr}, {"UpgradeFW", "upgradeFW", nullptr},
            {"Rebooting", "Rebooting", "Rebooting"},    {"TestState", "test", nullptr},
            {"Transfer", "transfer", nullptr},          {"Forward", "forward", nullptr},
            {"RConferenceHoldCalls", "rConferenceHoldCalls", nullptr}, {"HoldCallsList", "holdedCallsList", nullptr},
        };
        for (const auto &s : screens) {
            MenuConfig::ConfigObject *c = root->find(s.name);
            ASSERT_NE(nullptr, c) << s.name;
            EXPECT_TRUE(root->freeScreens().count(s.name)) << s.name;
            // A free screen has no place among a parent's rows, which shows as row -1.
            EXPECT_EQ(-1, c->treeNode()->row()) << s.name;
            EXPECT_EQ(s.type, c->typeName()) << s.name;
            ASSERT_NE(nullptr, c->label()) << s.name;
            if (s.label) {
                EXPECT_EQ(s.label, *c->label()) << s.name;
            }
        }
        // This comes last because root and the objects found through it are used up to here.
        parser.deleteScreens();
    }
}

TEST_F(UiMenuModelTest, LocalizationKeepsPointersAcrossReload)
{
    Localization &loc = Localization::instance();
    const std::string *text = loc.value("loc.mNetworkUnavailable");
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("Network unavailable", *text);
    EXPECT_EQ(nullptr, loc.value("loc."));
    EXPECT_EQ(nullptr, loc.value("loc.noSuchKey"));
    // The message carries the key without its "loc." prefix.
    EXPECT_NE(std::string::npos, m_log.take().find("Value not found: noSuchKey"));
    EXPECT_EQ("fallback", loc.text("loc.noSuchKey", "fallback"));
    for (const char *key : {"loc.accountDisabled", "loc.mNoRouteToDestination", "loc.mNoSuchRoute", "loc.mForbiddenNumber",
                            "loc.Yesterday", "loc.allContacts", "loc.clear_reason_3", "loc.clear_reason_21"})
        EXPECT_NE(nullptr, loc.value(key)) << key;

    // The pointer taken before the reload must stay valid and show the new language, so the string
    // is replaced in place.
    ASSERT_TRUE(loc.reload(simFile("loc_ru.yaml")));
    EXPECT_EQ(text, loc.value("loc.mNetworkUnavailable")) << "the same pointer";
    EXPECT_EQ("Сеть недоступна", *text);
    // Going back to English also leaves the shared table as later tests expect it.
    ASSERT_TRUE(loc.reload(simFile("loc_eng.yaml")));
    EXPECT_EQ("Network unavailable", *text);
}

TEST_F(UiMenuModelTest, StyleSheetUpToItsFirstNul)
{
    // The length 32 is 23 characters of style, the NUL, 7 of "garbage" and the literal's own
    // terminator; without it the string would end at the first NUL.
    std::string path = write("style.qss", std::string("QWidget { color: red; }\0garbage", 32));
    StyleManager::instance().loadStyleSheet(QString::fromStdString(path));
    EXPECT_EQ("QWidget { color: red; }", StyleManager::instance().styleSheet().toStdString());
    // An empty path leaves the sheet loaded before in force.
    StyleManager::instance().loadStyleSheet("");
    EXPECT_EQ("QWidget { color: red; }", StyleManager::instance().styleSheet().toStdString());
    StyleManager::instance().loadStyleSheet(QString::fromStdString(simFile("styleLight.qss")));
    EXPECT_NE(-1, StyleManager::instance().styleSheet().indexOf("StyleManager"));
}

// A plain test without the fixture, since the lookup needs no run root.
TEST(UiKeyNamesTest, Table)
{
    // The last two rows sit right after mapped codes, 65 "Hold" and 16777275 "F12", and pin the
    // edges where the name falls back to "Unknown".
    const struct {
        int key;
        const char *name;
    } keys[] = {
        {42, "*"}, {48, "0"}, {57, "9"}, {96, "#"}, {65, "Hold"}, {67, "Conference"}, {69, "F14"},
        {72, "Headset"}, {77, "Message"}, {79, "Hook On"}, {82, "Redial"}, {83, "Speaker"}, {84, "Transfer"},
        {87, "F13"}, {16777216, "Back"}, {16777220, "Ok"}, {16777234, "Left"}, {16777235, "Up"},
        {16777236, "Right"}, {16777237, "Down"}, {16777264, "F1"}, {16777275, "F12"}, {16777328, "Volume Down"},
        {16777329, "Mute"}, {16777330, "Volume Up"}, {66, "Unknown"}, {16777276, "Unknown"},
    };
    for (const auto &k : keys)
        EXPECT_STREQ(k.name, getKeyName(k.key)) << k.key;
    // Qt::Key_A is 65, so the event must give the same name as that row, not its text "A".
    QKeyEvent hold(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    EXPECT_EQ("Hold", getKeyEventName(&hold).toStdString());
}

}  // namespace
