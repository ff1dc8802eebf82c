// The generic screens over a small menu description, with the real broker and sim-configd:
// the menu screen's rows, the check box and the chooser, the error box, the questions, the
// input screen and the information screen. Writes are checked in the daemon's tree.
#include <gtest/gtest.h>

#include <phone/cloak.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <sys/sysinfo.h>

#include "UiCalls.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "history/Clock.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CheckBox.h"
#include "menumanager/customwidgets/ChooseWidget.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/InfoLabel.h"
#include "menumanager/customwidgets/InputTextWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/CommandQuestionScreen.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/InfoEnumScreen.h"
#include "menumanager/screens/InputScreen.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/QuestionScreen.h"
#include "menumanager/screens/UpgradeScreen.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace ui_test;
using phone_test::countOf;
using phone_test::readFile;
using phone_test::rootPath;

namespace {

// Used for the tree's Trace Mode line and for m_log, which must name the same file for the log
// checks to find anything.
const char kLogFile[] = "ui-settings-screens.log";

// The order under Settings fixes the row numbers the tests use: Box 0, Theme 1, Info 2, Name 3,
// Sub 4. Voice and Missing give no row, Missing because no screen describes it. Screens outside
// the tree, such as Empty, Password or Run, are opened by name. The labels loc.NoSuchText and
// loc.Nowhere have no text on purpose, to show what stands in for one. Few has one value per
// chooser, so its saved values are known whatever was stored before.
const char kMenu[] = R"(screensTree:
  Settings:
    ::Box:
    ::Theme:
    ::Info:
    ::Voice:
    ::Name:
    ::Sub:
    ::Missing:
  Few:
    ::A:
    ::B:
  History:
  Services:
    ::CFU:
    ::CFUNumber:
buttons:
  buttonBack:
    type: back
    label: loc.Back
  buttonOk:
    type: ok
    label: loc.Ok
  buttonSave:
    type: save
    label: loc.Save
  buttonEraseSymbol:
    type: eraseSymbol
    label: loc.Erase
  buttonChangeKeyboard:
    type: changeKeyboardLayout
    label: 
    ru: "ru,en,123"
    en: "en,123"
  buttonMenu:
    type: _goto
    label: loc.Menu
    screen: Settings
screens:
  Settings:
    head:
      label: loc.Settings
    body:
      typeScreen: list
    bottom:
      buttons: [buttonBack, buttonOk, buttonSave]
      defaultState:
        F1: buttonBack
        F4: buttonOk
  Settings.Box:
    head:
      label: loc.KeepMute
    body:
      typeScreen: checkBox
      dataFromConfig: config.UserInterface.Common.KeepMute
  Settings.Theme:
    head:
      label: loc.Theme
    body:
      typeScreen: ChooseWidget
      dataFromConfig: config.UserInterface.Common.Theme
      buttons:
        dark:
          label: loc.Dark
          value: Dark
        light:
          label: loc.Light
          value: Light
        plain:
          label: loc.NoSuchText
          value: Plain
  Settings.Info:
    head:
      label: loc.Model
    body:
      typeScreen: info
  Settings.Voice:
    head:
      label: loc.VoiceMail
    body:
      typeScreen: VoiceMailInfo
  Settings.Name:
    head:
      label: loc.Name
    body:
      typeScreen: inputText
      dataFromConfig: config.VoIP.Accounts.Account1.Common.Name
      regexp: 
    bottom:
      buttons: [buttonBack, buttonChangeKeyboard, buttonSave, buttonEraseSymbol]
      defaultState:
        F1: buttonBack
        F3: buttonChangeKeyboard
        F4: buttonSave
  Settings.Sub:
    head:
      label: loc.System
    body:
      typeScreen: list
  Few:
    head:
      label: loc.Menu
    body:
      typeScreen: list
  Few.A:
    head:
      label: loc.Theme
    body:
      typeScreen: ChooseWidget
      dataFromConfig: config.UserInterface.Common.Theme
      buttons:
        dark:
          label: loc.Dark
          value: Dark
  Few.B:
    head:
      label: loc.Language
    body:
      typeScreen: ChooseWidget
      dataFromConfig: config.UserInterface.Common.Language
      buttons:
        en:
          label: loc.English
          value: EN
  History:
    head:
      label: loc.History
    body:
      typeScreen: list
  Services:
    head:
      label: loc.Services
    body:
      typeScreen: list
    bottom:
      buttons: [buttonBack, buttonSave]
      defaultState:
        F1: buttonBack
        F4: buttonSave
  Services.CFU:
    head:
      label: loc.CFU
    body:
      typeScreen: checkBox
      dataFromConfig: config.VoIP.Accounts.Account1.SupplementaryServices.CFU.Enable
  Services.CFUNumber:
    head:
      label: loc.CFUNumber
    body:
      typeScreen: inputNumber
      dataFromConfig: config.VoIP.Accounts.Account1.SupplementaryServices.CFU.Number
      regexp: '[0-9*#+]*'
    bottom:
      buttons: [buttonBack, buttonSave, buttonEraseSymbol]
      defaultState:
        F1: buttonBack
        F4: buttonSave
  Empty:
    head:
      label: loc.Theme
    body:
      typeScreen: ChooseWidget
      dataFromConfig: config.UserInterface.Common.Theme
      buttons: {}
  Password:
    head:
      label: loc.AuthPassword
    body:
      typeScreen: inputPassword
      dataFromConfig: config.VoIP.Accounts.Account1.SIP.Common.AuthPassword
      regexp: 
    bottom:
      buttons: [buttonBack, buttonChangeKeyboard, buttonSave, buttonEraseSymbol]
      defaultState:
        F1: buttonBack
        F4: buttonSave
  Date:
    head:
      label: loc.Date
    body:
      typeScreen: inputDate
      dataFromConfig: 
      regexp: 
    bottom:
      buttons: [buttonBack, buttonSave, buttonEraseSymbol]
      defaultState:
        F1: buttonBack
        F4: buttonSave
  Ask:
    head:
      label: loc.Reboot
    body:
      typeScreen: question
      question: loc.RebootQuestion
  Run:
    head:
      label: loc.Reboot
    body:
      typeScreen: commandQuestion
      question: loc.RebootQuestion
      command: stand-in  first   second
  Sneaky:
    head:
      label: loc.Reboot
    body:
      typeScreen: commandQuestion
      question: loc.RebootQuestion
      command: stand-in a;touch $(id) >out
  Reset:
    head:
      label: loc.Reboot
    body:
      typeScreen: commandQuestion
      question: loc.RebootQuestion
      command: /usr/bin/reset_config.sh
  Status:
    head:
      label: loc.AccountStatus
    body:
      typeScreen: infoEnum
      buttons:
        pair:
          label: loc.Name,loc.Number
          dataSource: config
          dataFromConfig: config.UserInterface.Probe.Pair
        state:
          label: loc.RegState
          dataSource: table localized
          dataColumn: registration
          dataTable: Accounts
          dataFilter: account_id=2
          valueOpts: done,off
          valueLocale: loc.Registered,loc.NotRegistered
        expires:
          label: loc.RegExpires
          dataSource: table
          dataColumn: Expires
          dataTable: Accounts
          dataFilter: null
        missing:
          label: loc.Nowhere
          dataSource: config
          dataFromConfig: config.UserInterface.Probe.Missing
  ErrorMessage:
    head:
      label: loc.Error
    body:
      typeScreen: errorMessage
  UpgradeFW:
    head:
      label: loc.UpgradeFW
    body:
      typeScreen: upgradeFW
      text: loc.UpgradeInProgress
root:
  typeScreen: root
  icons:
    account:
      file: /var/images/account.svg
      position:
        x: 16
        y: 8
  bottom:
    buttons: [buttonMenu]
    defaultState:
      F1: buttonMenu
)";

