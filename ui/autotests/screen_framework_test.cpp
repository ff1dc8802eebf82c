// The screen interface, the screen base and the screen messages, on a real main window over
// a small menu description: logged defaults, the mute, account, conference and volume keys,
// the ownership of area widgets and messages, and the soft-key bar's wiring.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <map>
#include <memory>

#include "UiCalls.h"
#include "audio/Audio.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/Screen.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace ui_test;
using phone_test::countOf;
using phone_test::rootPath;

namespace {

// Settings places only buttonBack on F1 and buttonOk on F4; its other buttons are reached by name.
// buttonForward and buttonNowhere have an empty label, so their text has to come from the target
// screen. Nowhere is deliberately absent from the tree and the screens, while buttonOwnLabel has
// both a target and a label of its own.
const char kMenu[] = R"(screensTree:
  Settings:
    ::Audio:
buttons:
  buttonBack:
    type: back
    label: loc.Back
  buttonOk:
    type: ok
    label: loc.Ok
  buttonMenu:
    type: _goto
    label: loc.Menu
    screen: Settings
  buttonForward:
    type: forward
    label: 
    screen: Settings.Audio
  buttonNowhere:
    type: _goto
    label: 
    screen: Nowhere
  buttonOwnLabel:
    type: _goto
    label: loc.Save
    screen: Settings
screens:
  Settings:
    head:
      label: loc.Settings
    body:
      typeScreen: list
    bottom:
      buttons: [buttonBack, buttonOk, buttonForward, buttonNowhere, buttonOwnLabel]
      defaultState:
        F1: buttonBack
        F4: buttonOk
  Settings.Audio:
    head:
      label: loc.Audio
    body:
      typeScreen: list
  DialNumber:
    head:
      label: loc.DialNumber
    body:
      typeScreen: dialNumber
  ErrorMessage:
    head:
      label: loc.Error
    body:
      typeScreen: errorMessage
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

// Shared by the recording screens and the tracked messages, and kept outside them so that a
// destructor can still report after its object is gone. Entries stand in the order of the events.
// SetUp empties the list, and a test empties it again before an action whose notes it compares.
std::vector<std::string> g_notes;

// A screen that records the actions it is given and which soft-key slots were reached.
class RecordingScreen : public Screen {
public:
    using Screen::Screen;
    // A screen local to a test adds this after the last check, and the next SetUp clears it. Where
    // screens are dropped in mid-test, the list has to be cleared before the next action is
    // judged.
    ~RecordingScreen() override { g_notes.push_back("destroyed"); }
    bool actionOffhook(BaseScreen *dialNumber) override { return note("offhook", dialNumber); }
    bool actionSpeaker(BaseScreen *dialNumber) override { return note("speaker", dialNumber); }
    bool actionHeadset(BaseScreen *dialNumber) override { return note("headset", dialNumber); }
    bool actionAnswerCall() override { return note("actionAnswerCall", nullptr); }
    void actionBack() override { note("actionBack", nullptr); }
    void actionOk() override { note("actionOk", nullptr); }
    void actionGoTo(Softkey *) override { note("actionGoTo", nullptr); }
    void actionMakeCall() override { note("actionMakeCall", nullptr); }
    void actionEndCall() override { note("actionEndCall", nullptr); }
    void actionBackspace() override { note("actionBackspace", nullptr); }
    void actionIncrease() override { note("actionIncrease", nullptr); }
    void actionDecrease() override { note("actionDecrease", nullptr); }
    void actionChangeAccount() override { note("actionChangeAccount", nullptr); }
    void actionTransfer() override { note("actionTransfer", nullptr); }
    void actionRingMute() override { note("actionRingMute", nullptr); }
    void actionHold() override { note("actionHold", nullptr); }
    void actionSave() override { note("actionSave", nullptr); }
    void actionConference() override { note("actionConference", nullptr); }
    void actionChangeKeyboardLayout(Softkey *) override { note("actionChangeKeyboardLayout", nullptr); }
    void actionLayoutDialTransfer() override { note("actionLayoutDialTransfer", nullptr); }
    void actionPlay() override { note("actionPlay", nullptr); }
    void actionStop() override { note("actionStop", nullptr); }
    void actionSetAll() override { note("actionSetAll", nullptr); }

private:
    // The result is false for every action, so a recorded key counts as not handled and can travel
    // on to the screen below. A dial-number screen passed along adds a suffix: "offhook" with a
    // non-null pointer is noted as "offhook+dial".
    bool note(const std::string &what, BaseScreen *dialNumber)
    {
        g_notes.push_back(what + (dialNumber ? "+dial" : ""));
        return false;
    }
};

// A message that says when it is deleted.
class TrackedMsg : public ScreenMsg {
public:
    // It runs through a ScreenMsg pointer when a screen disposes of its message, so the note also
    // depends on the virtual destructor of the base.
    ~TrackedMsg() override { g_notes.push_back("msg deleted"); }
};

// Each test gets a freshly parsed menu and a new window, while the screen stack, the factory, the
// audio object, the account manager and the localization are reached through process-wide
// instances. SetUp and TearDown therefore have to bring those back to a known state as well.
class UiScreenFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        clearCalls();
        // The audio object outlives a test, so a mute, mode or volume left by one test would
        // otherwise be the starting point of the next.
        Audio::getInstance().resetForTest();
        // False is the baseline the mute test relies on: with it, the key is refused on an
        // ordinary screen.
        setting("config.UserInterface.Common", "KeepMute", "false");
        // Label checks compare with English texts such as "Audio" and "Save".
        setting("config.UserInterface.Common", "Language", "EN");
        setting("config.VoIP.Accounts.Account1.Common", "Enable", "true");
        const std::string path = rootPath("/tmp/framework-menu.yaml");
        // The parser takes a path, not a text, so the description is first written below the run
        // root.
        phone_test::writeFile(path, kMenu);
        m_parser.reset(new MenuParser);
        m_parser->parse(path);
        // The window is built from the parsed root screen, so parsing has to come first.
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        AccountManager::instance().setCurrentAccountForTest(1);
        // Cleared last, together with the log, so that nothing noted or logged while the window
        // was built is counted by a test.
        g_notes.clear();
        m_log.take();
    }
    void TearDown() override
    {
        // The order matters: the window and its screens go first, then the objects whose deletion
        // Qt deferred, and only then the configurations they were built from. Deleting the
        // configurations earlier would leave live screens with dangling pointers.
        m_window.reset();
        flushDeletes();
        m_parser->deleteScreens();
        // Undoes the Russian table that the label test loads, since the localization is shared by
        // all the tests.
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
    }

    MenuConfig::ScreenConfig *config(const std::string &name)
    {
        return ScreenFactory::instance().screenConfig(name);
    }
    // A recording screen of that configuration on top of the stack (the stack owns it).
    RecordingScreen *pushRecording(const std::string &name)
    {
        auto *screen = new RecordingScreen(config(name), m_window.get());
        // The screen is made by hand here rather than by the factory, so its widgets have to be
        // attached before the stack shows it. The null argument of showScreen means there is no
        // message to pass.
        ScreenFactory::instance().attachWidgets(screen);
        ScreenStack::instance().showScreen(screen, nullptr);
        return screen;
    }

    // Declared before the parser and the window, so it is built before them and destroyed after
    // them. take() returns the text and empties the capture, while all() leaves it for a later
    // count.
    phone_test::LogCapture m_log{"ui-screen-framework.log"};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

