// The idle screen and its companions in this process with the real main window over the
// shipped menu description, the real broker and sim-configd: the root's keys and look, the
// banners, the voice-mail screens and the BLF pickup screen. Dialog and call rows are
// written by the SIP program's own writer; dialog notices come from a bus client in the SIP
// program's slot, which also records the requests the phone sends there.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "database/Monitoring.h"
#include "menumanager/AccountManager.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/banner_controller/BannerController.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/StatusLines.h"
#include "menumanager/customwidgets/VoiceMailWidgets.h"
#include "menumanager/MWIController.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/RootState.h"
#include "menumanager/screens/VoiceMailScreen.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// The trace settings in SetUpTestSuite and the m_log capture both take this name; if they
// differed, the log waits in the tests would look at a file that gets no output.
const char kLogFile[] = "ui-idle-screen.log";
// Handed to sqlOn as it stands, but put through rootPath() where a test reads or writes the file
// itself.
const char kBLFDb[] = "/var/lib/databases/monitoring_blf.db";
const char kCommon[] = "config.UserInterface.Common";
const uint8_t kNotifyDialog = 161;
const uint8_t kNotifyVoiceMail = 117;

// Accounts count from 1 here, as in the configuration tree; voiceMail() subtracts 1 because the
// frame counts them from 0.
std::string accountNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

