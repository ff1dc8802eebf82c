// The vocabularies of the menu description and the typed configurations' own logic.
#include <gtest/gtest.h>

#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/menuconfig/Vocabulary.h"
#include "testing/LogCapture.h"

using namespace MenuConfig;

namespace {

class UiMenuVocabularyTest : public ::testing::Test {
protected:
    phone_test::LogCapture m_log{"ui-vocabulary.log"};
};

// The first two loops include their unknown value, which must read back as itself. The key loop
// stops before kKeyNone, because that key is written as "unknown" and would read back as
// kKeyUnknown.
TEST_F(UiMenuVocabularyTest, EveryValueRoundTrips)
{
    for (ScreenType t = 0; t <= kScreenUnknown; t++)
        EXPECT_EQ(t, screenTypeFromString(screenTypeName(t))) << t;
    for (ButtonType t = 0; t <= kButtonUnknown; t++)
        EXPECT_EQ(t, buttonTypeFromString(buttonTypeName(t))) << t;
    for (Key k = 0; k < kKeyNone; k++)
        EXPECT_EQ(k, keyFromString(keyToString(k))) << k;
    EXPECT_EQ(kKeyUnknown, keyFromString(keyToString(kKeyUnknown)));
    EXPECT_EQ("", m_log.take()) << "no line for a known value";
}

// Matching is exact in letter case, so "checkbox" and "f1" are unknown. An empty text is the key
// kKeyNone but an unknown screen and button. The word "unknown" is itself in the tables and
// therefore writes no log line.
TEST_F(UiMenuVocabularyTest, TextsOutsideTheTables)
{
    const struct {
        const char *text;
        int screen;
        int button;
        int key;
        bool screenLine;
        bool buttonLine;
    } rows[] = {
        {"checkbox", kScreenUnknown, kButtonUnknown, kKeyUnknown, true, true},
        {"checkBox", kScreenCheckBox, kButtonUnknown, kKeyUnknown, false, true},
        {"Back", kScreenUnknown, kButtonUnknown, kKeyUnknown, true, true},
        {"back", kScreenUnknown, kButtonBack, kKeyUnknown, true, false},
        {"f1", kScreenUnknown, kButtonUnknown, kKeyUnknown, true, true},
        {"NavBack", kScreenUnknown, kButtonUnknown, kKeyNavBack, true, true},
        {"", kScreenUnknown, kButtonUnknown, kKeyNone, true, true},
        {"unknown", kScreenUnknown, kButtonUnknown, kKeyUnknown, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        m_log.take();
        EXPECT_EQ(r.screen, ConfigObject::typeFromString(r.text));
        // take also empties the capture, so the screen's line is gone before the button lookup and
        // the two cannot be mistaken for each other.
        const std::string screenLog = m_log.take();
        EXPECT_EQ(r.screenLine, screenLog.find(std::string("Unexpected type screen: ") + r.text + "\n") != std::string::npos)
            << screenLog;
        EXPECT_EQ(r.button, ButtonConfig::typeFromString(r.text));
        const std::string buttonLog = m_log.take();
        EXPECT_EQ(r.buttonLine, buttonLog.find(std::string("\"") + r.text + "\"") != std::string::npos) << buttonLog;
        EXPECT_EQ(r.key, keyFromString(r.text));
        EXPECT_EQ("", m_log.take()) << "keys never log";
    }
}

// Out-of-range numbers are treated in two ways: a key gives "unknown" without a log line, while a
// screen or button type gives an empty string and logs the number.
TEST_F(UiMenuVocabularyTest, NumbersOutsideTheTables)
{
    EXPECT_EQ("unknown", keyToString(kKeyNone));
    EXPECT_EQ("unknown", keyToString(-1));
    EXPECT_EQ("unknown", keyToString(kKeyUnknown));
    EXPECT_EQ("", m_log.take());
    EXPECT_EQ("", screenTypeName(89));
    EXPECT_NE(std::string::npos, m_log.take().find("Unexpected integer value: 89"));
    EXPECT_EQ("", buttonTypeName(-1));
    EXPECT_NE(std::string::npos, m_log.take().find("Unexpected integer value: -1"));
    ConfigObject fresh;
    EXPECT_EQ("unknown", fresh.typeName());
    EXPECT_EQ(nullptr, fresh.label());
    EXPECT_FALSE(fresh.treeNode());
    EXPECT_EQ(kKeyUnknown, FunctionButton().key());
    EXPECT_EQ("unknown", ButtonConfig().typeName());
}

// An entry is recognised by how it starts, in either letter case: "russian" counts as ru and
// "123abc" as 123, but "12" is too short. Blanks are not skipped, so " en" after a comma is
// dropped.
TEST_F(UiMenuVocabularyTest, KeyboardLayoutLists)
{
    const struct {
        const char *text;
        std::vector<int> layouts;
    } rows[] = {
        {"ru,en,123", {kLayoutCyrillic, kLayoutLatin, kLayoutDigits}},
        {"RU,En", {kLayoutCyrillic, kLayoutLatin}},
        {"ru, en", {kLayoutCyrillic}},
        {"russian", {kLayoutCyrillic}},
        {"", {}},
        {"12,de,123abc", {kLayoutDigits}},
    };
    // One button serves the whole table, so the rows also show that a second call for the same
    // index replaces its list instead of adding to it.
    KeyBoardLayoutBtnCfg button;
    for (const auto &r : rows) {
        button.addLayouts(1, r.text);
        EXPECT_EQ(r.layouts, button.layouts().at(1)) << r.text;
    }
    button.addLayouts(0, "en");
    EXPECT_EQ(2u, button.layouts().size());
}

// The part after the last dot is the parameter, and a trailing dot leaves it empty. A text without
// a dot gives neither part and is logged; an empty text gives neither part without a log line.
TEST_F(UiMenuVocabularyTest, ConfigurationAddressSplitsAtTheLastDot)
{
    const struct {
        const char *text;
        const char *node;
        const char *param;
        bool logged;
    } rows[] = {
        {"config.UserInterface.Common.Language", "config.UserInterface.Common", "Language", false},
        {"config.UserInterface.Common.", "config.UserInterface.Common", "", false},
        {".Language", "", "Language", false},
        {"Language", "", "", true},
        {"", "", "", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        m_log.take();
        MenuScreen screen;
        // A valid address is set first, so that the rows with an empty result prove that the old
        // parts are cleared.
        screen.setDataFromConfig("stale.value");
        screen.setDataFromConfig(r.text);
        EXPECT_EQ(r.node, screen.configNode());
        EXPECT_EQ(r.param, screen.configParam());
        EXPECT_EQ(r.logged, m_log.take().find("names no node") != std::string::npos);
    }

    InfoEnumCfgObj info;
    info.addConfigItem(0, "loc.IP", "config.Network.IP");
    // The filter is passed before the table, and both are strings, so swapping them would still
    // compile.
    info.addTableItem(1, "loc.Mode", "State", "Id = 1", "WiFiConnection", "", "");
    const std::vector<InfoButtonConfig> copy = info.items();
    EXPECT_EQ("config.Network", copy[0].configNode()) << "an item keeps its address when copied";
    EXPECT_EQ("Id = 1", copy[1].dataFilter());
}

// The later item replaces the value and the position, so neither is kept from the first.
TEST_F(UiMenuVocabularyTest, RadioItemsOfOneName)
{
    RadioButtonScreenConfig radio;
    radio.addItem("a", RadioItem(0, "first", nullptr));
    radio.addItem("a", RadioItem(1, "second", nullptr));
    ASSERT_EQ(1u, radio.items().size());
    EXPECT_EQ("second", radio.items().at("a").value());
    EXPECT_EQ(1, radio.items().at("a").position());
}

TEST_F(UiMenuVocabularyTest, DumpsNameTheirFields)
{
    auto node = std::make_shared<TreeNode>("Menu.Settings", 3);
    node->setChildren({"Menu.Settings.Display", "Menu.Settings.Audio"});
    MenuScreen screen(node);
    screen.setType(kScreenList);
    m_log.take();
    screen.dump();
    const std::string log = m_log.take();
    // The label line is searched with its newline, which makes sure that a null label prints as
    // nothing. The row in the first text is the 3 given to the node.
    for (const char *line : {"Name: Menu.Settings; Row: 3", "Childs: 2", "Child name: Menu.Settings.Audio", "Label: \n",
                             "Type: list"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << " in " << log;
    // A node built from a name alone has row -1 and no children, so the dump gives the count 0 and
    // no child lines.
    TreeNode leaf("Leaf");
    leaf.dump();
    const std::string leafLog = m_log.take();
    EXPECT_NE(std::string::npos, leafLog.find("Name: Leaf; Row: -1"));
    EXPECT_NE(std::string::npos, leafLog.find("Childs: 0"));
    EXPECT_EQ(std::string::npos, leafLog.find("Child name"));
}

}  // namespace