TEST_F(UiScreenFrameworkTest, MessagesKeepTheirFieldsAndDieWhole)
{
    ScreenMsg plain;
    EXPECT_EQ(-1, plain.getValue());
    EXPECT_EQ(ScreenMsg::plain, plain.getType());
    EXPECT_TRUE(plain.getText().isEmpty());
    // A bare 0 gives a closeCascade message, whereas no argument at all gives a plain one.
    EXPECT_EQ(ScreenMsg::closeCascade, ScreenMsg(0).getType());
    ScreenMsg returned(ScreenMsg::returnedFromChild, "History", -1);
    EXPECT_EQ("History", returned.getText().toStdString());
    // Six letters but twelve bytes in UTF-8. Reading the std::string byte by byte as Latin-1 would
    // give twelve characters and fail the comparison.
    const std::string russian = "Ошибка";
    EXPECT_EQ(QString::fromUtf8("Ошибка"), ScreenMsg(&russian, 3).getText());
    // The cast selects the constructor that takes a string pointer; a null pointer there must give
    // an empty text instead of being dereferenced.
    EXPECT_TRUE(ScreenMsg(static_cast<const std::string *>(nullptr), 5).getText().isEmpty());
    EXPECT_TRUE(QuestionRequestMsg(static_cast<const std::string *>(nullptr)).getText().isEmpty());

    ErrorMessage error(QString("busy"), 3000);
    EXPECT_EQ(3000, error.getTime());
    EXPECT_EQ(ScreenMsg::plain, error.getType());
    QuestionResponseMsg answer(1, 7);
    EXPECT_EQ(1, answer.getAnswer());
    EXPECT_EQ(7, answer.getId());
    // The answer 1 and the id 7 have fields of their own, so the general value keeps its default
    // of -1.
    EXPECT_EQ(-1, answer.getValue());

    // Deleted through the base (the sanitizer build sees a partial delete).
    std::unique_ptr<ScreenMsg> messages[] = {std::make_unique<ErrorMessage>(&russian, 1),
                                             std::make_unique<QuestionRequestMsg>(QString("sure?")),
                                             std::make_unique<QuestionResponseMsg>(-1, -1)};
    for (auto &message : messages)
        message.reset();
}