// The settings chain starts once for the suite, while the parser and window are built anew for
// each test. Configuration and the singletons (audio, accounts, calls, message counts) outlive a
// test, so SetUp resets some of them and a test has to set the values it relies on. Input comes in
// two ways: key() plays the display and fromSip() plays the SIP program. Results are read from the
// screen stack, the widgets, the log and the frames caught by UiChain.
class UiIdleScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One string holds the starting configuration, one "node parameter value" entry to a line,
        // so each line but the first begins or ends with its own newline.
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\n"
                                      "config.UserInterface.Common Language EN\n"
                                      "config.UserInterface.Common StandbyMode Handsfree\n"
                                      "config.UserInterface.Notifications VoiceMessages true\n"
                                      "config.UserInterface.Notifications MissedCalls true\n"
                                      // The voice-mail number's entry opens without the access check.
                                      "config.System.Access.Menu Password false\n"));
    }
    void SetUp() override
    {
        // Rows left by an earlier test go before the window exists, so that its screens cannot
        // pick them up while they are being built.
        clearCalls();
        sqlOn(kBLFDb, "DELETE FROM SIPDialogs; DELETE FROM BLF;");
        Monitoring::instance().getNetworkState().ready = true;
        // "1" is the handset lying down and "0" the handset lifted, as the account-key test shows:
        // it expects hands-free for the first and the handset for the second.
        writeFile(rootPath("/proc/hook"), "1");
        Audio::getInstance().resetForTest();
        CallsManager::getInstance().setTransferMode(false);
        m_parser.reset(new MenuParser);
        m_parser->parse(rootPath("/etc/quillon/menu-config.yaml"));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        UiSettings::setWindow(m_window.get());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // key() sends to the keyboard grabber first, so the window starts as the grabber; a widget
        // that grabs the keyboard later gets the keys instead.
        m_window->grabKeyboard();
        // Building and showing the window may already have sent requests and written log lines.
        // Both are thrown away last, so a test sees only what its own steps cause.
        UiChain::drainVoip();
        m_log.take();
    }
    // googletest calls this even when an assertion in SetUp failed. The window goes first because
    // it was built on the parser's root screen, then the pending deletions are run, and only then
    // are the parser's screens deleted. Changing the order could leave a widget pointing at a
    // deleted screen.
    void TearDown() override
    {
        m_window.reset();
        flushDeletes();
        // Covers a SetUp that stopped before the parser was made.
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    // An unchecked cast: it holds only while the factory's root state really is a RootState.
    RootState *root() const { return static_cast<RootState *>(ScreenFactory::instance().getRootState()); }
    BLFPickupScreen *pickup() const { return ScreenFactory::instance().getBLFPickup(); }
    // An empty stack gives an empty name, so a comparison fails with a readable message instead of
    // reading a null pointer.
    static std::string top()
    {
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }
    static void set(const std::string &node, const char *param, const char *value)
    {
        // A fatal assertion in a helper leaves the helper only. The test is marked failed but runs
        // on, so later failures in the same test may just follow from this one.
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param;
    }
    // A key as the display delivers it: to the widget holding the keyboard, else the window;
    // then the keys that widget posted on.
    void key(int code, const QString &text = QString(), QEvent::Type type = QEvent::KeyPress)
    {
        QWidget *target = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : m_window.get();
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack; postEvent() would need one from the heap.
        QKeyEvent event(type, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &event);
        // No event loop runs between the steps of a test. Without these two calls a key posted on
        // by a widget would stay queued, and the next expectation would see the old screen.
        QCoreApplication::sendPostedEvents();
        flushDeletes();
    }
    // A frame from the SIP program's slot, once the window has handled it.
    void fromSip(const std::vector<uint8_t> &payload, const char *event)
    {
        ASSERT_TRUE(UiSettings::deliver(MODULE_VOIP, payload, event, m_log)) << event;
        flushDeletes();
    }
    void voiceMail(int account, int newCount, int saved, int urgentNew, int urgentSaved)
    {
        // The kind byte, the account from 0, a flag for new messages, then the four counts.
        // voiceMail(3, 4, 1, 2, 0) sends 117, 2, 1, 4, 1, 2, 0, with the account as one byte and
        // the values after it as 32-bit integers.
        fromSip(Bytes(kNotifyVoiceMail).u8(account - 1).i32(newCount > 0).i32(newCount).i32(saved).i32(urgentNew).i32(urgentSaved),
                "notifyVoiceMail");
    }
    // The notice carries the dialog's id but none of its data, so the row must be written or
    // changed before this is called. An id of -1 stands for every dialog.
    void dialogNotice(int id) { fromSip(Bytes(kNotifyDialog).i32(id).u8(0), "NotifyDialog"); }
    // A SIPDialogs row of a subscription of account 1 for the monitored number.
    static int dialogRow(const std::string &monitored, const std::string &localName, const std::string &localNumber,
                         const std::string &remoteName, const std::string &remoteNumber, int direction, int state)
    {
        // The dialog row refers to its subscription by id, so the subscription has to be written
        // first. The "0" is account 1 counted from 0.
        const std::vector<int> subscription = voipRows({"blf", "0", monitored});
        if (subscription.empty())
            return -1;
        const std::vector<int> ids = voipRows({"dialog-full", std::to_string(subscription[0]), monitored, localName,
                                               localNumber, remoteName, remoteNumber, std::to_string(direction),
                                               std::to_string(state)});
        // -1 reports a failed write. Passed straight on to dialogNotice() it would mean "drop
        // every dialog", so the failure shows up as a pickup list that does not open.
        return ids.empty() ? -1 : ids[0];
    }
    // Rewrites the whole row under the same id. The local name becomes empty, the remote number
    // 301 and the direction 2, whatever dialogRow() wrote, so more than the state may change.
    static void setDialog(int id, const std::string &monitored, const std::string &localNumber, int state,
                          const std::string &remoteName = "Carol")
    {
        voipRows({"dialog-set", std::to_string(id), monitored, "", localNumber, remoteName, "301", "2",
                  std::to_string(state)});
    }

    LogCapture m_log{kLogFile};
    // Members are destroyed in reverse order, so even without TearDown the window would go before
    // the parser whose root screen it uses.
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

// The handset, speaker and headset keys set their mode and open the dial-number screen;
// putting the handset down only logs; redial asks for the dialled calls.
TEST_F(UiIdleScreenTest, CallKeysOnTheIdleScreenOpenTheDialNumberScreenInTheirMode)
{
    ASSERT_EQ("RootState", top());
    // The event type matters for the hook key: its release means the handset was lifted, its press
    // that it was put down. That is why the later press of the same key must leave the idle screen
    // alone.
    const struct {
        const char *what;
        int code;
        QEvent::Type type;
        uint8_t mode;
    } keys[] = {
        {"handset lifted", Qt::Key_O, QEvent::KeyRelease, AudioMode::Handset},
        {"speaker", Qt::Key_S, QEvent::KeyPress, AudioMode::Handsfree},
        {"headset", Qt::Key_H, QEvent::KeyPress, AudioMode::Headset},
    };
    for (const auto &k : keys) {
        ScreenStack::instance().goToRoot();
        // Both the screen and the audio mode go back to rest, so the mode found after the key was
        // set by that key and not by the row before it.
        Audio::getInstance().enterStandby();
        key(k.code, QString(), k.type);
        EXPECT_EQ("DialNumber", top()) << k.what;
        EXPECT_EQ(k.mode, Audio::getInstance().getMode()) << k.what;
    }

    ScreenStack::instance().goToRoot();
    // Drops the log so far, so the awaited line must come from the press that follows.
    m_log.take();
    key(Qt::Key_O);
    EXPECT_EQ("RootState", top());
    EXPECT_TRUE(m_log.waitFor("actionOnhook(): Ignore"));

    key(Qt::Key_R);
    EXPECT_EQ("History.DialedCalls", top()) << "redial opens the dialled calls";
}

// An account key chooses the device by the hook and the posted line key comes back here.
TEST_F(UiIdleScreenTest, AccountKeyTakesTheLineOfTheChosenDevice)
{
    set(accountNode(2), "Enable", "true");
    // The hook file is rewritten on each pass: with "1" the account key must choose hands-free,
    // with "0" the handset.
    for (const char *hook : {"1", "0"}) {
        ScreenStack::instance().goToRoot();
        Audio::getInstance().enterStandby();
        writeFile(rootPath("/proc/hook"), hook);
        root()->actionAccount(2);
        // actionAccount() only posts the line key. Until the queue is run the idle screen is still
        // on top and no line is taken.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ("DialNumber", top()) << "hook " << hook;
        EXPECT_EQ(std::string(hook) == "1" ? AudioMode::Handsfree : AudioMode::Handset, Audio::getInstance().getMode());
        EXPECT_EQ(2, AccountManager::instance().currentAccount());
    }
}

// NavUp is expected to exist without a command and only to log that. NavDown gets Params before
// Function, so the function does not take effect while its arguments are still missing. Function
// is emptied at the end because the configuration outlives the test.
TEST_F(UiIdleScreenTest, NavigationKeysRunTheirConfiguredFunction)
{
    ASSERT_NE(nullptr, root()->navigationKey(MenuConfig::kKeyNavUp));
    m_log.take();
    key(Qt::Key_Up);
    EXPECT_TRUE(m_log.waitFor("Key NavUp: no command"));

    set("config.UserInterface.Buttons.NavDown", "Params", "Account=1,Number=205");
    set("config.UserInterface.Buttons.NavDown", "Function", "Call");
    set(accountNode(1), "Enable", "true");
    // The settings above may have caused traffic of their own, so the slot is emptied just before
    // the key.
    UiChain::drainVoip();
    key(Qt::Key_Down);
    EXPECT_EQ("CallScreen", top());
    bool made = false;
    // A make-call request is recognised by its length of 10 bytes, the leading 80 and the 7 after
    // it. The result is gathered over all the frames because others may be sent around it.
    for (const auto &f : UiChain::voipFrames())
        made = made || (f.size() == 10 && f[0] == 80 && f[1] == 7);
    EXPECT_TRUE(made) << "the configured call was placed";
    set("config.UserInterface.Buttons.NavDown", "Function", "");
}

// The four panels take the opacity of Transparency at once, within 0-100.
TEST_F(UiIdleScreenTest, TransparencyStylesTheIdlePanels)
{
    // The alpha is 1 - value / 100 with the value first held to 0-100: 20 gives 0.8, 150 counts as
    // 100 and gives 0, -40 counts as 0 and gives 1. "abc" follows -40 yet gives 0.2, so text that
    // is no number does not keep the last value but acts like 80.
    const struct {
        const char *value;
        const char *alpha;
    } cases[] = {{"100", "0"}, {"0", "1"}, {"20", "0.8"}, {"150", "0"}, {"-40", "1"}, {"abc", "0.2"}, {"80", "0.2"}};
    for (const auto &c : cases) {
        set(kCommon, "Transparency", c.value);
        const QString rule = QString("{ background-color: rgba(0, 0, 0, %1); }").arg(c.alpha);
        // The status line is styled by its class name, the other three panels by object name after
        // the #, so renaming the class or one of those objects would make its rule match nothing.
        EXPECT_EQ("RSTopWidget " + rule, root()->statusLine()->styleSheet()) << c.value;
        EXPECT_EQ("QPushButton#FuncBtnLeft " + rule, m_window->getFuncBtnWidgetLeft()->styleSheet()) << c.value;
        EXPECT_EQ("QPushButton#FuncBtnRight " + rule, m_window->getFuncBtnWidgetRight()->styleSheet()) << c.value;
        EXPECT_EQ("SoftkeyWidget#rootSoftKeys " + rule, root()->getSoftkeys()->styleSheet()) << c.value;
    }
    EXPECT_EQ("RootTopWidget", root()->statusLine()->objectName().toStdString());
    EXPECT_TRUE(root()->clock()->isVisible());
    saveScreenshot(m_window.get(), "ui", "idle-light");
    set(kCommon, "Theme", "Dark");
    // Lets the theme change repaint the window before the picture is taken.
    QCoreApplication::processEvents();
    saveScreenshot(m_window.get(), "ui", "idle-dark");
    set(kCommon, "Theme", "Light");
}

// Back on the idle screen after a call: mute goes off unless KeepMute; the tone stops.
TEST_F(UiIdleScreenTest, ReturningToIdleResetsMuteUnlessKept)
{
    // The speaker key leaves the idle screen first, so that goToRoot() is a real return. Mute is
    // switched on in each pass, which makes the "false" pass prove that it was cleared and the
    // "true" pass that it was kept.
    for (const char *keep : {"false", "true"}) {
        set(kCommon, "KeepMute", keep);
        key(Qt::Key_S);
        ASSERT_EQ("DialNumber", top());
        Audio::getInstance().setMute(1);
        ScreenStack::instance().goToRoot();
        EXPECT_EQ(std::string(keep) == "true", Audio::getInstance().isMuted()) << "KeepMute " << keep;
        EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
        EXPECT_TRUE(Audio::getInstance().isStandby());
    }
    set(kCommon, "KeepMute", "false");
}

// The end of a call seen by the idle screen: the call's screen goes; the tone stops only
// when no other call rings. Coming back to idle returns to the system account.
TEST_F(UiIdleScreenTest, EndOfACallOnTheIdleScreen)
{
    CallScreen *callScreen = ScreenFactory::instance().getCallScreen();
    // Two calls on account 1: one to end while the other rings on. Only the first is given to the
    // call screen.
    const int ended = incomingCall("2001", 1, "talking");
    const int ringing = incomingCall("2002", 1, "ringing");
    callScreen->addIncomingCall(ended);
    ScreenStack::instance().goToRoot();
    ASSERT_FALSE(callScreen->isCallEnded(ended));

    // Played by hand so that there is a tone to lose; Busy then still playing shows that the
    // handler left it alone.
    Audio::getInstance().playTone(ToneType::Busy);
    // The row goes and the cache is refreshed before the handler runs, as the handler's choice
    // about the tone depends on which calls are left.
    voipRows({"delete", std::to_string(ended)});
    CallsCacheList::getInstance().update();
    // The handler gets the payload without a kind byte: the call id and a second integer. The
    // temporary buffer lives until the end of the full expression, so the pointer is valid during
    // the call but must not be kept.
    EXPECT_TRUE(root()->processVoIPEndCall(Bytes().i32(ended).i32(0).get().data()));
    EXPECT_TRUE(callScreen->isCallEnded(ended));
    EXPECT_EQ(ToneType::Busy, Audio::getInstance().getCurrentTone()) << "a call still rings";

    voipRows({"delete", std::to_string(ringing)});
    CallsCacheList::getInstance().update();
    // With the second call gone nothing rings any more, so the same handler now stops the tone.
    EXPECT_TRUE(root()->processVoIPEndCall(Bytes().i32(ringing).i32(0).get().data()));
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());

    set(accountNode(2), "Enable", "true");
    AccountManager &accounts = AccountManager::instance();
    // Picks an account on purpose and then leaves the idle screen, because the return to the
    // system account belongs to coming back.
    accounts.changeCurrentAccount(2);
    ScreenStack::instance().enterDialNumber(nullptr);
    ScreenStack::instance().goToRoot();
    EXPECT_EQ(accounts.systemAccount(), accounts.currentAccount());
}

