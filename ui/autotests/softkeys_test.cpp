// The soft-key bar: built from every screen of the shipped menu description and from a
// small fixture of its own; placing keys by name, the defaults, presses and a language
// switch. Offscreen, in this process.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "KeyTestSupport.h"
#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/LogCapture.h"

using namespace phone_test;

namespace {

// Builds a soft-key bar from button configs held by name plus a map from position to default name,
// then moves, presses and relabels its keys. Positions 0 to 3 stand for F1 to F4, and a key can be
// looked up by position or by name. Expectations come from key names, hidden flags and signals,
// and from log lines, which each take() drains so that the next check sees only later output.
// Labels are pointers into the process-wide Localization, so texts must be loaded before the
// configs and the configs filled before the bar.
const std::string *loc(const char *key)
{
    return Localization::instance().value(key);
}

// Members are destroyed in reverse order, so the bar, declared last, goes before the configs whose
// addresses it was given. The log capture comes first and therefore already records while SetUp()
// builds the bar.
class UiSoftkeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ui_test::logEveryLevel();
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
        add(m_back, MenuConfig::kButtonBack, "buttonBack", loc("loc.Back"));
        add(m_erase, MenuConfig::kButtonEraseSymbol, "buttonEraseSymbol", loc("loc.Erase"));
        add(m_layout, MenuConfig::kButtonChangeKeyboardLayout, "buttonChangeKeyboard", nullptr);
        m_function.setKey(MenuConfig::kKeyF4);
        add(m_function, MenuConfig::kButtonFunction, "buttonF4", nullptr);
        // The defaults cover three cases: F1 and F4 name registered buttons, F2 names one absent
        // from the map, and F3 is not mentioned. The erase and layout buttons are registered but
        // have no default position.
        m_bar.reset(new SoftkeyWidget(m_buttons,
                                      {{MenuConfig::kKeyF1, "buttonBack"},
                                       {MenuConfig::kKeyF2, "buttonMissing"},
                                       {MenuConfig::kKeyF4, "buttonF4"}},
                                      nullptr));
    }
    // Localization outlives the fixture and one test leaves the Russian texts loaded, so English
    // is put back for whatever runs next in this process.
    void TearDown() override { Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml")); }

    // Stores the address of the config, not a copy, so the config must live as long as the map. A
    // null label means the button has no text of its own.
    void add(MenuConfig::ButtonConfig &config, int type, const char *name, const std::string *label)
    {
        config.setType(type);
        config.setName(name);
        config.setLabel(label);
        m_buttons[name] = &config;
    }
    // Dereferences the key unchecked: the position must be 0 to 3, since softkey() returns null
    // outside that range.
    std::string nameAt(int position) { return m_bar->softkey(position)->name().toStdString(); }

    LogCapture m_log{"ui-softkeys.log"};
    MenuConfig::ButtonConfig m_back, m_erase;
    MenuConfig::KeyBoardLayoutBtnCfg m_layout;
    MenuConfig::FunctionButton m_function;
    std::map<std::string, const MenuConfig::ButtonConfig *> m_buttons;
    std::unique_ptr<SoftkeyWidget> m_bar;
};

// Every bar of the shipped description resolves its defaults, and each default sits where
// "defaultState" puts it.
TEST_F(UiSoftkeysTest, ShippedScreensBuildTheirBars)
{
    MenuParser parser;
    parser.parse(rootPath("/etc/quillon/menu-config.yaml"));
    MenuConfig::RootScreen *root = parser.rootScreen();
    ASSERT_NE(nullptr, root);
    int bars = 0;
    for (const MenuConfig::ScreenMap *screens : {&root->screens(), &root->freeScreens()}) {
        for (const auto &entry : *screens) {
            // Entries of another type have no bar to build; they are skipped and not counted in
            // bars.
            auto *config = dynamic_cast<const MenuConfig::ScreenConfig *>(entry.second);
            if (!config)
                continue;
            SCOPED_TRACE(entry.first);
            // Drops earlier output so that the check after the loop concerns this bar alone.
            m_log.take();
            SoftkeyWidget bar(config->buttons(), config->defaultState(), nullptr);
            bars++;
            EXPECT_TRUE(bar.isHidden());
            // The empty keys are not part of softkeys(): the list is as long as the button map,
            // however many positions are unfilled.
            EXPECT_EQ(config->buttons().size(), size_t(bar.softkeys().size()));
            for (int position = 0; position < 4; ++position) {
                auto named = config->defaultState().find(position);
                Softkey *key = bar.softkey(position);
                ASSERT_NE(nullptr, key);
                // isHidden() reads the key's own flag, so it can be false although the parent bar
                // has not been shown; isVisible() would be false here.
                EXPECT_FALSE(key->isHidden());
                // A default naming a button its screen lacks would show "empty" and fail here
                // against the configured name.
                EXPECT_EQ(named == config->defaultState().end() ? "empty" : named->second, key->name().toStdString());
                if (key->buttonConfig() && key->buttonConfig()->label()) {
                    EXPECT_EQ(*key->buttonConfig()->label(), key->QPushButton::text().toStdString());
                }
            }
            EXPECT_EQ(std::string::npos, m_log.take().find("Softkey is nullptr!!!"));
        }
    }
    // Without a lower bound the loop would pass even if parsing produced no screens or the casts
    // all failed.
    EXPECT_GT(bars, 100);

    auto *dial = dynamic_cast<const MenuConfig::ScreenConfig *>(root->find("DialNumber"));
    ASSERT_NE(nullptr, dial);
    // The loop takes its expectations from the parsed configuration; this screen is checked
    // against fixed names, so a misread default also shows up.
    SoftkeyWidget bar(dial->buttons(), dial->defaultState(), nullptr);
    EXPECT_EQ("buttonBack", bar.softkey(0)->name().toStdString());
    EXPECT_EQ("empty", bar.softkey(1)->name().toStdString());
    EXPECT_EQ("buttonMakeCall", bar.softkey(3)->name().toStdString());
    EXPECT_EQ(nullptr, bar.softkey(4));
    EXPECT_EQ(nullptr, bar.softkey(-1));
}