// An information screen whose derived kind names a default filter.
class FilteredInfoScreen : public InfoEnumScreen {
public:
    FilteredInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window, const QString &filter)
        : InfoEnumScreen(config, window)
    {
        // Set before the screen is shown, so the rows are filled with it from the start. In the
        // Status screen it serves the row whose dataFilter is null.
        m_defaultFilter = filter;
    }
};

class UiSettingsScreensTest : public ::testing::Test {
protected:
    // The daemon and its tree live for the whole suite, so values written by one test are still
    // there in the next. Tests therefore set the parameters they depend on first.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\nconfig.UserInterface.Probe Pair alpha,beta\n"
                                      "config.UserInterface.Common Language EN\n"));
    }
    // Each test gets a freshly parsed menu and a new window over its root screen, while the
    // processes behind them keep running.
    void SetUp() override
    {
        clearCalls();
        Audio::getInstance().resetForTest();
        const std::string path = rootPath("/tmp/settings-menu.yaml");
        phone_test::writeFile(path, kMenu);
        m_parser.reset(new MenuParser);
        m_parser->parse(path);
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        UiSettings::setWindow(m_window.get());
        // The menu's account parameters all name Account1, so the current account is made the same
        // one.
        AccountManager::instance().setCurrentAccountForTest(1);
        // Taking the log also empties it, so the counts in a test leave out what the setup logged.
        m_log.take();
    }
    // The screens are built over the parser's config objects, so the window and the deferred
    // deletions go first and the objects last.
    void TearDown() override
    {
        m_window.reset();
        flushDeletes();
        m_parser->deleteScreens();
    }

    // The screen of that name made by the factory and shown on the stack.
    template <typename T>
    T *open(const std::string &name)
    {
        // Null means that the factory made another kind of screen than T. It is on the stack all
        // the same, which is why callers check the pointer before use.
        BaseScreen *screen = ScreenFactory::instance().create(name);
        ScreenStack::instance().showScreen(screen, nullptr);
        return dynamic_cast<T *>(screen);
    }
    // The daemon's tree holds the line "node param value" (an empty value ends the line
    // after the parameter).
    static bool stored(std::string line)
    {
        // An empty value leaves no blank after the parameter in the tree, so "Name " is looked up
        // as "Name".
        if (!line.empty() && line.back() == ' ')
            line.pop_back();
        // The line feeds on both sides make it a match of the whole line: "Number 20" is not found
        // in "Number 200". The wait covers the way from the window to the daemon's file.
        return phone_test::waitFor(
            [&] { return readFile(ConfigDaemon::treeFile()).find("\n" + line + "\n") != std::string::npos; }, 5000);
    }
    // The value of a parameter in the daemon's tree.
    static std::string treeValue(const std::string &node, const std::string &param)
    {
        // Does not wait, so callers first make sure that the write has arrived. A missing
        // parameter and an empty value both give an empty string, since the searched text ends in
        // a blank that a line without a value lacks.
        const std::string tree = readFile(ConfigDaemon::treeFile());
        const std::string head = "\n" + node + " " + param + " ";
        const size_t at = tree.rfind(head);
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + head.size();
        return tree.substr(start, tree.find('\n', start) - start);
    }
    // Returns void because ASSERT_TRUE needs it. A failure here marks the test as failed but
    // leaves only this function, so the test itself runs on.
    static void set(const char *node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node, param, value}})) << node << " " << param;
    }
    std::string top() const
    {
        // An empty stack gives an empty name, so comparisons fail with a readable message instead
        // of a crash.
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }
    // A key as the display delivers it: to the widget that grabbed the keyboard, else the window.
    void key(int code, const QString &text = QString())
    {
        QWidget *target = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : m_window.get();
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &event);
        // A key may close a screen, and closed screens are deleted later through the event loop.
        // Doing it here means that the next check sees the final state.
        flushDeletes();
    }

    phone_test::LogCapture m_log{kLogFile};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

TEST_F(UiSettingsScreensTest, MenuRowsFollowTheChildTypes)
{
    auto *menu = open<MenuState>("Settings");
    ASSERT_NE(nullptr, menu);
    Fields *fields = menu->fields();
    // Seven children are listed and two of them give no row, which leaves five.
    ASSERT_EQ(5, fields->count()) << "no row for the voice-mail entry nor for the missing child";
    EXPECT_NE(nullptr, qobject_cast<CustomWidgets::CheckBox *>(fields->field(0)));
    EXPECT_NE(nullptr, qobject_cast<ChooseWidget *>(fields->field(1)));
    EXPECT_NE(nullptr, qobject_cast<CustomWidgets::InfoLabel *>(fields->field(2)));
    // Row 3 is the name input and row 4 the sub-menu; the arrow tells whether Right opens the row.
    ASSERT_NE(nullptr, fields->fieldButton(3));
    EXPECT_FALSE(fields->fieldButton(3)->hasArrow()) << "an input screen opens on OK only";
    EXPECT_TRUE(fields->fieldButton(4)->hasArrow()) << "a sub-menu";
    EXPECT_EQ(1u, countOf(m_log.all(), "Config Object 'Settings.Missing' Not Found"));

    // Right on a row without arrow does nothing; OK opens it.
    fields->selectField(3);
    menu->moveRight();
    EXPECT_EQ("Settings", top());
    menu->actionOk();
    EXPECT_EQ("Settings.Name", top());
    ScreenStack::instance().top()->actionBack();
    EXPECT_EQ("Settings", top());
    EXPECT_EQ(3, fields->currentIndex()) << "the row stays selected on return";
    fields->selectField(4);
    menu->moveRight();
    EXPECT_EQ("Settings.Sub", top());

    // Back hands the screen below a "returned from" message naming the screen left.
    class Below : public BaseScreen {
    public:
        void show(ScreenMsg *m) override
        {
            // The type and text are copied out before the message goes on to the base class, so
            // the check does not depend on how long the message lives.
            if (m)
                got = {m->getType(), m->getText().toStdString()};
            BaseScreen::show(m);
        }
        QString getName() const override { return "Below"; }
        // The starting -1 stands for no message, so a Back that hands on nothing fails the
        // comparison below.
        std::pair<int, std::string> got{-1, ""};
    };
    auto *below = new Below;
    ScreenStack::instance().showScreen(below, nullptr);
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("History"), nullptr);
    ScreenStack::instance().top()->actionBack();
    EXPECT_EQ(std::make_pair(int(ScreenMsg::returnedFromChild), std::string("History")), below->got);
}