// The voice-mail list: one row per enabled account at its tree place, with its own count.
TEST_F(UiIdleScreenTest, VoiceMailListRowsFollowTheEnabledAccounts)
{
    // Earlier tests may have enabled accounts, so the list is brought to a known empty state
    // first.
    for (int account = 1; account <= 8; ++account)
        set(accountNode(account), "Enable", "false");
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages.VoiceMail"), nullptr);
    auto *list = dynamic_cast<VoiceMailScreen *>(ScreenStack::instance().top());
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, list->fields()->count());
    // Softkeys count from 0, so 2 and 3 are the keys pressed as F3 and F4. With no row to act on,
    // both are blank.
    EXPECT_EQ("empty", list->getSoftkeys()->softkey(2)->name().toStdString());
    EXPECT_EQ("empty", list->getSoftkeys()->softkey(3)->name().toStdString());

    set(accountNode(3), "Name", "");
    set(accountNode(3), "Number", "");
    set(accountNode(5), "Enable", "true");
    set(accountNode(3), "Enable", "true");
    // Account 5 was enabled before account 3 while the list was open, so the order seen here comes
    // from the account number and not from the order of the changes.
    ASSERT_EQ(2, list->fields()->count());
    // Looks the row up afresh on each call, so the pointer can be compared with the one kept in
    // row.
    auto row0 = [&] { return qobject_cast<CustomWidgets::VoiceMailButton *>(list->fields()->field(0)); };
    auto *row = row0();
    ASSERT_NE(nullptr, row) << "account 3 comes before account 5";
    EXPECT_EQ(3, row->account());
    EXPECT_EQ(0, list->fields()->currentIndex());
    EXPECT_EQ("buttonInfo", list->getSoftkeys()->softkey(2)->name().toStdString());
    EXPECT_EQ("buttonMakeCall", list->getSoftkeys()->softkey(3)->name().toStdString());

    // Its text: Name, else Number, else the numbered fallback; changes show at once.
    EXPECT_EQ("Account 3", row->mainLabel()->text().toStdString());
    set(accountNode(3), "Number", "7003");
    // The same pointer means the row was relabelled in place. A rebuilt list would leave row
    // dangling for the checks below.
    ASSERT_EQ(row, row0()) << "the row stays";
    EXPECT_EQ("7003", row->mainLabel()->text().toStdString());
    set(accountNode(3), "Name", "Sales & Co");
    // In Qt text a single & marks a shortcut letter, so the stored "Sales & Co" has to be set with
    // the sign doubled.
    EXPECT_EQ("Sales && Co", row->mainLabel()->text().toStdString()) << "shown as the user wrote it";

    // Counts of account 3 only.
    voiceMail(3, 4, 1, 2, 0);
    voiceMail(5, 9, 0, 0, 0);
    EXPECT_EQ("4", row->counter()->text().toStdString());
    EXPECT_EQ("9", qobject_cast<CustomWidgets::VoiceMailButton *>(list->fields()->field(1))->counter()->text().toStdString());
    saveScreenshot(m_window.get(), "ui", "voice-mail-list");

    // OK opens the account's counts: four rows, again after a screen above it closes.
    key(Qt::Key_Return);
    ASSERT_EQ("Messages.VoiceMail.Account3", top());
    auto *info = dynamic_cast<VoiceMailInfoScreen *>(ScreenStack::instance().top());
    ASSERT_NE(nullptr, info);
    // Captures info by reference, so after info is pointed at another account's screen below, the
    // same lambda reads that one. The main widget is fetched on each call, which also covers a
    // screen rebuilt on the way back.
    auto rows = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < info->getMainWidget()->findChildren<CWInfoButton *>().size(); ++i) {
            auto *fields = static_cast<Fields *>(info->getMainWidget());
            if (fields->fieldButton(i))
                out.push_back(fields->fieldButton(i)->text().toStdString());
        }
        return out;
    };
    // The screen's order differs from the notice's: voiceMail(3, 4, 1, 2, 0) gave new 4, saved 1,
    // urgent new 2, urgent saved 0, and the urgent new count is shown second.
    const std::vector<std::string> expected{"New: 4", "Urgent new: 2", "Saved: 1", "Urgent saved: 0"};
    EXPECT_EQ(expected, rows());
    saveScreenshot(m_window.get(), "ui", "voice-mail-info");
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    ScreenStack::instance().exitScreen(nullptr);
    flushDeletes();
    ASSERT_EQ("Messages.VoiceMail.Account3", top());
    EXPECT_EQ(expected, rows());
    key(Qt::Key_Escape);
    EXPECT_EQ("Messages.VoiceMail", top());

    // An account that never reported reads as an empty record.
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages.VoiceMail.Account7"), nullptr);
    info = dynamic_cast<VoiceMailInfoScreen *>(ScreenStack::instance().top());
    ASSERT_NE(nullptr, info);
    EXPECT_EQ((std::vector<std::string>{"New: 0", "Urgent new: 0", "Saved: 0", "Urgent saved: 0"}), rows());
    set(accountNode(5), "Enable", "false");
}