TEST_F(UiScreenFrameworkTest, ABareScreenIgnoresEveryCallEventWithOneLineEach)
{
    BaseScreen bare;
    EXPECT_EQ("unknown", bare.getName().toStdString());
    EXPECT_EQ(BaseScreen::noType, bare.getType());
    EXPECT_TRUE(bare.getLabel().isEmpty());
    const uint8_t payload[16] = {};
    // Drops whatever was logged while the screen was made, so the counts below cover only the
    // calls that follow.
    m_log.take();
    using Offer = bool (BaseScreen::*)(const uint8_t *);
    // The key is the handler's name exactly as the log prints it, and the pointer is the call to
    // make. One table can then drive the calls first and the log checks afterwards.
    const std::map<std::string, Offer> offers = {
        {"processVoIPCallReceiveInvite", &BaseScreen::processVoIPCallReceiveInvite},
        {"processVoIPEndCall", &BaseScreen::processVoIPEndCall},
        {"processVoIPInternalError", &BaseScreen::processVoIPInternalError},
        {"processVoIPCallChangeUserInfo", &BaseScreen::processVoIPCallChangeUserInfo},
        {"processVoIPCallTrying", &BaseScreen::processVoIPCallTrying},
        {"processVoIPCallRinging", &BaseScreen::processVoIPCallRinging},
        {"processVoIPCallTalking", &BaseScreen::processVoIPCallTalking},
        {"processVoIPCallHold", &BaseScreen::processVoIPCallHold},
        {"processVoIPNotifyResponse", &BaseScreen::processVoIPNotifyResponse},
        {"processCommandResponse", &BaseScreen::processCommandResponse},
    };
    for (const auto &offer : offers)
        EXPECT_FALSE((bare.*offer.second)(payload)) << offer.first;
    EXPECT_FALSE(bare.actionOffhook(nullptr));
    EXPECT_FALSE(bare.actionOnhook());
    EXPECT_FALSE(bare.actionAnswerCall());
    EXPECT_FALSE(bare.processNewCallState(payload));
    EXPECT_TRUE(bare.processRemoteBookUpdateResponse(nullptr)) << "goes no further than the first screen";
    const std::string log = m_log.take();
    for (const auto &offer : offers)
        EXPECT_EQ(1u, countOf(log, offer.first + "(): [Screen: unknown] Ignore")) << offer.first;
    // Ten handlers from the table plus actionOffhook, actionOnhook, actionAnswerCall and
    // processRemoteBookUpdateResponse make 14 lines. The total catches an extra line that the
    // counts by name would miss.
    EXPECT_EQ(offers.size() + 4, countOf(log, "] Ignore")) << "processNewCallState says nothing";

    // A screen of the menu description is named after its tree node.
    RecordingScreen named(config("Settings.Audio"), m_window.get());
    EXPECT_EQ("Settings.Audio", named.getName().toStdString());
    EXPECT_EQ(0, named.getType());
    EXPECT_EQ("Audio", named.getLabel().toStdString());
    // RecordingScreen does not override moveUp, so the inherited handler runs and logs.
    named.moveUp();
    EXPECT_EQ(1u, countOf(m_log.take(), "moveUp(): [Screen: Settings.Audio] Ignore"));
    // A screen without a configuration can still be made, and reports noType instead of a type
    // from the menu.
    RecordingScreen unnamed(nullptr, m_window.get());
    EXPECT_EQ(BaseScreen::noType, unnamed.getType());
}