TEST_F(UiSettingsScreensTest, DigitsPickTheFirstNineRows)
{
    auto *few = open<MenuState>("Few");
    ASSERT_EQ(2, few->fields()->count());
    // Digits count from 1 and rows from 0, so '3' asks for row 2, which a list of two rows does
    // not have.
    few->pressDigit('3');
    EXPECT_EQ(0, few->fields()->currentIndex()) << "no third row";
    auto *menu = open<MenuState>("Settings");
    set("config.UserInterface.Common", "KeepMute", "false");
    // '5' is row 4, the sub-menu, which opens as if OK had been pressed on it.
    menu->pressDigit('5');
    EXPECT_EQ("Settings.Sub", top());
    ScreenStack::instance().top()->actionBack();
    // KeepMute was set to false above, so toggling row 0 has to write true.
    menu->pressDigit('1');
    EXPECT_TRUE(stored("config.UserInterface.Common KeepMute true")) << "the check box toggles";
    // Neither '0' nor '#' stands for a row, so the menu must stay on top.
    menu->pressDigit('0');
    menu->pressDigit('#');
    EXPECT_EQ("Settings", top());
}

TEST_F(UiSettingsScreensTest, CheckBoxWritesEachClickAndShowsOnlyTrueAsChecked)
{
    // A child widget gets its show event only inside a visible window, and the hide and show pairs
    // below depend on that event.
    m_window->show();
    auto *menu = open<MenuState>("Settings");
    auto *box = qobject_cast<CustomWidgets::CheckBox *>(menu->fields()->field(0));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(*Localization::instance().value("loc.KeepMute"),
              box->findChild<QPushButton *>("checkBoxLabel")->text().toStdString());
    set("config.UserInterface.Common", "KeepMute", "false");
    // The box takes over the stored value when it is shown, so it is hidden and shown again after
    // a value was set from outside.
    box->hide();
    box->show();
    ASSERT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(stored("config.UserInterface.Common KeepMute true"));
    box->click();
    EXPECT_TRUE(stored("config.UserInterface.Common KeepMute false"));
    // Only the exact lower-case word counts as on: "TRUE" and "1" leave the box unchecked.
    for (const char *value : {"TRUE", "1", "true"}) {
        set("config.UserInterface.Common", "KeepMute", value);
        box->hide();
        box->show();
        EXPECT_EQ(std::string(value) == "true", box->isChecked()) << value;
    }
}

// A forward is never stored as on without a number: ticked with none, or its number erased
// while it is on, the error screen says why and nothing is written.
TEST_F(UiSettingsScreensTest, AForwardIsNotSwitchedOnWithoutANumber)
{
    const char *cfu = "config.VoIP.Accounts.Account1.SupplementaryServices.CFU";
    // The program's copy, which the rule reads, follows the daemon's notice.
    auto holds = [](const char *node, const char *param, const std::string &value) {
        // Waits for the program's copy, while stored() waits for the daemon's tree. The tree
        // changes first, so a test that looked only there could act on an old copy. A missing
        // parameter equals no value, not even the empty one.
        return QTest::qWaitFor([&] { return RConfiguration::optionalString(node, param) == value; }, 5000);
    };
    set(cfu, "Enable", "false");
    set(cfu, "Number", "");
    m_window->show();
    auto *menu = open<MenuState>("Services");
    auto *box = qobject_cast<CustomWidgets::CheckBox *>(menu->fields()->field(0));
    ASSERT_NE(nullptr, box);
    // Enable is false and Number empty here, so this click asks for exactly what the rule refuses.
    box->click();
    ASSERT_EQ("ErrorScreen", top());
    // The cast is unchecked because the assertion on the screen's name has just settled the type.
    auto *error = static_cast<ErrorScreen *>(ScreenStack::instance().top());
    EXPECT_EQ("A forward needs a number", error->text().toStdString());
    EXPECT_FALSE(box->isChecked());
    EXPECT_NE(std::string::npos, m_log.all().find("a forward without a number is not switched on")) << m_log.all();
    error->actionBack();
    EXPECT_EQ("Services", top());

    // A number first: its write follows the refused one's road, which therefore wrote nothing.
    auto *input = open<InputScreen>("Services.CFUNumber");
    ASSERT_NE(nullptr, input);
    for (char d : {'2', '0', '0'})
        input->pressDigit(d);
    input->actionSave();
    ASSERT_TRUE(stored(std::string(cfu) + " Number 200"));
    EXPECT_EQ("false", treeValue(cfu, "Enable"));
    // The rule looks at the program's copy of the number. Clicking before "200" has arrived there
    // would be refused like the first click.
    ASSERT_TRUE(holds(cfu, "Number", "200"));
    box->click();
    EXPECT_TRUE(stored(std::string(cfu) + " Enable true"));
    // The input screen refuses an empty number only while the forward is known to be on, so the
    // copy must say so before the number is erased.
    ASSERT_TRUE(holds(cfu, "Enable", "true"));

    // Erased while the forward is on: refused, the screen keeps its text under the error.
    input = open<InputScreen>("Services.CFUNumber");
    // Three steps back remove the three digits of "200".
    for (int i = 0; i < 3; ++i)
        input->actionBackspace();
    input->actionSave();
    ASSERT_EQ("ErrorScreen", top());
    static_cast<ErrorScreen *>(ScreenStack::instance().top())->actionBack();
    EXPECT_EQ("Services.CFUNumber", top());
    // Leaving without saving keeps "200" stored. The menu stayed on the stack underneath, so its
    // check box can still be clicked.
    input->actionBack();
    box->click();
    EXPECT_TRUE(stored(std::string(cfu) + " Enable false"));
    // Once the program's copy says that the forward is off, the same empty save that was refused
    // above goes through.
    ASSERT_TRUE(holds(cfu, "Enable", "false"));
    input = open<InputScreen>("Services.CFUNumber");
    for (int i = 0; i < 3; ++i)
        input->actionBackspace();
    input->actionSave();
    EXPECT_TRUE(stored(std::string(cfu) + " Number ")) << "off, the number may go";
}