TEST_F(UiSoftkeysTest, DefaultsAndMissingButtons)
{
    const std::string log = m_log.take();
    // The log still holds the bar's construction in SetUp(). Only F2's missing button is reported;
    // the unmentioned F3 gets its empty key silently.
    EXPECT_EQ(1u, countOf(log, "Softkey is nullptr!!!")) << log;
    EXPECT_EQ("buttonBack", nameAt(0));
    EXPECT_EQ("empty", nameAt(1)) << "a named button without a key shows the empty key";
    EXPECT_EQ("empty", nameAt(2)) << "an unnamed position shows the empty key";
    EXPECT_EQ("buttonF4", nameAt(3));
    EXPECT_NE(m_bar->softkey(1), m_bar->softkey(2)) << "one empty key per position";
    EXPECT_EQ("Back", m_bar->softkey(0)->QPushButton::text().toStdString());
    EXPECT_EQ("menuSoftBtn", m_bar->softkey(3)->objectName().toStdString());
    EXPECT_TRUE(m_bar->softkey("buttonEraseSymbol")->isHidden()) << "keys off the bar stay hidden";
    EXPECT_NE(nullptr, dynamic_cast<KeyboardLayoutSoftkey *>(m_bar->softkey("buttonChangeKeyboard")));
    EXPECT_EQ(MenuConfig::kKeyF4, m_bar->softkey("buttonF4")->key());
}

TEST_F(UiSoftkeysTest, PlacingKeysByNameAndBack)
{
    Softkey *erase = m_bar->softkey("buttonEraseSymbol");
    m_log.take();
    EXPECT_EQ(nullptr, m_bar->softkey("x"));
    EXPECT_TRUE(m_log.take().find("Softkey=x not found") != std::string::npos);

    m_bar->setSoftkey(1, "buttonEraseSymbol");
    EXPECT_EQ(erase, m_bar->softkey(1));
    EXPECT_FALSE(erase->isHidden());
    EXPECT_EQ(1u, countOf(m_log.take(), "Softkey set: F2 - buttonEraseSymbol"));

    // Repeats the placement just made, so no second "Softkey set" line may appear.
    m_bar->placeSoftkey(1, erase);
    EXPECT_EQ(0u, countOf(m_log.take(), "Softkey set")) << "the key already there is only shown";

    Softkey *back = m_bar->softkey(0);
    m_bar->setSoftkey(0, "nothing");
    EXPECT_EQ("empty", nameAt(0));
    EXPECT_TRUE(back->isHidden());
    // A null pointer is refused and the position keeps its key, whereas the unknown name above
    // replaced the key with the empty one.
    m_bar->placeSoftkey(2, nullptr);
    EXPECT_EQ(1u, countOf(m_log.take(), "Failed to set softkey!!!"));
    EXPECT_FALSE(m_bar->softkey(2)->isHidden()) << "the old key stays and is shown";

    // In this list null means the empty key, unlike in placeSoftkey(). The bar goes from empty,
    // erase, empty, F4 to empty, back, erase, empty, so erase moves from position 1 to 2 in the
    // same call.
    m_bar->setSoftkeys({nullptr, back, erase, nullptr});
    EXPECT_EQ("empty", nameAt(0));
    EXPECT_EQ("buttonBack", nameAt(1));
    EXPECT_EQ("buttonEraseSymbol", nameAt(2));
    EXPECT_EQ("empty", nameAt(3));

    // A key moved from one position to another leaves the empty key behind it.
    m_bar->placeSoftkey(3, back);
    EXPECT_EQ("empty", nameAt(1));
    EXPECT_EQ("buttonBack", nameAt(3));

    m_bar->setDefaultSoftkeys();
    EXPECT_EQ("buttonBack", nameAt(0));
    EXPECT_EQ("empty", nameAt(1));
    EXPECT_EQ("empty", nameAt(2));
    EXPECT_EQ("buttonF4", nameAt(3));
    EXPECT_TRUE(erase->isHidden());
    EXPECT_EQ(0u, countOf(m_log.take(), "Container sizes do not match!!!"));
}