TEST_F(UiScreenFrameworkTest, TheScreenOwnsItsAreaWidgetsAndTheMessagesItIsShown)
{
    BaseScreen bare;
    // show() takes the message over and has deleted it by the time it returns; the exact
    // one-element list below also rules out a second deletion.
    bare.show(new TrackedMsg);
    EXPECT_EQ(std::vector<std::string>{"msg deleted"}, g_notes) << "no widgets, the message still goes";

    // A QPointer turns null when its object is deleted. They are declared outside the block so
    // they can still be asked after the screen is gone.
    QPointer<CustomQWidget> top, main, bottom, replaced;
    {
        BaseScreen screen;
        top = new CustomQWidget;
        main = new CustomQWidget;
        replaced = new CustomQWidget;
        bottom = new CustomQWidget;
        screen.setTopWidget(top);
        screen.setMainWidget(main);
        screen.setBottomWidget(replaced);
        // The second call only swaps the pointer. The first widget is neither deleted nor kept by
        // the screen, which is why the test deletes it at the end.
        screen.setBottomWidget(bottom);
        screen.show(nullptr);
        EXPECT_TRUE(top->isVisibleTo(nullptr) || !top->isHidden());
        screen.hide();
        EXPECT_TRUE(top->isHidden() && main->isHidden() && bottom->isHidden());
    }
    EXPECT_TRUE(top.isNull() && main.isNull() && bottom.isNull());
    ASSERT_FALSE(replaced.isNull()) << "a replaced widget is the caller's again";
    delete replaced.data();
}

TEST_F(UiScreenFrameworkTest, MuteKeyTogglesOnlyWhenKeepMuteACallOrTheDialNumberScreenSaySo)
{
    Audio &audio = Audio::getInstance();
    RecordingScreen *settings = pushRecording("Settings");
    ASSERT_FALSE(audio.isMuted());
    settings->actionMute();
    EXPECT_FALSE(audio.isMuted());
    EXPECT_EQ(1u, countOf(m_log.take(), "actionMute(): [Screen: Settings] Ignore: KeepMute is false"));

    // The same screen obeys the new value at the next key press, without being made again. The two
    // presses then go from unmuted to muted and back.
    setting("config.UserInterface.Common", "KeepMute", "true");
    settings->actionMute();
    EXPECT_TRUE(audio.isMuted());
    settings->actionMute();
    EXPECT_FALSE(audio.isMuted());

    setting("config.UserInterface.Common", "KeepMute", "false");
    // KeepMute is false again, so the dial-number screen on the stack is the one thing changed
    // since the refused press.
    ScreenStack::instance().enterDialNumber(nullptr);
    ScreenStack::instance().dialNumber()->actionMute();
    EXPECT_TRUE(audio.isMuted()) << "\"DialNumber\" is on the stack";
    audio.setMute(0);
    // The log was last emptied after the first press, so this covers the three later presses and
    // shows that none was refused.
    EXPECT_EQ(0u, countOf(m_log.take(), "KeepMute is false"));
}