TEST_F(UiSettingsScreensTest, ChooserStepsWrapsAndSavesOnlyWhenAsked)
{
    set("config.UserInterface.Common", "Theme", "Light");
    m_window->show();
    auto *menu = open<MenuState>("Settings");
    auto *chooser = qobject_cast<ChooseWidget *>(menu->fields()->field(1));
    ASSERT_NE(nullptr, chooser);
    // Items count from 0 in the order of the description: Dark 0, Light 1, Plain 2. The stored
    // Light therefore selects 1.
    EXPECT_EQ(1, chooser->currentIndex());
    EXPECT_EQ("Light", chooser->valueText().toStdString());
    QSignalSpy changes(chooser, &ChooseWidget::valueChanged);
    const struct {
        int key;
        int index;
        const char *text;
    } steps[] = {{Qt::Key_Right, 2, "Plain"}, {Qt::Key_Right, 0, "Dark"}, {Qt::Key_Left, 2, "Plain"}};
    // Starting at 1, Right goes to 2, Right again wraps to 0, and Left wraps back to 2. Both ends
    // of the list are crossed once.
    for (const auto &s : steps) {
        QKeyEvent event(QEvent::KeyPress, s.key, Qt::NoModifier);
        QCoreApplication::sendEvent(chooser, &event);
        EXPECT_EQ(s.index, chooser->currentIndex());
        EXPECT_EQ(s.text, chooser->valueText().toStdString()) << "an item without label shows its value";
    }
    // One signal for each of the three steps, the two that wrap included.
    EXPECT_EQ(3, changes.count());
    EXPECT_TRUE(readFile(ConfigDaemon::treeFile()).find("Theme Plain") == std::string::npos) << "stepping writes nothing";

    // F4 saves the rows of the screen in one event.
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    // The key goes to the chooser, not to the screen, so this also shows that a focused row passes
    // the save on.
    QCoreApplication::sendEvent(chooser, &f4);
    EXPECT_TRUE(stored("config.UserInterface.Common Theme Plain"));

    // A stored value that is none of the values selects the first. Awaited: the notice of the
    // F4 save may still be on its way, and the write's probe can take that one for its own.
    set("config.UserInterface.Common", "Theme", "Purple");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Handles what has arrived before each look at the index, so the wait ends as soon as
            // the chooser has followed the change.
            UiSettings::pump();
            return chooser->currentIndex() == 0;
        },
        5000))
        << chooser->currentIndex();
    set("config.UserInterface.Common", "Theme", "Light");
}

TEST_F(UiSettingsScreensTest, ChooserTakesTheKeyboardAndGivesItBackWithTheBar)
{
    m_window->show();
    m_window->activateWindow();
    // The keyboard grab and the key bar are checked in an active window, so the test goes on only
    // once the window system has made it one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    auto *menu = open<MenuState>("Settings");
    auto *chooser = qobject_cast<ChooseWidget *>(menu->fields()->field(1));
    // From row 0 this selects row 1, the chooser, which takes the keyboard at that moment.
    menu->moveDown();
    ASSERT_EQ(1, menu->fields()->currentIndex());
    EXPECT_EQ(chooser, QWidget::keyboardGrabber());
    // Soft keys count from 0, so 3 is F4. On a chooser row it saves; on the others it is OK.
    EXPECT_EQ("buttonSave", menu->getSoftkeys()->softkey(3)->name().toStdString());
    // key() sends to the grabbing widget, here the chooser. It has to hand Down to the list, or
    // the selection would be stuck on this row.
    key(Qt::Key_Down);
    EXPECT_EQ(2, menu->fields()->currentIndex()) << "the key goes on to the list";
    EXPECT_EQ(m_window.get(), QWidget::keyboardGrabber());
    EXPECT_EQ("buttonOk", menu->getSoftkeys()->softkey(3)->name().toStdString());
}

TEST_F(UiSettingsScreensTest, TwoChooserRowsAreSavedInOneEventAndNoRowsInNone)
{
    auto *few = open<MenuState>("Few");
    set("config.UserInterface.Common", "Language", "RU");
    // The log is emptied after the setup writes, so the counts below belong to saveConfig() alone.
    m_log.take();
    // RU is not among the values of the language row, so its single item EN is selected, and
    // saving writes EN. The theme row likewise has just Dark.
    few->saveConfig();
    EXPECT_TRUE(stored("config.UserInterface.Common Language EN"));
    EXPECT_TRUE(stored("config.UserInterface.Common Theme Dark"));
    const std::string log = m_log.take();
    // Two lines of the node but one package: the rows are collected first and sent together.
    EXPECT_EQ(2u, countOf(log, "node=config.UserInterface.Common"));
    EXPECT_EQ(1u, countOf(log, "cmSet")) << log;

    // The sub-menu has no children and so no rows; with nothing collected, no package may go out.
    auto *sub = open<MenuState>("Settings.Sub");
    m_log.take();
    sub->saveConfig();
    EXPECT_EQ(0u, countOf(m_log.take(), "cmSet"));

    // A chooser without values shows so and hands out nothing.
    ChooseWidget empty;
    // The buttons of this screen are an empty map, so the chooser has no item that its index could
    // point to.
    empty.setConfig(dynamic_cast<MenuConfig::RadioButtonScreenConfig *>(ScreenFactory::instance().getConfigObject("Empty")));
    EXPECT_EQ("Unknown value 0", empty.valueText().toStdString());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // Stepping has to cope with an empty list, where wrapping round by the number of items has
    // nothing to divide by.
    QCoreApplication::sendEvent(&empty, &right);
    // The three strings are filled in advance, so the comparison shows that they come back
    // untouched.
    std::string node = "n", param = "p", value = "v";
    empty.getConfigParam(node, param, value);
    EXPECT_EQ("n p v", node + " " + param + " " + value);
}

TEST_F(UiSettingsScreensTest, ChooserArrowsAreDrawnOnceColourSizeAndPathAreSet)
{
    ChooseWidget chooser;
    chooser.setSvgWidthPx(16);
    // With just the width set, the height, the path and the colour are still missing, so no pixmap
    // may exist.
    EXPECT_EQ(nullptr, chooser.leftArrow()->pixmap()) << "no colour yet";
    chooser.setSvgHeightPx(16);
    chooser.setLeftArrowSvgPath("/var/images/arrowLeft.svg");
    // The colour is the last of the four, and setting it draws the arrow.
    chooser.setSvgColor("#FF0000");
    ASSERT_NE(nullptr, chooser.leftArrow()->pixmap());
    const QImage image = chooser.leftArrow()->pixmap()->toImage();
    bool red = false;
    // One strongly red pixel is enough, and the search stops there. A grey pixel has equal red and
    // green, so it cannot have red above 200 and green below 60 at once.
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200 &&
                  image.pixelColor(x, y).green() < 60;
    EXPECT_TRUE(red) << "the grey of the file drawn in the colour";
}