// The call keys dial the row's voice-mail number; an empty one opens its entry screen.
TEST_F(UiIdleScreenTest, VoiceMailCallKeysDialTheAccountsNumber)
{
    // With account 1 alone enabled, the list has one row and the call key can only mean that
    // account.
    for (int account = 1; account <= 8; ++account)
        set(accountNode(account), "Enable", account == 1 ? "true" : "false");
    set(accountNode(1), "VoiceMailNumber", "");
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages.VoiceMail"), nullptr);
    ASSERT_EQ("Messages.VoiceMail", top());

    // Lifting the handset is the release of this key. With the number empty it must lead to the
    // entry screen and place no call.
    key(Qt::Key_O, QString(), QEvent::KeyRelease);
    EXPECT_EQ("Settings.System.Accounts.Account1.VoicemailNumber", top()) << "no number: enter it first";
    ScreenStack::instance().exitScreen(nullptr);
    flushDeletes();

    set(accountNode(1), "VoiceMailNumber", "*97");
    UiChain::drainVoip();
    key(Qt::Key_O, QString(), QEvent::KeyRelease);
    EXPECT_EQ(AudioMode::Handset, Audio::getInstance().getMode());
    EXPECT_EQ("CallScreen", top());
    const QList<CallEntity> calls = CallsManager::getInstance().getCalls();
    // SetUp cleared the calls and the first lift placed none, so the one call found belongs to the
    // second lift.
    ASSERT_EQ(1, calls.size());
    EXPECT_EQ("*97", calls[0].getNumber().toStdString());
    bool made = false;
    for (const auto &f : UiChain::voipFrames())
        made = made || (f.size() == 10 && f[0] == 80 && f[1] == 7);
    EXPECT_TRUE(made) << "the make-call request reached the SIP program's slot";
}