TEST_F(UiSoftkeysTest, PressesEmitActionExceptOnFunctionKeys)
{
    std::vector<QSignalSpy *> spies;
    // QSignalSpy cannot be copied, so the vector holds pointers, deleted in the summing loop
    // below.
    for (Softkey *key : m_bar->softkeys())
        spies.push_back(new QSignalSpy(key, &Softkey::action));
    QSignalSpy back(m_bar->softkey(0), &Softkey::action);

    m_bar->keyPressed(Qt::Key_F1);
    ASSERT_EQ(1, back.count());
    EXPECT_EQ(m_bar->softkey(0), back.at(0).at(0).value<Softkey *>());

    QSignalSpy empty(m_bar->softkey(2), &Softkey::action);
    m_bar->keyPressed(Qt::Key_F3);
    EXPECT_EQ(1, empty.count()) << "the empty key reports itself; no screen listens to it";

    // The function key has no label without a configured command: nothing runs.
    EXPECT_TRUE(m_bar->softkey(3)->text().isEmpty());
    m_bar->keyPressed(Qt::Key_F4);
    // F5 and the code just below F1 lie on either side of the bar's four keys and must not reach
    // one.
    m_bar->keyPressed(Qt::Key_F5);
    m_bar->keyPressed(Qt::Key_F1 - 1);
    // The sum covers registered keys only: F1 gives 1 and F4 gives 0. F3's signal came from an
    // empty key, which softkeys() leaves out, so it is not added.
    int actions = 0;
    for (QSignalSpy *spy : spies) {
        actions += spy->count();
        delete spy;
    }
    EXPECT_EQ(1, actions) << "only F1's key emitted";
}

TEST_F(UiSoftkeysTest, FunctionKeyRunsItsCommand)
{
    // A bar whose function key has a command: a press runs it and emits nothing.
    ui_test::RecordingCommand::registerAll();
    Softkey *key = m_bar->softkey(3);
    RConfiguration::instance().setValue("config.UserInterface.Buttons.F4", "Function", "DND");
    RConfiguration::instance().setValue("config.UserInterface.Buttons.F4", "Params", "");
    // The key was built before these values were set, so it has to read its configuration again;
    // the recording commands must be registered by then.
    key->loadConfig();
    ASSERT_EQ(1u, ui_test::RecordingCommand::records().size());
    const ui_test::RecordingCommand::Record &command = ui_test::RecordingCommand::records()[0];
    EXPECT_EQ("Key", key->QPushButton::text().toStdString()) << "the command's text is shown";
    QSignalSpy action(key, &Softkey::action);
    m_bar->keyPressed(Qt::Key_F4);
    EXPECT_EQ(1, command.pressed);
    EXPECT_EQ(0, action.count());
    m_bar->updateLanguage();
    EXPECT_EQ(1, command.languages) << "the language switch reaches the commands";
    m_bar.reset();
    EXPECT_EQ(1, command.removed);
    // The removal is counted at once, but the command object may end later, so the event loop runs
    // for up to a second. The record is still read after the bar is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !command.alive; }, 1000)) << "the bar's end gives the command back";
    ui_test::RecordingCommand::unregisterAll();
}

TEST_F(UiSoftkeysTest, LanguageSwitchRelabelsAllButTheLayoutKey)
{
    Softkey *layout = m_bar->softkey("buttonChangeKeyboard");
    layout->changeKeyboardLayout("Abc");
    m_bar->softkey(0)->changeKeyboardLayout("Abc");
    // Softkey has its own text(), the kept label; the qualified call reads the caption on the
    // button. The two differ for the layout key below.
    EXPECT_EQ("Back", m_bar->softkey(0)->QPushButton::text().toStdString()) << "a plain key ignores the layout";
    EXPECT_EQ("Abc", layout->QPushButton::text().toStdString());

    Localization::instance().reload(rootPath("/etc/quillon/loc_ru.yaml"));
    // The configs are not given new labels: the pointers taken in SetUp() must lead to the
    // reloaded texts.
    m_bar->updateLanguage();
    EXPECT_EQ(*loc("loc.Back"), m_bar->softkey(0)->QPushButton::text().toStdString());
    EXPECT_EQ(*loc("loc.Erase"), m_bar->softkey("buttonEraseSymbol")->QPushButton::text().toStdString());
    // If the Russian file failed to replace the texts, the comparisons above would still match in
    // English; this rules that out.
    EXPECT_NE("Back", *loc("loc.Back"));
    EXPECT_EQ("Abc", layout->QPushButton::text().toStdString());
    EXPECT_TRUE(layout->text().isEmpty()) << "the layout name is not the key's label";

    // A copy of a text does not replace the kept pointer.
    Softkey *back = m_bar->softkey(0);
    back->setText(std::string("Temporary"));
    EXPECT_EQ("Temporary", back->text().toStdString());
    // Goes back to the label pointer, so "Temporary" gives way to the current Russian text.
    back->updateLanguage();
    EXPECT_EQ(*loc("loc.Back"), back->text().toStdString());
}

}  // namespace