TEST_F(UiSettingsScreensTest, ErrorBoxClosesItselfAndHandsOnACascadeMessage)
{
    ScreenStack &stack = ScreenStack::instance();
    auto *menu = open<MenuState>("Settings");
    ASSERT_NE(nullptr, menu);
    Audio::getInstance().playTone(ToneType::Busy);
    stack.showError(new ErrorMessage(QString("Busy"), 3000));
    // The pointer stays in use after the box has closed: later errors are shown by the same screen
    // object, as the checks through it below rely on.
    auto *error = static_cast<ErrorScreen *>(stack.top());
    ASSERT_EQ("ErrorScreen", top());
    EXPECT_EQ("Busy", error->text().toStdString());
    // The box was given 3000 ms, so it has to go by itself within the 5 seconds and uncover the
    // menu.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isTop("Settings"); }, 5000));
    EXPECT_TRUE(m_log.all().find("Start timer on 3000 ms") != std::string::npos);

    // A second error replaces the first; only its kind decides what is handed on.
    class Below : public BaseScreen {
    public:
        void show(ScreenMsg *m) override
        {
            // -1 records a show without a message, so the list tells a plain return from one that
            // carries a type.
            types.push_back(m ? m->getType() : -1);
            BaseScreen::show(m);
        }
        QString getName() const override { return "Below"; }
        std::vector<int> types;
    };
    auto *below = new Below;
    stack.showScreen(below, nullptr);
    // Being put on the stack already called show(), and that entry must not count as a return from
    // the error box.
    below->types.clear();
    auto *cascade = new ErrorMessage(QString("first"), 0);
    // The type says what the screen below gets when the box closes. A closeCascade message is
    // handed on; a plain error gives it nothing.
    cascade->setType(ScreenMsg::closeCascade);
    stack.showError(cascade);
    // A time of 0 starts no timer, which shows as -1 remaining.
    EXPECT_EQ(-1, error->remainingMs()) << "no time: stays until a key";
    // Replaces the text and the kind of the box still open, so the first message's closeCascade
    // must be forgotten.
    stack.showError(new ErrorMessage(QString("second"), 0));
    EXPECT_EQ("second", error->text().toStdString());
    error->actionBack();
    EXPECT_EQ(std::vector<int>{-1}, below->types) << "the plain second error hands nothing on";
    // Shown alone this time, so the closeCascade kind survives until Back and reaches the screen
    // below as the second entry.
    auto *kept = new ErrorMessage(QString("ended"), 0);
    kept->setType(ScreenMsg::closeCascade);
    stack.showError(kept);
    error->actionBack();
    EXPECT_EQ((std::vector<int>{-1, ScreenMsg::closeCascade}), below->types);

    // An empty show says so for 3 s; an incoming call closes the box and goes on.
    stack.showError(nullptr);
    EXPECT_EQ("Text is empty", error->text().toStdString());
    const uint8_t invite[11] = {7};
    // Returns true and closes the box, so the screen below is on top again when the call is dealt
    // with.
    EXPECT_TRUE(error->processVoIPCallReceiveInvite(invite));
    EXPECT_EQ("Below", top());
}

TEST_F(UiSettingsScreensTest, QuestionsAnswerAndTheCallPassesUnder)
{
    class Below : public BaseScreen {
    public:
        void show(ScreenMsg *m) override
        {
            // A cast of a null message gives null as well, so 0 stands for a show without an
            // answer, while 1 and -1 are the answers themselves.
            auto *answer = dynamic_cast<QuestionResponseMsg *>(m);
            answers.push_back(answer ? answer->getAnswer() : 0);
            BaseScreen::show(m);
        }
        QString getName() const override { return "Below"; }
        std::vector<int> answers;
    };
    ScreenStack &stack = ScreenStack::instance();
    auto *below = new Below;
    stack.showScreen(below, nullptr);
    // Drops the entry from the first show(), leaving only what the questions hand back.
    below->answers.clear();
    auto *ask = open<QuestionScreen>("Ask");
    ASSERT_NE(nullptr, ask);
    const std::string question = *Localization::instance().value("loc.RebootQuestion");
    EXPECT_EQ(question, ask->text().toStdString());
    const uint8_t invite[11] = {7};
    // Unlike the error box, a question returns false and stays where it is, since it still waits
    // for an answer.
    EXPECT_FALSE(ask->processVoIPCallReceiveInvite(invite));
    EXPECT_EQ("Ask", top()) << "a call does not close a question";
    // A message of another kind must not overwrite the question from the description; only a
    // request message carries a new text.
    ask->show(new ScreenMsg(QString("plain"), 1));
    EXPECT_EQ(question, ask->text().toStdString());
    ask->show(new QuestionRequestMsg(QString("Delete it?")));
    EXPECT_EQ("Delete it?", ask->text().toStdString());
    // OK hands 1 to the screen below and closes. The second question on the next line is left with
    // Back, which hands it -1.
    ask->actionOk();
    open<QuestionScreen>("Ask")->actionBack();
    EXPECT_EQ((std::vector<int>{1, -1}), below->answers);
}

TEST_F(UiSettingsScreensTest, CommandQuestionRunsItsProgramWithoutAShell)
{
    // The stand-in records its arguments, then exits with the status in its control file.
    const std::string bin = rootPath("/tmp/standin-bin");
    phone_test::RunRoot::shared().make("/tmp/standin-bin");
    const std::string record = rootPath("/tmp/standin.argv");
    const std::string status = rootPath("/tmp/standin.status");
    // Each argument is written with a bar after it and each run ends its line, so both the split
    // and the number of runs can be read back. exec puts sleep in place of the shell, so ending
    // the command ends the sleep as well.
    phone_test::writeFile(bin + "/stand-in", "#!/bin/sh\nprintf '%s|' \"$@\" >> " + record + "\necho >> " + record +
                                                 "\nread s < " + status + "\n[ \"$s\" = hang ] && exec sleep 30\nexit $s\n");
    chmod((bin + "/stand-in").c_str(), 0755);
    const QByteArray path = qgetenv("PATH");
    // The description names the program without a path, so it is found through PATH. The old value
    // is put back at the end, as the environment belongs to the whole process.
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
    ScreenStack &stack = ScreenStack::instance();

    phone_test::writeFile(status, "0\n");
    auto *run = open<CommandQuestionScreen>("Run");
    ASSERT_NE(nullptr, run);
    run->actionOk();
    // The second OK comes while the command is still running and must not start it again; the
    // record then holds one line, not two.
    run->actionOk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isRootOnTop(); }, 5000)) << "status 0 leaves";
    // The description has several blanks between the words, and they must not produce empty
    // arguments.
    EXPECT_EQ("first|second|\n", readFile(record)) << "split at blanks, run once";

    phone_test::writeFile(status, "1\n");
    run = open<CommandQuestionScreen>("Run");
    run->actionOk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isTop("ErrorScreen"); }, 5000));
    EXPECT_TRUE(m_log.all().find("failed: exit status 1") != std::string::npos);
    static_cast<ErrorScreen *>(stack.top())->actionBack();
    EXPECT_EQ("Run", top()) << "the question stays for another try";

    phone_test::writeFile(status, "hang\n");
    CommandQuestionScreen::setTimeLimitMs(500);
    // Started first, the ticker is due before the time limit: however late the loop runs,
    // it fires before the limit ends the command, unless the command holds the loop.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks after the error box has appeared are left out, so the count covers just the time
        // the command was running.
        if (!stack.isTop("ErrorScreen"))
            ++ticks;
    });
    ticker.start(50);
    run->actionOk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isTop("ErrorScreen"); }, 5000));
    EXPECT_GT(ticks, 0) << "the event loop ran while the command did";
    // The limit is static and would otherwise stay short for commands run later.
    CommandQuestionScreen::setTimeLimitMs(30000);
    static_cast<ErrorScreen *>(stack.top())->actionBack();
    run->actionBack();

    phone_test::writeFile(record, "");
    phone_test::writeFile(status, "0\n");
    // The command's text is cut at blanks into "a;touch", "$(id)" and ">out". A shell would have
    // run id and redirected the output, whereas here each piece arrives as it is written.
    open<CommandQuestionScreen>("Sneaky")->actionOk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isRootOnTop(); }, 5000));
    EXPECT_EQ("a;touch|$(id)|>out|\n", readFile(record)) << "no shell reads the text";
    qputenv("PATH", path);
}