// The voice-mail banner over the idle screen and its keys; the saver hides it and gives it back.
TEST_F(UiIdleScreenTest, VoiceMailBannerComesOverTheIdleScreen)
{
    // Keeps a missed call from an earlier test from bringing up the other banner, since the
    // controller is asked for the one it shows.
    MissedCallsController::instance().resetMissedCalls();
    InfoBanner *banner = root()->newVMailsBanner();
    voiceMail(2, 3, 0, 0, 0);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner, root()->bannerController()->shownBanner());
    // The figure is read from the controller rather than fixed at 3, because that object is shared
    // by the whole process and other accounts may still have messages counted in it.
    EXPECT_NE(std::string::npos, banner->text().toStdString().find(std::to_string(MWIController::instance().newMessages())));
    EXPECT_EQ("Messages", root()->getSoftkeys()->softkey(3)->text().toStdString());
    saveScreenshot(m_window.get(), "ui", "banner-voice-mail");

    key(Qt::Key_F2);
    EXPECT_TRUE(banner->isVisible()) << "F2 does nothing";

    // The saver covers it and brings it back when it closes.
    set("config.UserInterface.Display.ScreenSaver", "Enable", "true");
    // The saver is opened directly instead of waiting for an idle time, and closed through the
    // handler the idle screen has for it.
    root()->screenSaver()->show();
    EXPECT_FALSE(banner->isVisible());
    root()->processCloseScreenSaver();
    EXPECT_TRUE(banner->isVisible());
    set("config.UserInterface.Display.ScreenSaver", "Enable", "false");

    // The language is read again for the format and both keys.
    set(kCommon, "Language", "RU");
    EXPECT_EQ(Localization::instance().text("loc.Messages", "?"), root()->getSoftkeys()->softkey(3)->text().toStdString());
    set(kCommon, "Language", "EN");

    // Going to the messages hides the banner without dismissing it, so it returns with the idle
    // screen. F1 below does dismiss it, and a plain return is then not enough to bring it back.
    key(Qt::Key_F4);
    EXPECT_EQ("Messages.VoiceMail", top());
    EXPECT_FALSE(banner->isVisible());
    ScreenStack::instance().goToRoot();
    EXPECT_TRUE(banner->isVisible()) << "still due on the way back";

    key(Qt::Key_F1);
    EXPECT_FALSE(banner->isVisible()) << "closed";
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("Messages"), nullptr);
    ScreenStack::instance().goToRoot();
    EXPECT_FALSE(banner->isVisible()) << "closed until the count rises";
    // The count of account 2 rises from 3 to 4, and that rise ends the dismissal.
    voiceMail(2, 4, 0, 0, 0);
    EXPECT_TRUE(banner->isVisible());

    key(Qt::Key_7, "7");
    EXPECT_EQ("DialNumber", top()) << "a digit reaches the window";
    EXPECT_FALSE(banner->isVisible());
    // Takes account 2 back to zero, so that its messages do not bring the banner up in a later
    // test.
    voiceMail(2, 0, 0, 0, 0);
}