TEST_F(UiScreenFrameworkTest, AccountKeyPostsTheKeyOfTheAudioModeBackThroughTheWindow)
{
    // Account 1 is current and enabled by SetUp; the second one is enabled so that the key has an
    // account to change to.
    setting("config.VoIP.Accounts.Account2.Common", "Enable", "true");
    const struct {
        uint8_t mode;
        const char *note;
    } cases[] = {{AudioMode::Handset, "offhook+dial"},
                 {AudioMode::Handsfree, "speaker+dial"},
                 {AudioMode::Headset, "headset+dial"},
                 {AudioMode::GroupListening, nullptr}};
    for (const auto &c : cases) {
        // The cast makes the trace print a number, since a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(int(c.mode));
        // The key goes on to the idle screen below, which opens the dial-number screen.
        ScreenStack::instance().goToRoot();
        // Screens dropped on the way to the root are deleted here, before the new one is pushed,
        // so no old "destroyed" note can turn up later in the round.
        flushDeletes();
        RecordingScreen *settings = pushRecording("Settings");
        Audio::getInstance().setMode(c.mode);
        g_notes.clear();
        m_log.take();
        settings->actionAccount(2);
        EXPECT_EQ(2, AccountManager::instance().currentAccount()) << "the account changes first";
        EXPECT_TRUE(g_notes.empty()) << "posted, not delivered from inside the handler";
        // Delivers the posted key through the window to the top screen. Handset mode, for example,
        // arrives as actionOffhook with the dial-number screen, noted as "offhook+dial".
        QCoreApplication::processEvents();
        if (c.note) {
            // Stops the test before front() is called on an empty list, which is undefined. Only
            // the first note is compared, because the key travels on afterwards and may cause
            // more.
            ASSERT_FALSE(g_notes.empty());
            EXPECT_EQ(c.note, g_notes.front());
        } else {
            EXPECT_TRUE(g_notes.empty());
            EXPECT_EQ(1u, countOf(m_log.take(), "Audio mode is wrong!"));
        }
        // Back to account 1, so that the next round sees a real change to account 2.
        AccountManager::instance().setCurrentAccountForTest(1);
    }
}

TEST_F(UiScreenFrameworkTest, ConferenceKeyOnADisabledAccountShowsTheErrorForThreeSeconds)
{
    setting("config.VoIP.Accounts.Account1.Common", "Enable", "false");
    RecordingScreen bare(config("Settings"), m_window.get());
    // The qualified call bypasses the recording override, which would only add a note, and runs
    // the base behaviour under test.
    bare.BaseScreen::actionConference();
    ScreenStack &stack = ScreenStack::instance();
    ASSERT_TRUE(stack.isTop("ErrorScreen"));
    auto *error = static_cast<ErrorScreen *>(stack.top());
    EXPECT_EQ(*Localization::instance().value("loc.accountDisabled"), error->text().toStdString());
    EXPECT_GT(error->remainingMs(), 0);
    // A coarse Qt timer may be set up to 5 % later than asked.
    EXPECT_LE(error->remainingMs(), 3150);
    EXPECT_EQ(1u, countOf(m_log.all(), "show(): Start timer on 3000 ms"));
    // Closes the error screen so that the root is on top again; the second half checks that the
    // key opens nothing.
    error->actionBack();

    setting("config.VoIP.Accounts.Account1.Common", "Enable", "true");
    bare.BaseScreen::actionConference();
    EXPECT_TRUE(stack.isRootOnTop());
    // The log has not been emptied since SetUp, so a count of one also shows that the press on the
    // disabled account did not take this path.
    EXPECT_EQ(1u, countOf(m_log.take(), "Do nothing"));
}