// The factory reset runs the reset script from the run root, after the TR-069 client's status
// file is gone and the client's files are saved (a failed save does not keep the reset back).
TEST_F(UiSettingsScreensTest, FactoryResetForgetsTheAcsBeforeTheResetScript)
{
    const std::string bin = rootPath("/tmp/standin-bin"), record = rootPath("/tmp/reset.record");
    const std::string status = rootPath("/etc/tessaly/.tr069_status");
    // /usr comes before /usr/bin because the directories are made one at a time.
    for (const char *dir : {"/tmp/standin-bin", "/usr", "/usr/bin", "/etc/tessaly"})
        phone_test::RunRoot::shared().make(dir);
    // Notes its run, then exits with the number in a control file of its own, so the loop below
    // can make the save fail without a new script.
    phone_test::writeFile(bin + "/save_tessaly.sh", "#!/bin/sh\necho save >> " + record + "\nexit $(cat " + record + ".save)\n");
    phone_test::writeFile(rootPath("/usr/bin/reset_config.sh"), "#!/bin/sh\n[ -e " + status + " ] && s=present || s=gone\n"
                                                                "echo \"reset, status file $s\" >> " + record + "\n");
    chmod((bin + "/save_tessaly.sh").c_str(), 0755);
    chmod(rootPath("/usr/bin/reset_config.sh").c_str(), 0755);
    const QByteArray path = qgetenv("PATH");
    // Only the save script is found through PATH; the reset script is named by its full path and
    // looked up under the run root.
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
    ScreenStack &stack = ScreenStack::instance();

    // Both rounds expect the same record, so a save that exits with 1 must not stop the reset. The
    // record and the status file are made anew for each round, as the first one fills the one and
    // removes the other.
    for (const char *saveStatus : {"0", "1"}) {
        SCOPED_TRACE(std::string("save_tessaly.sh exits ") + saveStatus);
        phone_test::writeFile(record, "");
        phone_test::writeFile(record + ".save", saveStatus);
        phone_test::writeFile(status, "first_config=1\nm_reboot=0\nurl=http://acs\n");
        open<CommandQuestionScreen>("Reset")->actionOk();
        EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isRootOnTop(); }, 5000)) << m_log.all();
        EXPECT_EQ("save\nreset, status file gone\n", readFile(record));
        EXPECT_FALSE(phone_test::fileExists(status));
    }
    qputenv("PATH", path);
}

TEST_F(UiSettingsScreensTest, InputScreenShowsTypesAndWritesAValue)
{
    set("config.VoIP.Accounts.Account1.Common", "Name", "Ann");
    auto *input = open<InputScreen>("Settings.Name");
    ASSERT_NE(nullptr, input);
    SoftkeyWidget *bar = input->getSoftkeys();
    EXPECT_EQ("Ann", input->inputWidget()->text().toStdString());
    // With text in the field the keys come from the button list, which puts erase on F2.
    EXPECT_EQ("buttonEraseSymbol", bar->softkey(1)->name().toStdString()) << "editing keys over a value";
    // One step back for each letter of "Ann", which empties the field and so changes the keys.
    for (int i = 0; i < 3; ++i)
        input->actionBackspace();
    EXPECT_TRUE(input->inputWidget()->isEmpty());
    EXPECT_EQ("buttonChangeKeyboard", bar->softkey(2)->name().toStdString()) << "the default keys when empty";
    // The default state names F1, F3 and F4 but not F2, so that key has no button.
    EXPECT_EQ(nullptr, bar->softkey(1)->buttonConfig());
    input->actionOk();
    EXPECT_TRUE(stored("config.VoIP.Accounts.Account1.Common Name ")) << "an empty text is written too";

    input = open<InputScreen>("Settings.Name");
    input->pressDigit('2');
    input->pressDigit('2');
    // Two quick presses of one key may give one letter or two, depending on the layout, so the
    // text is read back instead of assumed.
    const std::string typed = input->inputWidget()->text().toStdString();
    ASSERT_FALSE(typed.empty());
    const int cursor = input->inputWidget()->cursorPosition();
    // In a menu Left may mean Back, but here it has to stay inside the text.
    input->moveLeft();
    EXPECT_EQ(cursor - 1, input->inputWidget()->cursorPosition()) << "Left moves the cursor, even with a Back key";
    EXPECT_EQ("Settings.Name", top());
    input->actionSave();
    EXPECT_TRUE(stored("config.VoIP.Accounts.Account1.Common Name " + typed));
    // Saving also leaves the screen.
    EXPECT_NE("Settings.Name", top());
}

// The text input's keyboard soft key steps through the layouts of the language and round again;
// a key typed in each layout takes that layout's first character of the key.
TEST_F(UiSettingsScreensTest, TextInputStepsThroughItsLayouts)
{
    set("config.VoIP.Accounts.Account1.Common", "Name", "");
    auto *input = open<InputScreen>("Settings.Name");
    ASSERT_NE(nullptr, input);
    auto *line = dynamic_cast<InputTextWidget *>(input->inputWidget());
    ASSERT_NE(nullptr, line);
    // The English entry of the keyboard button is "en,123": en gives three forms that differ in
    // their capitals, then come the digits. That makes four stops before the first one returns.
    const struct {
        const char *label;
        char typed;
    } layouts[] = {{"Abc", 'A'}, {"abc", 'a'}, {"ABC", 'A'}, {"123", '2'}};
    std::string typed;
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.label);
        EXPECT_EQ(layout.label, line->currentLabel().toStdString());
        key(Qt::Key_2, "2");
        // Grows to "A", "Aa", "AaA" and "AaA2". Comparing the whole text each time shows that a
        // change of layout leaves the earlier characters alone.
        typed += layout.typed;
        // A letter stays open for more presses of its key until the multi-tap time ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return input->inputWidget()->text().toStdString() == typed; }, 3000))
            << input->inputWidget()->text().toStdString();
        // Pressed only after the character has settled, so the change of layout does not meet an
        // open letter.
        key(Qt::Key_F3);
    }
    EXPECT_EQ("Abc", line->currentLabel().toStdString()) << "round to the first again";
    input->actionSave();
    EXPECT_TRUE(stored("config.VoIP.Accounts.Account1.Common Name " + typed));
}