// The missed call is written straight into the history without any notice. Going to the dial
// screen and back is what makes the idle screen show the banner for it.
TEST_F(UiIdleScreenTest, MissedCallsBannerAfterAnUnansweredCall)
{
    voipRows({"history", "missed", "2099", "0", "0", "0"});
    key(Qt::Key_S);
    ScreenStack::instance().goToRoot();
    InfoBanner *banner = root()->missedCallsBanner();
    ASSERT_GT(MissedCallsController::instance().missedCalls(), 0u);
    EXPECT_TRUE(banner->isVisible());
    saveScreenshot(m_window.get(), "ui", "banner-missed-calls");
    key(Qt::Key_Escape);
    EXPECT_FALSE(banner->isVisible());
    // The count lives in a singleton and would otherwise reach the tests that follow.
    MissedCallsController::instance().resetMissedCalls();
}

// Ringing dialogs of monitored lines: the list, its order and texts, and the screen coming
// over the idle screen.
TEST_F(UiIdleScreenTest, PickupListFollowsTheDialogNotices)
{
    set("config.Features.Pickup.Notification", "DisplayMethod", "Name");
    const int a = dialogRow("201", "Bob", "201", "Carol", "301", 2, 4);
    dialogNotice(a);
    ASSERT_EQ("BLFPickup", top()) << "a ringing dialog brings the list over the idle screen";
    ASSERT_EQ(1, pickup()->dialogs().size());
    EXPECT_EQ("Bob <- Carol", pickup()->list()->row(0)->text().toStdString());
    saveScreenshot(m_window.get(), "ui", "blf-pickup");

    // Dialog b has numbers but no names. In the Name method the numbers do not stand in for them,
    // so both sides show the placeholder.
    const int b = dialogRow("202", "", "202", "", "302", 0, 2);
    dialogNotice(b);
    const int c = dialogRow("203", "Dan", "203", "Eve", "303", 2, 3);
    dialogNotice(c);
    // Only the ids in list order, so one comparison covers content and order together.
    auto ids = [&] {
        std::vector<int> out;
        for (const PickupDialog &d : pickup()->dialogs())
            out.push_back(d.dialogId);
        return out;
    };
    ASSERT_EQ((std::vector<int>{a, b, c}), ids());
    EXPECT_EQ("Unknown <- Unknown", pickup()->list()->row(1)->text().toStdString()) << "the placeholder";

    // The selection follows its dialog; an unchanged notice keeps the order, a changed one
    // moves the entry to the end.
    key(Qt::Key_Down);
    EXPECT_EQ(b, pickup()->focusedDialog());
    // The row has not changed since the last notice, so b must keep its place.
    dialogNotice(b);
    EXPECT_EQ((std::vector<int>{a, b, c}), ids());
    // The changed remote name makes the next notice of a count as new: a, b, c becomes b, c, a.
    // The selected b moves from index 1 to 0 and the selection goes with it.
    setDialog(a, "201", "201", 4, "Carla");
    dialogNotice(a);
    EXPECT_EQ((std::vector<int>{b, c, a}), ids());
    EXPECT_EQ(0, pickup()->list()->currentIndex()) << "still on dialog b";

    // Answered (confirmed), gone and failing reads leave the list.
    setDialog(c, "203", "203", 5);
    dialogNotice(c);
    EXPECT_EQ((std::vector<int>{b, a}), ids());
    // With the row gone the lookup finds nothing; the notice is logged and b is taken off the
    // list, which leaves a as the only entry.
    voipRows({"dialog-delete", std::to_string(b)});
    dialogNotice(b);
    EXPECT_TRUE(m_log.waitFor("Dialog with id=" + std::to_string(b) + " not found"));
    EXPECT_EQ((std::vector<int>{a}), ids());
    EXPECT_EQ(0, pickup()->list()->currentIndex()) << "the focused dialog went: the first";

    const std::string file = rootPath(kBLFDb);
    // Kept in memory because the file is overwritten next; the rest of this test and the later
    // ones need the database back.
    const std::string saved = readFile(file);
    writeFile(file, "this is not a database");
    dialogNotice(a);
    EXPECT_TRUE(m_log.waitFor("not read"));
    EXPECT_EQ(0, pickup()->dialogs().size()) << "an unreadable row counts as gone";
    EXPECT_EQ("RootState", top()) << "the last one closes the screen";
    writeFile(file, saved);

    // -1 drops every dialog; Back empties the list so that it stays away.
    dialogNotice(dialogRow("204", "", "204", "", "", 2, 4));
    // A dialog with no names and no remote number still opens the list.
    ASSERT_EQ("BLFPickup", top());
    dialogNotice(-1);
    EXPECT_EQ("RootState", top());
    dialogNotice(dialogRow("205", "", "205", "", "", 2, 4));
    ASSERT_EQ("BLFPickup", top());
    key(Qt::Key_Escape);
    EXPECT_EQ("RootState", top());
    EXPECT_EQ(0, pickup()->dialogs().size());
    // The row of 205 is still in the database here. The screen stays away because Back emptied the
    // list, and a return to idle does not read the rows again.
    key(Qt::Key_S);
    ScreenStack::instance().goToRoot();
    EXPECT_EQ("RootState", top()) << "it does not come back by itself";
}