TEST_F(UiScreenFrameworkTest, VolumeKeyFirstShowsTheViewThenSteps)
{
    Audio &audio = Audio::getInstance();
    VolumeViewWidget *view = m_window->volumeWidget();
    // A child widget counts as visible only while its window is shown, and the key's effect
    // depends on whether the view is visible.
    m_window->show();
    view->hide();
    RecordingScreen *settings = pushRecording("Settings");
    // The first press only brings up the view and the second raises the volume. The view is then
    // hidden, so the next key is a first press again.
    settings->actionIncreaseVolume(view);
    settings->actionIncreaseVolume(view);
    view->hide();
    m_log.take();
    settings->actionDecreaseVolume(view);
    EXPECT_TRUE(view->isVisible());
    // Showing reads the stored volume again; the key itself steps nothing.
    const int before = audio.getVolume();
    EXPECT_EQ(1u, countOf(m_log.take(), "Volume view shown"));
    // The view is already up, so both presses step: a volume of 5 would become 7.
    settings->actionIncreaseVolume(view);
    settings->actionIncreaseVolume(view);
    EXPECT_EQ(before + 2, audio.getVolume());
    settings->actionDecreaseVolume(view);
    EXPECT_LE(audio.getVolume(), before + 2);
    m_window->hide();
}

TEST_F(UiScreenFrameworkTest, EverySoftKeyTypeReachesItsSlot)
{
    // One button of each of the 24 types; "function" and "unknown" reach nothing.
    const std::vector<std::pair<MenuConfig::ButtonType, const char *>> table = {
        {MenuConfig::kButtonBack, "actionBack"},
        {MenuConfig::kButtonOk, "actionOk"},
        {MenuConfig::kButtonGoto, "actionGoTo"},
        {MenuConfig::kButtonAnswerCall, "actionAnswerCall"},
        {MenuConfig::kButtonMakeCall, "actionMakeCall"},
        {MenuConfig::kButtonEndCall, "actionEndCall"},
        {MenuConfig::kButtonEraseSymbol, "actionBackspace"},
        {MenuConfig::kButtonIncrease, "actionIncrease"},
        {MenuConfig::kButtonDecrease, "actionDecrease"},
        {MenuConfig::kButtonChangeAccount, "actionChangeAccount"},
        {MenuConfig::kButtonTransfer, "actionTransfer"},
        {MenuConfig::kButtonForward, "actionTransfer"},
        {MenuConfig::kButtonRingMute, "actionRingMute"},
        {MenuConfig::kButtonHold, "actionHold"},
        {MenuConfig::kButtonSave, "actionSave"},
        {MenuConfig::kButtonUnHold, "actionHold"},
        {MenuConfig::kButtonConference, "actionConference"},
        {MenuConfig::kButtonChangeKeyboardLayout, "actionChangeKeyboardLayout"},
        {MenuConfig::kButtonFunction, nullptr},
        {MenuConfig::kButtonLayoutDialTransfer, "actionLayoutDialTransfer"},
        {MenuConfig::kButtonPlay, "actionPlay"},
        {MenuConfig::kButtonStop, "actionStop"},
        {MenuConfig::kButtonSetAll, "actionSetAll"},
        {MenuConfig::kButtonUnknown, nullptr},
    };
    ASSERT_EQ(24u, table.size());
    // The test owns the buttons, while the map holds plain pointers. Declared before the map, the
    // menu screen and the recording screen, they are destroyed after all of these.
    std::vector<std::unique_ptr<MenuConfig::ButtonConfig>> buttons;
    MenuConfig::ScreenButtonMap map;
    for (const auto &row : table) {
        // A function key has a configuration class of its own, so setting the type on a plain
        // ButtonConfig would not be the same object.
        auto *button = row.first == MenuConfig::kButtonFunction ? new MenuConfig::FunctionButton
                                                                 : new MenuConfig::ButtonConfig;
        button->setType(row.first);
        // The name is built from the type's number, which gives every row its own key in the map.
        // The keyboard layout type is 17, hence "button17" below.
        button->setName("button" + std::to_string(row.first));
        button->setScreen("Settings");
        button->setLabel(Localization::instance().value("loc.Ok"));
        buttons.emplace_back(button);
        map[button->name()] = button;
    }
    MenuConfig::MenuScreen keys(std::make_shared<MenuConfig::TreeNode>("Keys"));
    keys.setButtons(map);
    RecordingScreen screen(&keys, m_window.get());
    for (const auto &row : table) {
        SCOPED_TRACE(row.first);
        g_notes.clear();
        // Places count from 0 and function keys from 1, so place 2 is the one F3 presses. Every
        // row reuses this place in turn.
        screen.setSoftkey(2, QString::fromStdString("button" + std::to_string(row.first)));
        screen.onSoftkeyClicked(Qt::Key_F3);
        // Comparing the whole list shows that exactly one slot ran, or none. Two types may share a
        // slot: UnHold reaches actionHold and Forward reaches actionTransfer.
        EXPECT_EQ(row.second ? std::vector<std::string>{row.second} : std::vector<std::string>{}, g_notes);
    }
    // The layout key shows what the screen's input line reports.
    auto *layout = screen.getSoftkeys()->softkey(QString("button17"));
    // The layout key is found by name and follows the signal even though its place was given to
    // later rows of the table.
    emit screen.changeKeyboardLayout("Abc");
    EXPECT_EQ("Abc", layout->QPushButton::text().toStdString());
}