TEST_F(UiSettingsScreensTest, PasswordIsNeverShownAndIsWrittenEncrypted)
{
    set("config.VoIP.Accounts.Account1.SIP.Common", "AuthPassword", "old-secret");
    auto *input = open<InputScreen>("Password");
    ASSERT_NE(nullptr, input);
    EXPECT_TRUE(input->inputWidget()->isEmpty()) << "the stored secret is not pre-filled";
    m_log.take();
    // The field starts empty although a password is stored, so an empty OK has to mean no change.
    // The screen closes, but no package may be sent.
    input->actionOk();
    EXPECT_FALSE(ScreenStack::instance().isTop("Password"));
    EXPECT_EQ(0u, countOf(m_log.take(), "cmSet")) << "empty OK keeps the stored secret";

    input = open<InputScreen>("Password");
    for (char digit : {'7', '8', '9'})
        input->pressDigit(digit);
    // Read back from the field, since the digits may stand for letters here; the later checks need
    // the text that was really entered.
    const std::string typed = input->inputWidget()->text().toStdString();
    ASSERT_FALSE(typed.empty());
    input->actionOk();
    std::string sealed;
    ASSERT_TRUE(phone_test::waitFor(
        [&] {
            // The old value stays in the tree until the write arrives, so the wait ends only when
            // something else stands there.
            sealed = treeValue("config.VoIP.Accounts.Account1.SIP.Common", "AuthPassword");
            return !sealed.empty() && sealed != "old-secret";
        },
        5000));
    EXPECT_EQ(std::string::npos, readFile(ConfigDaemon::treeFile()).find("AuthPassword " + typed));
    std::vector<char> buffer(sealed.begin(), sealed.end());
    // The buffer is decrypted in place and read back as a C string, so it is made larger than the
    // value and filled up with zero bytes.
    buffer.resize(1024, '\0');
    ASSERT_EQ(0, decryptConfigurationParameter(1, buffer.data(), buffer.size()));
    EXPECT_EQ(typed, std::string(buffer.data()));
    // Checked last, so it covers the whole way of the password, from typing to the daemon's
    // notice.
    EXPECT_EQ(std::string::npos, m_log.all().find(typed)) << "never logged";
}

TEST_F(UiSettingsScreensTest, DateIsCheckedAndRefusedInNtpMode)
{
    set("config.System.Time.Common", "Mode", "NTP");
    // Taken before the screen opens. Should midnight fall in between, the screen may show either
    // day, so both are accepted below.
    const QString before = Clock::currentDateTime().toString("dd.MM.yyyy");
    auto *date = open<InputScreen>("Date");
    ASSERT_NE(nullptr, date);
    // The date has no stored parameter: the screen opens on the clock's date.
    const QString shown = date->inputWidget()->text();
    EXPECT_TRUE(shown == before || shown == Clock::currentDateTime().toString("dd.MM.yyyy")) << shown.toStdString();
    // It has the right form, but day 45 and month 13 do not exist, so the value itself is checked
    // and not just its shape.
    date->inputWidget()->setText("45.13.2024");
    date->actionOk();
    EXPECT_EQ("Date", top()) << "an invalid date keeps the screen";
    // This date is valid and passes that check, so the refusal that follows comes from the NTP
    // mode alone.
    date->inputWidget()->setText("01.03.2024");
    date->actionOk();
    EXPECT_EQ("ErrorScreen", top()) << "NTP mode: the clock is not set";
    static_cast<ErrorScreen *>(ScreenStack::instance().top())->actionBack();
    EXPECT_EQ("Date", top());
}

TEST_F(UiSettingsScreensTest, InformationRowsRefreshAndCountDownTheExpiry)
{
    // The expiry is stored as a point on the uptime clock, so the test reads the uptime to place
    // it 3 seconds ahead.
    struct sysinfo info {};
    ASSERT_EQ(0, sysinfo(&info));
    // The other accounts get 0, which would show as 00:00:00 at once; a row that ignored the
    // default filter could then not be seen counting down.
    sqlExec("/var/lib/databases/monitoring.db",
            "UPDATE Accounts SET registration = 'done', Expires = " + std::to_string(info.uptime + 3) +
                " WHERE account_id = 2; UPDATE Accounts SET Expires = 0 WHERE account_id <> 2;");
    auto *config = dynamic_cast<MenuConfig::MenuScreen *>(ScreenFactory::instance().getConfigObject("Status"));
    // Made by hand because the factory would choose the class from the description.
    // attachWidgets() then does the part that the factory otherwise adds.
    auto *status = new FilteredInfoScreen(config, m_window.get(), "account_id=2");
    ScreenFactory::instance().attachWidgets(status);
    ScreenStack::instance().showScreen(status, nullptr);
    Fields *fields = status->fields();
    // Four entries give five rows: the label "loc.Name,loc.Number" makes two, filled from
    // "alpha,beta" in the same order.
    ASSERT_EQ(5, fields->count());
    // Rows are found by their names, as the refresh finds them.
    const char *names[] = {"buttonloc.Name", "buttonloc.Number", "buttonloc.RegState", "buttonloc.RegExpires",
                           "buttonloc.Nowhere"};
    auto row = [&](int i) {
        FieldButton *button = fields->findChild<FieldButton *>(names[i]);
        return button ? button->text().toStdString() : std::string("<none>");
    };
    EXPECT_EQ("Name: alpha", row(0));
    EXPECT_EQ("Number: beta", row(1));
    // The value "done" is the first of the options, so the first of the localized texts is shown
    // for it.
    EXPECT_EQ(*Localization::instance().value("loc.RegState") + ": " + *Localization::instance().value("loc.Registered"),
              row(2));
    EXPECT_EQ("Nowhere: ", row(4)) << "a key without text shows as written, a missing value empty";
    EXPECT_TRUE(m_log.all().find("Param not found: Missing") != std::string::npos);
    const std::string first = row(3);
    // The refresh has to move the text within 2.5 seconds, without any event from the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(3) != first; }, 2500)) << first;
    // After about 3 seconds the remaining time is used up and the row has to show zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(3).find("00:00:00") != std::string::npos; }, 5000)) << row(3);

    // A value that matches no option shows nothing after the label.
    sqlExec("/var/lib/databases/monitoring.db", "UPDATE Accounts SET registration = 'odd' WHERE account_id = 2;");
    // The text then ends right after the label's colon and blank.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(2).substr(row(2).size() - 2) == ": "; }, 2500)) << row(2);
    // Covered, the screen still refreshes.
    open<MenuState>("History");
    set("config.UserInterface.Probe", "Pair", "gamma");
    // A value without a comma is not split: both rows of the pair show "gamma".
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(0) == "Name: gamma" && row(1) == "Number: gamma"; }, 2500));
}