TEST_F(UiIdleScreenTest, PickupRowTextsByDisplayMethod)
{
    const QString u = "?";
    // The cases show what the last two fields do. "Bobby" wins over the dialog's own "Bob", while
    // "200" is used only when the dialog has no local number: full shows 201, bare shows 200. The
    // Name method does not fall back to a number, so bare gives "?" on both sides.
    const PickupDialog full{1, "Bob", "201", "Carol", "301", "Bobby", "200"};
    const PickupDialog bare{2, "", "", "", "", "", "200"};
    const PickupDialog numbersOnly{3, "", "201", "", "301", "", "200"};
    const struct {
        int method;
        // A reference, so the three dialogs above have to outlive the table.
        const PickupDialog &entry;
        const char *text;
    } cases[] = {
        {BLFPickupScreen::Name, full, "Bobby <- Carol"},
        {BLFPickupScreen::Name, bare, "? <- ?"},
        {BLFPickupScreen::Number, full, "201 <- 301"},
        {BLFPickupScreen::Number, bare, "200 <- ?"},
        {BLFPickupScreen::NameNumber, full, "Bobby 201 <- Carol 301"},
        {BLFPickupScreen::NameNumber, numbersOnly, "201 <- 301"},
        {BLFPickupScreen::NameNumber, bare, "200 <- ?"},
        {BLFPickupScreen::NumberName, full, "201 Bobby <- 301 Carol"},
        {BLFPickupScreen::NumberName, bare, "200 <- ?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, BLFPickupScreen::rowText(c.entry, c.method, u).toStdString()) << c.method << " " << c.text;

    // Names from other parties are plain text, and the setting switches the method at once.
    const int id = dialogRow("201", "<b>Bob</b>", "201", "Carol", "301", 2, 4);
    set("config.Features.Pickup.Notification", "DisplayMethod", "Number");
    dialogNotice(id);
    ASSERT_EQ("BLFPickup", top());
    EXPECT_EQ("201 <- 301", pickup()->list()->row(0)->text().toStdString());
    set("config.Features.Pickup.Notification", "DisplayMethod", "Name");
    // Shows the list again before its row is read. The markup in the name must come out as typed
    // and not as bold text.
    pickup()->show(nullptr);
    EXPECT_EQ("<b>Bob</b> <- Carol", pickup()->list()->row(0)->text().toStdString());
    set("config.Features.Pickup.Notification", "DisplayMethod", "Nonsense");
    EXPECT_EQ(BLFPickupScreen::Name, pickup()->displayMethod()) << "an unknown value keeps the method";
    key(Qt::Key_Escape);
}

// OK picks the selected call up: directed at the monitored number, or from its group.
TEST_F(UiIdleScreenTest, PickupPlacesADirectedOrGroupPickup)
{
    set(accountNode(1), "Enable", "true");
    // What decides is the local number against the monitored 201. Equal or empty gives a directed
    // pickup: 201 is dialled, kind 1, no text. A different one such as 299 is dialled itself, with
    // kind 2 and the monitored 201 as the text.
    const struct {
        const char *what;
        const char *localNumber;
        const char *dialled;
        int kind;
        const char *text;
    } cases[] = {
        {"directed", "201", "201", 1, ""},
        {"directed without a local number", "", "201", 1, ""},
        {"group", "299", "299", 2, "201"},
    };
    for (const auto &c : cases) {
        // The call of the previous row must be gone from both the store and the cache, or the
        // check for exactly one call would fail from the second pass on.
        clearCalls();
        CallsCacheList::getInstance().update();
        ScreenStack::instance().goToRoot();
        dialogNotice(dialogRow("201", "", c.localNumber, "Carol", "301", 2, 4));
        ASSERT_EQ("BLFPickup", top()) << c.what;
        // The slot is emptied after the notice and before the key, so the frames read below were
        // sent because of the pickup.
        UiChain::drainVoip();
        key(Qt::Key_F4);
        EXPECT_EQ("CallScreen", top()) << c.what;
        const QList<CallEntity> calls = CallsManager::getInstance().getCalls();
        ASSERT_EQ(1, calls.size()) << c.what;
        EXPECT_EQ(c.dialled, calls[0].getNumber().toStdString()) << c.what;
        // The pickup request as the SIP program reads it: call id, kind, the text in 256 bytes.
        const std::vector<uint8_t> expected = Bytes(80).i32(9).i32(calls[0].getCallId()).i32(c.kind).text(c.text, 256);
        // The expected frame could be built only now, because it holds the id that the new call
        // was given. It is compared whole, so a wrong kind, text or padding fails as well.
        const auto frames = UiChain::voipFrames();
        const bool seen = std::find(frames.begin(), frames.end(), expected) != frames.end();
        EXPECT_TRUE(seen) << c.what;
        // The row is deleted and then every dialog dropped, so the next pass starts with an empty
        // list and its own dialog is the one selected.
        sqlOn(kBLFDb, "DELETE FROM SIPDialogs;");
        dialogNotice(-1);
    }
}

}  // namespace