TEST_F(UiScreenFrameworkTest, KeysThatOpenAScreenTakeTheTargetsLabelUnlessTheyHaveTheirOwn)
{
    RecordingScreen screen(config("Settings"), m_window.get());
    SoftkeyWidget *bar = screen.getSoftkeys();
    EXPECT_EQ("menuSoftKeys", bar->objectName().toStdString());
    // The button's own label is empty, so the bar follows its target Settings.Audio and shows that
    // screen's label, loc.Audio.
    EXPECT_EQ("Audio", bar->softkey(QString("buttonForward"))->text().toStdString());
    EXPECT_EQ("Save", bar->softkey(QString("buttonOwnLabel"))->text().toStdString()) << "its own label stays";
    // With neither a label nor an existing target the key stays blank, and the failed lookup is
    // logged.
    EXPECT_EQ("", bar->softkey(QString("buttonNowhere"))->text().toStdString());
    EXPECT_TRUE(m_log.all().find("Config Object 'Nowhere' Not Found") != std::string::npos);

    Localization::instance().reload(rootPath("/etc/quillon/loc_ru.yaml"));
    // Reloading swaps the table only; the bar must then work out its texts again, including those
    // borrowed from a target screen.
    screen.updateLanguage();
    EXPECT_EQ(*Localization::instance().value("loc.Audio"), bar->softkey(QString("buttonForward"))->text().toStdString());
    // Without this, the comparison above would also pass if the reload had left the English text
    // in place.
    EXPECT_NE("Audio", bar->softkey(QString("buttonForward"))->text().toStdString());

    // A bar changed in use shows its default keys when the screen comes again.
    screen.setSoftkey(0, "buttonForward");
    screen.setSoftkey(3, "noSuchButton");
    EXPECT_EQ(nullptr, bar->softkey(3)->buttonConfig()) << "an unknown name leaves the place empty";
    // Leaving and showing again brings back F1 and F4 of the default state, undoing both changes
    // above.
    screen.exit();
    screen.show(nullptr);
    EXPECT_EQ("buttonBack", bar->softkey(0)->name().toStdString());
    EXPECT_EQ("buttonOk", bar->softkey(3)->name().toStdString());

    // Left is Back only while the bar has a Back key.
    g_notes.clear();
    // Relies on buttonBack being in place 0 again after the second show; while buttonForward stood
    // there, the bar's defaults had no Back key.
    screen.moveLeft();
    EXPECT_EQ(std::vector<std::string>{"actionBack"}, g_notes);
}

TEST_F(UiScreenFrameworkTest, TheRootSoftKeyOpensTheScreenItNames)
{
    BaseScreen *root = ScreenStack::instance().root();
    ASSERT_NE(nullptr, root->getBottomWidget());
    EXPECT_EQ("rootSoftKeys", root->getBottomWidget()->objectName().toStdString());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked without running
    // the event loop.
    QCoreApplication::sendEvent(m_window.get(), &press);
    // Either outcome shows that F1 reached buttonMenu and asked for its target: the screen is on
    // top, or the log says that this very screen could not be made.
    EXPECT_TRUE(ScreenStack::instance().isTop("Settings") ||
                m_log.all().find("Screen 'Settings' NOT created") != std::string::npos);
}

}  // namespace