TEST_F(UiSettingsScreensTest, ExpiryShowsWholeHours)
{
    // 100 - 40 leaves 60 seconds, one minute. 94600 - 100 leaves 94500, which is 26 hours and 15
    // minutes, so the hours run on past 24. A time already over (5 at uptime 10) and a text that
    // is no number both give zero.
    const struct {
        const char *value;
        long uptime;
        const char *text;
    } cases[] = {{"100", 40, "00:01:00"}, {"94600", 100, "26:15:00"}, {"5", 10, "00:00:00"}, {"soon", 0, "00:00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.text, InfoEnumScreen::expiresText(c.value, c.uptime).toStdString()) << c.value;
}

// A radio button acts only when it becomes checked: the plain one runs its action, the
// configuration's one announces its address, the time zone's writes the zone at once.
TEST_F(UiSettingsScreensTest, RadioButtonsActOnlyWhenTheyBecomeChecked)
{
    QWidget list;
    auto *column = new QVBoxLayout(&list);
    int runs = 0;
    auto *plain = new CustomWidgets::RadioButton(QString("Plain"), &list);
    plain->setActionToggledOn([&] { ++runs; });
    // The cast chooses the constructor that takes a pointer to a text, here with none: the button
    // exists but gets no label, and the log says so.
    auto *nameless = new CustomWidgets::RadioButton(static_cast<const std::string *>(nullptr), &list);
    auto *dark = new CustomWidgets::ConfigRadioButton(Localization::instance().value("loc.Dark"),
                                                      "config.UserInterface.Common", "Theme", "Dark", &list);
    auto *zone = new CustomWidgets::TimeZoneRadioButton("Berlin", "Europe/Berlin", &list);
    // The buttons share one parent, which makes them exclude each other, as Qt does by default for
    // radio buttons.
    for (QWidget *button : std::initializer_list<QWidget *>{plain, nameless, dark, zone})
        column->addWidget(button);
    list.show();
    EXPECT_EQ("Plain", plain->text().toStdString());
    EXPECT_EQ("", nameless->text().toStdString());
    EXPECT_EQ(nullptr, nameless->findChild<QLabel *>("radioLabel"));
    EXPECT_NE(std::string::npos, m_log.all().find("RadioButton(): Text is null"));

    plain->click();
    // The second click finds the button already checked, so nothing toggles and the action does
    // not run again.
    plain->click();
    EXPECT_TRUE(plain->isChecked());
    EXPECT_EQ(1, runs) << "the checked button does nothing";
    // No action was set for this button, so the default one runs and just leaves a line in the
    // log.
    nameless->click();
    EXPECT_NE(std::string::npos, m_log.all().find("Default action (Ignore)"));

    std::vector<std::string> announced;
    // This button writes nothing itself; it hands node, parameter and value to whoever is
    // connected, here a list.
    QObject::connect(dark, &CustomWidgets::ConfigRadioButton::configValueUpdated,
                     [&](std::string node, std::string param, std::string value) {
                         announced.push_back(node + " " + param + " " + value);
                     });
    dark->click();
    dark->click();
    EXPECT_EQ(std::vector<std::string>{"config.UserInterface.Common Theme Dark"}, announced);
    EXPECT_FALSE(plain->isChecked()) << "one checked button in a list";
    Localization::instance().reload(rootPath("/etc/quillon/loc_ru.yaml"));
    // Loading another language does not by itself reach a label that exists already, so the button
    // is told to fetch its text again.
    dark->updateLanguage();
    EXPECT_EQ(*Localization::instance().value("loc.Dark"), dark->text().toStdString());
    EXPECT_NE("Dark", dark->text().toStdString());
    // The texts are shared by the whole process, so English is loaded again for the checks and
    // tests that follow.
    Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));

    set("config.System.Time.NTP", "Timezone", "UTC");
    m_log.take();
    zone->click();
    EXPECT_TRUE(zone->isChecked());
    EXPECT_EQ("Europe/Berlin", zone->timeZone().toStdString());
    EXPECT_TRUE(stored("config.System.Time.NTP Timezone Europe/Berlin"));
    // The zone button is checked already, so this click must not send a second package.
    zone->click();
    EXPECT_EQ(1u, countOf(m_log.take(), "cmSet")) << "written once";
}

// The upgrade box: its text under a header with the clock, in the current language; keys
// leave it on top.
TEST_F(UiSettingsScreensTest, UpgradeBoxShowsItsTextUnderTheClock)
{
    m_window->show();
    open<MenuState>("Settings");
    // The notice goes to whichever screen is on top, here the menu, and that screen brings up the
    // upgrade box.
    ScreenStack::instance().top()->processUpgradeStatus();
    ASSERT_EQ("UpgradeFW", top());
    auto *box = dynamic_cast<UpgradeScreen *>(ScreenStack::instance().top());
    ASSERT_NE(nullptr, box);
    EXPECT_NE(std::string::npos, m_log.all().find("Create upgrade screen"));
    EXPECT_EQ("Upgrading the firmware, please wait", box->messageLabel()->mainLabel()->text().toStdString());
    EXPECT_TRUE(box->messageLabel()->isVisible());
    QWidget *header = box->getTopWidget();
    ASSERT_NE(nullptr, header);
    EXPECT_TRUE(header->isVisible());
    auto *clock = header->findChild<CWTimeLabel *>();
    ASSERT_NE(nullptr, clock);
    EXPECT_TRUE(clock->isVisible());
    // A fixed time makes the expected text exact. The label has to pick it up with its own
    // refresh, so the check waits instead of reading at once.
    Clock::setTestTime(QDateTime(QDate(2024, 1, 1), QTime(9, 41)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock->text() == "01/01/2024   09:41:00"; }, 2500))
        << clock->text().toStdString();
    Clock::setTestTime(QDateTime());

    Localization::instance().reload(rootPath("/etc/quillon/loc_ru.yaml"));
    box->updateLanguage();
    EXPECT_EQ(*Localization::instance().value("loc.UpgradeInProgress"),
              box->messageLabel()->mainLabel()->text().toStdString());
    Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));

    // A digit and Escape are sent the way the display delivers them; neither may close the box or
    // open something over it.
    key(Qt::Key_5, "5");
    key(Qt::Key_Escape);
    EXPECT_EQ("UpgradeFW", top()) << "the box stays until the device restarts";
}

}  // namespace
