// The main window in this process, built over the laid-out menu description and status
// databases: the screen factory's type table, the dispatch of UI events (packages as their
// peers send them, calls written by the SIP program's own writer), key routing and the
// SIGTERM road to "Rebooting".
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cstring>
#include <map>

#include "UiBus.h"
#include "UiCalls.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "audio/Audio.h"
#include "database/MonitoringCache.h"
#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/BacklightController.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/CustomEvent.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/FuncButton.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/ScreenSaver.h"
#include "menumanager/customwidgets/StatusLines.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/MWIController.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/RebootingScreen.h"
#include "menumanager/screens/UpgradeScreen.h"
#include "phonebook/PhoneBookManager.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"
#include "tests/TestManager.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// The bytes are copied in the machine's own order, so the name holds on a little-endian machine:
// 258 becomes 02 01 00 00.
std::vector<uint8_t> le32(int32_t v)
{
    std::vector<uint8_t> out(4);
    memcpy(out.data(), &v, 4);
    return out;
}

// callReceiveInvite's payload: call id, account index, auto-answer type, delay, tone flag.
std::vector<uint8_t> invite(int callId, uint8_t autoAnswer = 0, int32_t delay = 0, uint8_t toneFlag = 0)
{
    // The fields follow one another without padding: id at 0, account at 4, auto-answer at 5,
    // delay at 6 and tone flag at 10, 11 bytes in all. The account index is fixed at 0.
    std::vector<uint8_t> p = le32(callId);
    p.push_back(0);
    p.push_back(autoAnswer);
    std::vector<uint8_t> d = le32(delay);
    p.insert(p.end(), d.begin(), d.end());
    p.push_back(toneFlag);
    return p;
}

// Two 32-bit values, 8 bytes in all: the id of the ended call and a history value that these tests
// leave at 0.
std::vector<uint8_t> callEnd(int callId)
{
    std::vector<uint8_t> p = le32(callId);
    std::vector<uint8_t> history = le32(0);
    p.insert(p.end(), history.begin(), history.end());
    return p;
}

std::vector<uint8_t> connection(const char *iface, int32_t status, int32_t link)
{
    // The name field is 32 bytes filled with zeros, then come status at 32 and link at 36, 40
    // bytes in all. strnlen() stops at 32, so a name of that length fills the field and leaves no
    // closing zero. In the link value 0 means up and 1 means down.
    std::vector<uint8_t> p(32, 0);
    memcpy(p.data(), iface, strnlen(iface, 32));
    std::vector<uint8_t> s = le32(status), l = le32(link);
    p.insert(p.end(), s.begin(), s.end());
    p.insert(p.end(), l.begin(), l.end());
    return p;
}

class Watcher : public IObserver {
public:
    // Keys are appended, so the list holds those of all notices since the watcher was made, in
    // their order of arrival.
    void configNotify(const ObserverKeyList &keys) override { seen.insert(seen.end(), keys.begin(), keys.end()); }
    ObserverKeyList seen;
};

// Builds a complete window for each case on a laid-out run root. Events go in through send() and
// key(), and results are read from the screen stack, the log and the program's shared objects.
// Some cases write settings and then call TearDown() and SetUp() themselves, because a part of the
// window reads its settings when it is built; what was set before is still in force afterwards.
class UiMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        clearCalls();
        // The idle screen puts the audio into standby, where calls ring.
        setting("config.UserInterface.Common", "StandbyMode", "Handsfree");
        setting("config.UserInterface.Audio.Ringtones", "Account1", "default_ringtone.wav");
        // The audio object outlives the window, so without this a tone or a mute left by one case
        // would be carried into the next.
        Audio::getInstance().resetForTest();
        // The window is built on the root screen description that the parser hands out, so the
        // parser has to exist first and to stay until the window is gone.
        m_parser.reset(new MenuParser);
        m_parser->parse(rootPath("/etc/quillon/menu-config.yaml"));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        // Moves the take mark past the start-up lines, so the first take() in a case returns what
        // that case has caused.
        m_log.take();
    }
    void TearDown() override
    {
        // The order matters. The window goes first, then the deletions it has put off are carried
        // out, and only then are the parser's screen descriptions deleted, as the window's screens
        // may still use them until that moment.
        m_window.reset();
        flushDeletes();
        // GoogleTest runs TearDown() even when SetUp() stopped at its first assertion, and then
        // there is no parser yet.
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    // One package handed to the window as the event receiver hands it.
    void send(uint8_t type, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> bytes = makePackage(mqMenuManager, MQModule::unknown, MQModule::menuManager, type,
                                                 payload.data(), payload.size());
        // The window is handed an array of its own, which is not freed here after the call. The
        // extra byte is a zero just behind the package and is not counted in its length, so a text
        // at the payload's end is followed by a terminator in memory.
        auto *copy = new uint8_t[bytes.size() + 1];
        memcpy(copy, bytes.data(), bytes.size());
        copy[bytes.size()] = 0;
        m_window->handleEvent(reinterpret_cast<MQPackage *>(copy));
        // Screens that leave the stack are deleted later, not on the spot. Carrying this out here
        // lets a case look at the state as it is once the event loop has gone on.
        flushDeletes();
    }
    // Sends one half of a key stroke, so a case can hold a key down or give a release alone.
    // sendEvent() works before it returns, which is why the event can live on the stack.
    void key(QEvent::Type type, int code, const QString &text = QString(), bool autoRepeat = false)
    {
        QKeyEvent event(type, code, Qt::NoModifier, text, autoRepeat);
        QCoreApplication::sendEvent(m_window.get(), &event);
        flushDeletes();
    }
    // An empty stack gives an empty string, so a comparison with a screen's name fails instead of
    // reading through null.
    std::string top() const
    {
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }
    // Searches the whole log of the case, including lines that take() has already returned:
    // SetUp() takes the start-up lines and the first case still finds "Started".
    bool logged(const std::string &text) { return m_log.all().find(text) != std::string::npos; }

    LogCapture m_log{"ui-main-window.log"};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

TEST_F(UiMainWindowTest, StartsOnTheRootWithThePersistentScreensInItsFrame)
{
    EXPECT_EQ("RootState", top());
    EXPECT_TRUE(logged("Started"));
    ScreenFactory &factory = ScreenFactory::instance();
    EXPECT_EQ(factory.getCallScreen(), ScreenStack::instance().callScreen()) << "built once";
    EXPECT_EQ(factory.getCallScreen(), CallsManager::getInstance().getCallScreen());
    // The widgets of the persistent screens are already children of the window's areas while those
    // screens are not on top. Here the dial-number screen has its soft keys in the frame although
    // RootState is shown.
    EXPECT_EQ(m_window->getMainWidget(), factory.getRootState()->getMainWidget()->parentWidget());
    EXPECT_EQ(m_window->getSoftkeyWidget(), factory.getDialNumber()->getBottomWidget()->parentWidget());
    for (const char *name : {"centralWidget", "topWidget", "mainWidget", "softkeyWidget", "FuncBtnWidgetLeft",
                             "FuncBtnWidgetRight", "topLayout", "verticalLayoutFields", "softkeyLayout"})
        EXPECT_NE(nullptr, m_window->findChild<QObject *>(name)) << name;
    EXPECT_EQ(50, m_window->getTopWidget()->maximumHeight());
}

// Counts the layout requests one widget receives.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison gives true or false, which adds 1 or 0.
        count += event->type() == QEvent::LayoutRequest;
        // False lets the event go on to the watched widget, so counting does not change how it is
        // laid out.
        return false;
    }
};

TEST_F(UiMainWindowTest, ScreenChangesPlaceTheAreasWithoutLayingOutTheWindowAgain)
{
    m_window->show();
    QCoreApplication::processEvents();
    QWidget *header = m_window->getTopWidget(), *main = m_window->getMainWidget(), *keys = m_window->getSoftkeyWidget();
    // The three areas fill the 800x480 window without a gap: 50 for the header, 380 for the main
    // area and 50 for the soft keys. The same check runs before and after the screen changes.
    const auto placed = [&] {
        EXPECT_EQ(QRect(0, 0, 800, 50), header->geometry());
        EXPECT_EQ(QRect(0, 50, 800, 380), main->geometry());
        EXPECT_EQ(QRect(0, 430, 800, 50), keys->geometry());
    };
    placed();
    // Kept to compare after the way to the dial screen and back, where the fields are widened and
    // have to return to this exact place.
    const QRect idleFields = ScreenFactory::instance().getRootState()->getMainWidget()->geometry();

    // Installed after the first layout has been worked off, so the requests of showing the window
    // don't count and 0 can be expected at the end.
    LayoutRequests window(m_window.get());
    key(QEvent::KeyPress, Qt::Key_5, "5");
    key(QEvent::KeyRelease, Qt::Key_5, "5");
    // Qt posts layout requests instead of handling them at once. Without this round of the event
    // loop the counter would miss a request caused by the key.
    QCoreApplication::processEvents();
    ASSERT_EQ("DialNumber", top());
    placed();
    // Without the function-key columns the dial screen's fields take the whole width.
    EXPECT_EQ(800, ScreenFactory::instance().getDialNumber()->getMainWidget()->width());
    key(QEvent::KeyPress, Qt::Key_Escape);
    key(QEvent::KeyRelease, Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_EQ("RootState", top());
    placed();
    EXPECT_EQ(idleFields, ScreenFactory::instance().getRootState()->getMainWidget()->geometry());
    EXPECT_EQ(0, window.count) << "a change of screen re-laid the window";

    // A lower window: the soft keys stay at its foot, over the main area, which a widget's
    // minimum height keeps from shrinking.
    m_window->setFixedSize(800, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(400, m_window->centralWidget()->height());
    // In a window 400 high the soft keys start at 400 - 50 = 350. The main area starts at 50 and
    // keeps 340, so it reaches down to 390 and lies 40 pixels under the keys.
    EXPECT_EQ(QRect(0, 50, 800, 340), main->geometry());
    EXPECT_EQ(QRect(0, 350, 800, 50), keys->geometry());
}

TEST_F(UiMainWindowTest, FactoryMakesTheClassOfEachTypeOrLogsWhy)
{
    ScreenFactory &factory = ScreenFactory::instance();
    // The rows tell two failures apart. A description whose type has no class gives "NOT created",
    // while a name without a description gives "Not Found" and "Config is null" and must not give
    // "NOT created".
    const struct {
        const char *name;
        const char *className;  // "" for no screen
        std::vector<std::string> lines;
        std::vector<std::string> notLines;
    } cases[] = {
        {"UpgradeFW", "UpgradeScreen", {}, {"NOT created"}},
        {"Rebooting", "RebootingScreen", {}, {"NOT created"}},
        {"TestState", "TestManager", {}, {"NOT created"}},
        {"Menu", "MenuState", {}, {"NOT created"}},
        {"IncomingCall", "", {"Unknown type screen: 3", "Screen 'IncomingCall' NOT created"}, {}},
        {"Nowhere", "", {"Config Object 'Nowhere' Not Found", "Config is null"}, {"NOT created"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.take();
        // Each screen made here is deleted at the end of its round, so the table must not name a
        // persistent screen. DialNumber and BLFPickup belong to the factory and are checked after
        // the loop without an owner.
        std::unique_ptr<BaseScreen> screen(factory.create(c.name));
        const std::string lines = m_log.take();
        if (*c.className)
            ASSERT_TRUE(screen && std::string(c.className) == screen->metaObject()->className());
        else
            EXPECT_EQ(nullptr, screen);
        for (const std::string &line : c.lines)
            EXPECT_NE(std::string::npos, lines.find(line)) << line;
        for (const std::string &line : c.notLines)
            EXPECT_EQ(std::string::npos, lines.find(line)) << line;
    }
    EXPECT_EQ(factory.getDialNumber(), factory.create("DialNumber")) << "the persistent screen, not a new one";
    EXPECT_EQ(factory.getBLFPickup(), factory.create("BLFPickup"));

    // Two objects with the same name show that the stack replaces by name and not by address.
    BaseScreen *first = factory.create("UpgradeFW");
    BaseScreen *second = factory.create("UpgradeFW");
    ASSERT_NE(first, second);
    // A QPointer turns null when its object is destroyed, so it can be asked after the deletion
    // where a plain pointer could not be used.
    QPointer<BaseScreen> firstAlive(first);
    ScreenStack::instance().push(first);
    ScreenStack::instance().push(second);
    flushDeletes();
    EXPECT_TRUE(firstAlive.isNull()) << "pushing the second of one name deletes the first";
    ScreenStack::instance().goToRoot();
    flushDeletes();

    BaseScreen *entering = factory.create("Rebooting");
    // Nothing but create() has touched this screen, so the signal can reach the stack only through
    // a connection made by the factory.
    emit entering->enterToScreen(nullptr);
    EXPECT_EQ("Rebooting", top()) << "a screen that emits enterToScreen comes on top";
}

TEST_F(UiMainWindowTest, IncomingCallRoads)
{
    // The third and fourth rows differ in the delay alone. With 0 the call is taken at once, so no
    // tone is left and the sound is muted by the tone flag; with 3 it still rings when the checks
    // run, and the mute has not been applied yet.
    const struct {
        const char *what;
        bool dialling;
        uint8_t autoAnswer;
        int32_t delay;
        uint8_t toneFlag;
        const char *top;
        uint8_t tone;
        bool muted;
    } cases[] = {
        {"a call on the idle screen rings", false, 0, 0, 0, "CallScreen", ToneType::Ringtone, false},
        {"while dialling the dial-number screen stays", true, 0, 0, 0, "DialNumber", ToneType::CallWaiting, false},
        {"auto-answered at once with the tone flag", false, 1, 0, 1, "CallScreen", ToneType::Off, true},
        {"auto-answered after 3 s rings meanwhile", false, 1, 3, 1, "CallScreen", ToneType::Ringtone, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each road starts from a new window and a reset audio object, since the tone and the
        // screen of the round before would decide the next one. GoogleTest's own TearDown() then
        // clears away the last round.
        TearDown();
        SetUp();
        if (c.dialling)
            key(QEvent::KeyPress, Qt::Key_5, "5");
        // The call has to be in the status database before the notice is sent, because the package
        // carries the id and the answering options but not the caller's number.
        const int id = incomingCall("2001", 1, "ringing");
        ASSERT_GT(id, 0);
        send(MQType::callReceiveInvite, invite(id, c.autoAnswer, c.delay, c.toneFlag));
        EXPECT_EQ(c.top, top());
        // The call screen takes the call in each row, also in the second, where DialNumber stays
        // on top of it.
        EXPECT_EQ(BaseScreen::incomingCall, ScreenFactory::instance().getCallScreen()->currentScreenType());
        EXPECT_EQ(c.tone, Audio::getInstance().getCurrentTone());
        EXPECT_EQ(c.muted, Audio::getInstance().isMuted());
    }

    // The call's end returns to the idle screen.
    const int id = CallsManager::getInstance().getCurrentCallId();
    // The call is removed from the database and the cache before its end is announced, so the
    // window finds no other call to show and goes back to the idle screen.
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();
    send(MQType::callEnd, callEnd(id));
    EXPECT_EQ("RootState", top());
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone()) << "the ring tone ends with the call";
}

TEST_F(UiMainWindowTest, BlfNoticesRefreshTheMonitoringCache)
{
    const std::vector<int> ids = voipRows({"blf", "0", "3001", "blf", "0", "3002"});
    ASSERT_EQ(2u, ids.size());
    MonitoringCache &cache = MonitoringCache::instance();
    // The two bytes are one 16-bit value, and 0xffff read as signed is -1. Both subscriptions are
    // expected in the cache after this single notice.
    send(MQType::NotifyBLF, {0xff, 0xff});  // -1 as the SIP program sends it: everything
    BLFSubscription entry;
    ASSERT_TRUE(cache.get(ids[1], entry));
    EXPECT_EQ("3002", entry.number.toStdString());

    voipRows({"blf-state", std::to_string(ids[0]), "0", "3001", "1", "2"});
    // The id goes into the low byte with a zero above it, which holds for ids up to 255. The new
    // state 2 is not in the package, so it has to come from the database row changed just before.
    send(MQType::NotifyBLF, {static_cast<uint8_t>(ids[0]), 0});
    ASSERT_TRUE(cache.get(ids[0], entry));
    EXPECT_EQ(2, entry.state);

    // A batch: {id, direction, state} per record.
    std::vector<uint8_t> batch{0, 2, 0};
    // A record is 6 bytes: four for the id, one for the direction and one for the state. With the
    // 3 bytes in front, two records make a batch of 15.
    for (int id : ids) {
        std::vector<uint8_t> record = le32(id);
        record.push_back(0);
        record.push_back(3);
        batch.insert(batch.end(), record.begin(), record.end());
    }
    // The database still says state 2 for the first number, so the 3 expected below can come only
    // from the package itself.
    send(MQType::NotifyBLFs, batch);
    for (int id : ids) {
        ASSERT_TRUE(cache.get(id, entry));
        EXPECT_EQ(3, entry.state) << id;
    }
    // A count beyond the package reads only the records it holds.
    batch[1] = 9;
    // The last byte of the batch is the state of the second record. Changing it from 3 to 1 shows
    // that the records which are really there are still applied when the count claims 9.
    batch[batch.size() - 1] = 1;
    send(MQType::NotifyBLFs, batch);
    EXPECT_TRUE(logged("BLF batch of 9 records holds only 2"));
    ASSERT_TRUE(cache.get(ids[1], entry));
    EXPECT_EQ(1, entry.state);
}

TEST_F(UiMainWindowTest, VoiceMailCountsAreKept)
{
    // One leading byte and five 32-bit values make 21 bytes. The first value is the account index
    // counted from 0, then come 4 new and 2 old messages.
    std::vector<uint8_t> notice{1};
    for (int32_t v : {1, 4, 2, 0, 0}) {
        std::vector<uint8_t> field = le32(v);
        notice.insert(notice.end(), field.begin(), field.end());
    }
    send(MQType::notifyVoiceMail, notice);
    EXPECT_EQ(4, MWIController::instance().getNewMessages(2)) << "index 1 is account 2";
    EXPECT_TRUE(logged("Voice mail of account 2: 4 new, 2 old"));
    // One byte less than the full 21, so the last value is cut and the whole notice is refused.
    notice.resize(20);
    send(MQType::notifyVoiceMail, notice);
    EXPECT_TRUE(logged("Voice-mail notice of 20 bytes is too short"));
}

TEST_F(UiMainWindowTest, LiftingTheHandsetAnswersTheRingingCall)
{
    MessageQueue queue;
    // The queue lives outside this process's objects and may hold packages of an earlier case,
    // which could be taken for the answer.
    queue.clear();
    const int id = incomingCall("2001", 1, "ringing");
    send(MQType::callReceiveInvite, invite(id));
    ASSERT_EQ("CallScreen", top());
    key(QEvent::KeyRelease, Qt::Key_O);
    // The answer leaves for the SIP program through the event handler's queue.
    std::optional<std::vector<uint8_t>> answer;
    // Other packages on the same road are passed over until the answer request comes. The wait of
    // 3000 ms is per package, and when it runs out the empty optional ends the loop and fails the
    // assertion below.
    while ((answer = nextPackage(queue, mqEventManager, 3000)) && pkg(*answer)->type != MQType::answerCall) {
    }
    ASSERT_TRUE(answer) << "no answer request";
    // The request's payload is the call id alone, so the right call is answered even if others are
    // waiting.
    EXPECT_EQ(le32(id), payloadOf(*answer));
}

TEST_F(UiMainWindowTest, UpgradeQuestionAndWhatGetsThroughDuringTheUpgrade)
{
    const int id = incomingCall("2001", 1, "talking");
    send(MQType::cmUpgradeStatus, {});
    EXPECT_EQ("RootState", top()) << "refused during a call";
    // With the call gone from database and cache the same request, sent again, is accepted. The
    // two results differ through the call alone.
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();

    send(MQType::cmUpgradeStatus, {});
    EXPECT_EQ("UpgradeFW", top());

    // A real ringing call is set up, so the dropped event can't be explained by a missing row.
    const int next = incomingCall("2002", 1, "ringing");
    m_log.take();
    send(MQType::callReceiveInvite, invite(next));
    EXPECT_EQ("UpgradeFW", top()) << "call events are dropped";
    EXPECT_TRUE(logged("[Screen: UpgradeFW] Ignore handleEvent()"));

    Watcher watcher;
    // The text holds one key, node "config.A" and parameter "x", with ';' closing it. The token
    // leads the notice to this watcher, and the upgrade screen on top does not hold it back.
    send(MQType::cmNotify, writeObserverKeys(watcher.observerToken(), ';', "config.A,x;"));
    EXPECT_EQ((ObserverKeyList{{"config.A", "x"}}), watcher.seen) << "settings still reach their observers";
}

TEST_F(UiMainWindowTest, ConnectionStatusAndUnknownEvents)
{
    NetworkState &state = Monitoring::instance().getNetworkState();
    send(MQType::notifyConnectionStatus, connection("eth0", 1, 0));
    // Status 1 gives ready and link 0 gives up, and both together make the network usable. The
    // second notice changes the link alone, which leaves ready set and takes usable away.
    EXPECT_TRUE(state.linkUp && state.ready && state.usable);
    EXPECT_TRUE(logged("eNetworkConnectionStatus { iface: eth0; status: ready(1); link: up(0) }"));
    // A name that fills its 32 bytes is read without running into the status.
    send(MQType::notifyConnectionStatus, connection("0123456789abcdef0123456789abcdef", 1, 1));
    EXPECT_TRUE(!state.linkUp && state.ready && !state.usable);
    EXPECT_TRUE(logged("iface: 0123456789abcdef0123456789abcdef; status: ready(1); link: down(1)"));

    for (int type : {17, 21, 53, 56, 58, 60, 68, 71}) {
        // Four bytes of payload are enough for a call id, so the line logged is about the type and
        // not about the length. The line break in the searched text keeps a number from matching
        // the start of a longer one.
        send(static_cast<uint8_t>(type), {1, 2, 3, 4});
        EXPECT_TRUE(logged("Unknown Event: " + std::to_string(type) + "\n")) << type;
    }
    // The talking notice needs the four bytes of a call id; with a single byte it is refused by
    // its length before the id is read.
    send(MQType::callTalking, {1});
    EXPECT_TRUE(logged("Event 7 of 1 bytes is too short"));
}

TEST_F(UiMainWindowTest, KeyRoads)
{
    key(QEvent::KeyPress, Qt::Key_5, "5");
    EXPECT_EQ("DialNumber", top());
    EXPECT_EQ("5", static_cast<DialNumber *>(ScreenFactory::instance().getDialNumber())->number());
    // The backquote key stands for '#' on this keyboard, so the number grows to "5#" although the
    // event's text is "`".
    key(QEvent::KeyPress, Qt::Key_QuoteLeft, "`");
    EXPECT_EQ("5#", static_cast<DialNumber *>(ScreenFactory::instance().getDialNumber())->number());
    // The last argument marks the press as an auto-repeat, which must not add a second digit while
    // a key is held.
    key(QEvent::KeyPress, Qt::Key_6, "6", true);
    EXPECT_EQ("5#", static_cast<DialNumber *>(ScreenFactory::instance().getDialNumber())->number()) << "auto-repeat";

    m_log.take();
    key(QEvent::KeyRelease, Qt::Key_O);
    EXPECT_TRUE(logged("Key Release: Hook On"));
    m_log.take();
    key(QEvent::KeyRelease, Qt::Key_O, QString(), true);
    EXPECT_EQ(std::string::npos, m_log.take().find("Key Release")) << "a repeated release lifts the handset only once";

    // Qt's code for a letter key is its upper-case ASCII value, so Key_Z is logged as 90.
    key(QEvent::KeyPress, Qt::Key_Z);
    EXPECT_TRUE(logged("Unknown Key Code: 90"));

    // Two chord keys keep their usual action; the third starts the test on top of the root.
    key(QEvent::KeyPress, Qt::Key_1, "1");
    // The three chord keys are pressed without a release between them, so they count as held
    // together. After two of them the dial screen is still on top.
    key(QEvent::KeyPress, Qt::Key_9, "9");
    EXPECT_EQ("DialNumber", top());
    key(QEvent::KeyPress, Qt::Key_Asterisk, "*");
    EXPECT_EQ("TestState", top());
    EXPECT_TRUE(logged("Start test! Reason: magic combination have been pressed"));
    m_log.take();
    ASSERT_NE(nullptr, m_window->testManager());
    EXPECT_EQ(TestManager::Describing, m_window->testManager()->mode());
    // The first key after the start moves the test from its description to running, which also
    // shows that the digit did not go to the dial screen.
    key(QEvent::KeyPress, Qt::Key_2, "2");
    EXPECT_EQ(TestManager::Running, m_window->testManager()->mode()) << "keys go to the test while it is on top";

    send(MQType::cmUpgradeStatus, {});
    ScreenStack::instance().goToRoot();
    // Sent from the idle screen, the request has to bring up UpgradeFW. Nothing is checked after
    // the one sent while the test was on top.
    send(MQType::cmUpgradeStatus, {});
    ASSERT_EQ("UpgradeFW", top());
    m_log.take();
    key(QEvent::KeyPress, Qt::Key_5, "5");
    EXPECT_TRUE(logged("[Screen: UpgradeFW] Ignore keyPressEvent()"));
    EXPECT_EQ("UpgradeFW", top());
}

TEST_F(UiMainWindowTest, SigTermShowsRebootingAndQuitsAfterItsPaint)
{
    m_window->show();
    // The program quits after the Rebooting screen has been painted, and a window that is not
    // exposed gets no paint.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    { CustomEvent term(CustomEventType::SigTerm); QCoreApplication::sendEvent(m_window.get(), &term); }
    { CustomEvent term(CustomEventType::SigTerm); QCoreApplication::sendEvent(m_window.get(), &term); }
    flushDeletes();
    EXPECT_EQ("Rebooting", top());
    // The two screens are the root and one Rebooting. A second one piled on top would make it 3.
    EXPECT_EQ(2, ScreenStack::instance().screens().size()) << "the second replaces the first";
    // qWaitFor() keeps the event loop running, which the paint and the quit after it need. A plain
    // sleep would block both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("Quit program!"); }, 5000));
    EXPECT_TRUE(logged("Rebooting shown"));
    saveScreenshot(m_window.get(), "ui", "window-rebooting");
}

TEST_F(UiMainWindowTest, LookFollowsThemeLanguageKeepMuteAndImage)
{
    const char *common = "config.UserInterface.Common";
    // The dark sheet with a NUL: only the part before it applies.
    writeFile(rootPath("/etc/quillon/styleDark.qss"), std::string("QWidget#MenuWindow { color: white; }\0junk"));
    setting(common, "Theme", "Dark");
    // Writing the setting does not tell the window, so the notice is handed to it directly, as its
    // observer road would do.
    m_window->configNotify({{common, "Theme"}});
    EXPECT_EQ("QWidget#MenuWindow { color: white; }", m_window->styleSheet().toStdString());
    m_window->show();
    saveScreenshot(m_window.get(), "ui", "window-dark");

    setting(common, "Theme", "Light");
    m_window->configNotify({{common, "Theme"}});
    EXPECT_NE(std::string::npos, m_window->styleSheet().toStdString().find("Light theme"));
    saveScreenshot(m_window.get(), "ui", "window-light");

    // The dial screen stays on top for the checks that follow: the palette has to be the default
    // one there, and the mute has to stay further down.
    key(QEvent::KeyPress, Qt::Key_5, "5");
    const QString light = m_window->styleSheet();
    setting(common, "Theme", "Blue");
    m_window->configNotify({{common, "Theme"}});
    EXPECT_EQ(light, m_window->styleSheet()) << "another value keeps the sheet";
    EXPECT_EQ(QPalette().brush(QPalette::Window), m_window->palette().brush(QPalette::Window)) << "default palette off the root";

    // The order of the rows matters. The empty and the unknown language keep the one before, so
    // both still read "Меню" from the RU row; straight after EN they would read "Menu".
    const struct {
        const char *value;  // null: missing
        const char *menu;
    } languages[] = {{"EN", "Menu"}, {"RU", "Меню"}, {"", "Меню"}, {"DE", "Меню"}};
    for (const auto &l : languages) {
        SCOPED_TRACE(l.value);
        setting(common, "Language", l.value);
        m_window->configNotify({{common, "Language"}});
        const std::string *menu = Localization::instance().value("loc.Menu");
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(l.menu, *menu);
    }

    // KeepMute off unmutes only with no call and nothing being dialled or transferred.
    setting(common, "KeepMute", "false");
    // Muted by hand with KeepMute already off, so a later unmute comes from the notice or from the
    // idle screen and not from this call.
    Audio::getInstance().setMute(1);
    m_window->configNotify({{common, "KeepMute"}});
    EXPECT_TRUE(Audio::getInstance().isMuted()) << "the dial-number screen is on top";
    ScreenStack::instance().goToRoot();
    EXPECT_FALSE(Audio::getInstance().isMuted()) << "the idle screen takes it off";
    // Muted again on the idle screen. The notice is then sent twice, first with a call present and
    // then without one, and only the second may take the mute off.
    Audio::getInstance().setMute(1);
    const int id = incomingCall("2001", 1, "talking");
    m_window->configNotify({{common, "KeepMute"}});
    EXPECT_TRUE(Audio::getInstance().isMuted()) << "during a call";
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();
    m_window->configNotify({{common, "KeepMute"}});
    EXPECT_FALSE(Audio::getInstance().isMuted());
}

TEST_F(UiMainWindowTest, BackgroundImageByNameThroughTheControlTool)
{
    const char *node = "config.UserInterface.Display.Background";
    // A copy of an existing picture, so the custom folder holds a file that can really be loaded
    // under this name.
    writeFile(rootPath("/usr/images/custom/mine.png"), readFile(rootPath("/var/images/darkScreen.png")));
    // A name with a slash, with a leading dash or with leading dots is refused and replaced by the
    // default picture, in the path as well as in the command. An empty name ends at the same
    // default but is not reported as refused.
    const struct {
        const char *name;
        const char *path;     // under the run root
        const char *control;  // the stand-in's line
        bool refused;
    } cases[] = {
        {"mine.png", "/usr/images/custom/mine.png", "[\"image\", \"set\", \"phone\", \"background\", \"mine.png\"]\n", false},
        {"phone_default.png", "/usr/images/phone/phone_default.png",
         "[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n", false},
        {"", "/usr/images/phone/phone_default.png",
         "[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n", false},
        {"a/b.png", "/usr/images/phone/phone_default.png",
         "[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n", true},
        {"-rf", "/usr/images/phone/phone_default.png",
         "[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n", true},
        {"..png", "/usr/images/phone/phone_default.png",
         "[\"image\", \"set\", \"phone\", \"background\", \"phone_default.png\"]\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setting(node, "Image", c.name);
        unlink(rootPath("/tmp/control.log").c_str());
        m_log.take();
        m_window->configNotify({{node, "Image"}});
        EXPECT_EQ(rootPath(c.path), MenuWindow::backgroundImagePath());
        EXPECT_EQ(c.control, readFile(rootPath("/tmp/control.log")));
        EXPECT_EQ(c.refused, m_log.take().find("is not a file of the image folders") != std::string::npos);
    }
    // A sheet file that does not exist gives an empty text, not an error.
    EXPECT_TRUE(MenuWindow::readStyleSheet(rootPath("/etc/quillon/none.qss")).isEmpty());
}

// The idle picture and the theme's swap at each screen change; a new file under the same name
// is what the next change shows, and a missing one gives the default picture.
TEST_F(UiMainWindowTest, BackgroundPicturesFollowTheirFiles)
{
    const char *node = "config.UserInterface.Display.Background";
    const std::string mine = rootPath("/usr/images/custom/mine.png");
    auto filled = [](QColor color) {
        QImage image(800, 480, QImage::Format_RGB32);
        image.fill(color);
        return image;
    };
    // Pictures are told apart by the pixel in the middle of the 800x480 window. It is read from
    // the palette's brush, so the window need not be painted or even shown.
    auto shown = [&] { return m_window->palette().brush(QPalette::Window).texture().toImage().pixel(400, 240); };
    const QRgb dark = QImage(QString::fromStdString(rootPath("/var/images/darkScreen.png"))).pixel(400, 240);
    const QRgb fallback = QImage(QString::fromStdString(rootPath("/usr/images/phone/phone_default.png"))).pixel(400, 240);
    setting("config.UserInterface.Common", "Theme", "Dark");
    ASSERT_TRUE(filled(Qt::red).save(QString::fromStdString(mine)));
    // Written a while ago: a picture that is kept.
    const timespec past[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
    // Both times of the file are set back by 10 s. The blue picture saved later then differs from
    // this one in its time of change, though name and dimensions are the same.
    ASSERT_EQ(0, utimensat(AT_FDCWD, mine.c_str(), past, 0));
    setting(node, "Image", "mine.png");
    m_window->configNotify({{node, "Image"}});
    EXPECT_EQ(qRgb(255, 0, 0), shown());

    // The second round repeats the swap with pictures that have been shown before, so one kept
    // from the first round has to be the right one too.
    for (int round = 0; round < 2; ++round) {
        key(QEvent::KeyPress, Qt::Key_5, "5");
        EXPECT_EQ("DialNumber", top());
        EXPECT_EQ(dark, shown()) << round;
        key(QEvent::KeyPress, Qt::Key_Escape);
        EXPECT_EQ(qRgb(255, 0, 0), shown()) << round;
    }
    // Same name and size: the new content.
    ASSERT_TRUE(filled(Qt::blue).save(QString::fromStdString(mine)));
    m_window->configNotify({{node, "Image"}});
    EXPECT_EQ(qRgb(0, 0, 255), shown());
    // With the file gone the red or blue picture kept before must not be shown any longer, and the
    // green one saved afterwards has to replace the default again.
    unlink(mine.c_str());
    m_window->configNotify({{node, "Image"}});
    EXPECT_EQ(fallback, shown());
    ASSERT_TRUE(filled(Qt::green).save(QString::fromStdString(mine)));
    m_window->configNotify({{node, "Image"}});
    EXPECT_EQ(qRgb(0, 255, 0), shown()) << "a picture that appears again";
}

TEST_F(UiMainWindowTest, FunctionKeysF5ToF14ReachTheKeyOfTheirColumn)
{
    const char *buttons = "config.UserInterface.Buttons.";
    setting(std::string(buttons) + "F5", "Function", "BLF");
    setting(std::string(buttons) + "F5", "Params", "");
    setting(std::string(buttons) + "F10", "Function", "blf");
    setting(std::string(buttons) + "F10", "Params", "");
    // The keys read their function when the window is built, so it is built anew with the two
    // settings in place.
    TearDown();
    SetUp();

    FuncButtonsWidget *left = m_window->getFuncBtnWidgetLeft();
    FuncButtonsWidget *right = m_window->getFuncBtnWidgetRight();
    // The code is the key's number less one: F5 is 4 and F14 is 13. Codes 4 to 8 belong to the
    // left column and 9 to 13 to the right, so F10, code 9, is the first key on the right.
    for (int code = 4; code <= 13; ++code) {
        FuncButtonsWidget *holder = code <= 8 ? left : right;
        FuncButtonsWidget *other = code <= 8 ? right : left;
        ASSERT_NE(nullptr, holder->button(code)) << code;
        EXPECT_EQ(nullptr, other->button(code)) << code;
        EXPECT_EQ(code <= 8 ? "FuncBtnLeft" : "FuncBtnRight", holder->button(code)->objectName().toStdString());
    }
    EXPECT_EQ(FuncButton::BLF, left->button(4)->function());
    EXPECT_EQ(FuncButton::None, right->button(9)->function()) << "the function text is compared case-sensitively";
    EXPECT_EQ(FuncButton::None, left->button(5)->function()) << "no Function parameter";

    // Each key reaches its own key and no other.
    const struct {
        // F13 and F14 arrive as the letters W and E, so the name in the log has to come from the
        // program's own key table and not from Qt's code.
        int qtKey;
        const char *name;
    } keys[] = {{Qt::Key_F5, "F5"},  {Qt::Key_F6, "F6"},   {Qt::Key_F7, "F7"},   {Qt::Key_F8, "F8"},
                {Qt::Key_F9, "F9"},  {Qt::Key_F10, "F10"}, {Qt::Key_F11, "F11"}, {Qt::Key_F12, "F12"},
                {Qt::Key_W, "F13"},  {Qt::Key_E, "F14"}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        m_log.take();
        key(QEvent::KeyPress, k.qtKey);
        const std::string lines = m_log.take();
        EXPECT_NE(std::string::npos, lines.find(std::string("Key Press: ") + k.name));
        const size_t at = lines.find(std::string("Key ") + k.name + ": no command");
        EXPECT_NE(std::string::npos, at);
        // "Key F5: " is 8 characters long and "Key F10: " is 9, so the first "no command" starts
        // before position 20 counted from the match. Searching from there finds nothing unless a
        // second key has answered as well.
        EXPECT_EQ(std::string::npos, lines.find("no command", at + 20)) << "one key only";
        EXPECT_EQ(std::string::npos, lines.find("Unknown Key Code"));
    }
    m_log.take();
    // Code 9 belongs to the right column and code 4 to the left. Each goes to the wrong one, and
    // neither a reply nor a failure may follow.
    left->pressButton(9);
    right->pressButton(4);
    EXPECT_EQ(std::string::npos, m_log.take().find("no command")) << "a column ignores the other's codes";

    // F1-F4 are the soft keys of the top screen: the idle screen's second opens the history.
    key(QEvent::KeyPress, Qt::Key_F2);
    EXPECT_EQ("History", top());
    ScreenStack::instance().goToRoot();
    flushDeletes();

    // Wide keys and both columns on the idle screen; narrow and hidden elsewhere.
    m_window->show();
    EXPECT_EQ(240, left->button(4)->buttonWidth());
    EXPECT_FALSE(left->isHidden());
    key(QEvent::KeyPress, Qt::Key_5, "5");
    // The width kept for a key changes from 240 to 190 as soon as another screen is on top, and
    // the return to the idle screen below brings 240 back.
    EXPECT_EQ(190, right->button(13)->buttonWidth());
    EXPECT_TRUE(left->isHidden() && right->isHidden());
    EXPECT_EQ(FuncButton::kNarrowWidth, left->button(4)->width()) << "a key without command stays narrow";
    ScreenStack::instance().goToRoot();
    EXPECT_EQ(240, right->button(13)->buttonWidth());
    EXPECT_FALSE(right->isHidden());

    // A change of the key's function reaches the key.
    setting(std::string(buttons) + "F10", "Function", "Call");
    // The notice goes straight to the key, which changes its function in place; the window is not
    // built again here.
    right->button(9)->configNotify({{std::string(buttons) + "F10", "Function"}});
    EXPECT_EQ(FuncButton::Call, right->button(9)->function());
}

TEST_F(UiMainWindowTest, VolumeKeysBringUpThePopUpAndThenStepTheVolume)
{
    // A starting volume of 5 leaves room on both sides of the range 0 to 16, so the steps below
    // can't be hidden by an end stop.
    setting("config.UserInterface.Audio.SpeakerVolume", "Ringtone", "5");
    VolumeViewWidget *volume = m_window->volumeWidget();
    m_window->show();
    ASSERT_TRUE(volume->isHidden());
    EXPECT_EQ(0, volume->volumeSlider()->minimum());
    EXPECT_EQ(16, volume->volumeSlider()->maximum());
    EXPECT_EQ("rootVolumeSlider", volume->volumeSlider()->objectName().toStdString());
    EXPECT_EQ("rootVolumeLabel", volume->volumeLabel()->objectName().toStdString());
    EXPECT_TRUE(volume->lightIcons());

    // The first key only brings the pop-up up, with the configured volume and the ring-tone
    // sample of the idle phone.
    key(QEvent::KeyPress, Qt::Key_VolumeUp);
    EXPECT_FALSE(volume->isHidden());
    EXPECT_TRUE(volume->timerActive());
    EXPECT_EQ(5, volume->volumeSlider()->value());
    // Still 5 after the first press: that key was used up by showing the pop-up and did not change
    // the volume.
    EXPECT_EQ(5, Audio::getInstance().getVolume());
    EXPECT_EQ(ToneType::Ringtone, Audio::getInstance().getCurrentTone());
    EXPECT_TRUE(volume->isActive());
    EXPECT_EQ("volumeIconCall", volume->icon()->objectName().toStdString());
    EXPECT_NE(std::string::npos, volume->icon()->styleSheet().toStdString().find("lightVolumeCallIcon.png"));

    key(QEvent::KeyPress, Qt::Key_VolumeUp);
    EXPECT_EQ(6, Audio::getInstance().getVolume());
    // From 6 the two presses go down to 5 and then to 4.
    key(QEvent::KeyPress, Qt::Key_VolumeDown);
    key(QEvent::KeyPress, Qt::Key_VolumeDown);
    EXPECT_EQ(4, Audio::getInstance().getVolume());
    // The media engine's volume notice moves the slider.
    std::vector<uint8_t> info = le32(0);
    // 0x0107 has 7 in its low byte and 1 in the next. The slider has to go to 7; the whole value,
    // 263, would be far beyond its end at 16.
    std::vector<uint8_t> value = le32(0x0107);  // only the low byte counts
    info.insert(info.end(), value.begin(), value.end());
    send(MQType::volumeInfo, info);
    EXPECT_EQ(7, volume->volumeSlider()->value());

    // A call that rings in meanwhile hides the pop-up but keeps its ring tone.
    const int id = incomingCall("2001", 1, "ringing");
    send(MQType::callReceiveInvite, invite(id));
    EXPECT_TRUE(volume->isHidden());
    // The tone has the same value as the sample that played for the pop-up, but now it belongs to
    // the ringing call. Hiding the pop-up must therefore not switch it off.
    EXPECT_EQ(ToneType::Ringtone, Audio::getInstance().getCurrentTone());
    send(MQType::volumeInfo, info);
    EXPECT_TRUE(volume->isHidden()) << "a hidden pop-up stays hidden";
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();
    send(MQType::callEnd, callEnd(id));
    ASSERT_EQ("RootState", top());

    // Shown while idle, hidden by a screen change: the sample stops.
    key(QEvent::KeyPress, Qt::Key_VolumeUp);
    ASSERT_EQ(ToneType::Ringtone, Audio::getInstance().getCurrentTone());
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create("UpgradeFW"), nullptr);
    EXPECT_TRUE(volume->isHidden());
    // No call is present this time, so the tone was the pop-up's sample and ends with it.
    EXPECT_EQ(ToneType::Off, Audio::getInstance().getCurrentTone());
    EXPECT_FALSE(volume->isActive());
    // Style sheets can pick a widget by its object name, so changing the name from
    // rootVolumeSlider to volumeSlider is what changes the look.
    EXPECT_EQ("volumeSlider", volume->volumeSlider()->objectName().toStdString()) << "the menu look";
    EXPECT_FALSE(volume->lightIcons());
    ScreenStack::instance().goToRoot();
}

// The backlight's file as the kernel's: keys brighten it in timer mode, the inactivity
// timer's end dims it and may return to the idle screen; the other modes hold one value.
TEST_F(UiMainWindowTest, BacklightFollowsKeysAndItsMode)
{
    const char *node = "config.UserInterface.Display.Backlight";
    const std::string file = rootPath("/sys/class/backlight/backlight/brightness");
    BacklightController &backlight = BacklightController::instance();
    // Writes all four settings first and then sends one notice for them, so the controller reads a
    // complete set. "Other" is in the list to show that a parameter it does not know does no harm
    // to the rest.
    auto configure = [&](const char *time, const char *active, const char *inactive, const char *toRoot) {
        setting(node, "Time", time);
        setting(node, "BrightnessActive", active);
        setting(node, "BrightnessInactive", inactive);
        setting(node, "ReturnToRootScreen", toRoot);
        backlight.configNotify({{node, "Time"}, {node, "BrightnessActive"}, {node, "BrightnessInactive"},
                                {node, "ReturnToRootScreen"}, {node, "Other"}});
    };

    configure("30", "80", "20", "true");
    EXPECT_EQ("80", readFile(file));
    EXPECT_TRUE(backlight.inactivityTimerActive());
    key(QEvent::KeyPress, Qt::Key_5, "5");
    // The timer's slot is called directly, which spares the case a wait of 30 s. The same is done
    // below for the return timer.
    backlight.setInactiveBrightnessState();  // the inactivity timer's end
    EXPECT_EQ("20", readFile(file));
    EXPECT_TRUE(backlight.returnTimerActive());
    backlight.returnToRootScreen();  // the return timer's end
    EXPECT_EQ("RootState", top());
    backlight.setInactiveBrightnessState();
    // A key while the return is due: bright again and no return.
    key(QEvent::KeyRelease, Qt::Key_5, "5");
    // The release alone is enough to brighten the display, and it stops the return that the
    // dimming before it had started.
    EXPECT_EQ("80", readFile(file));
    EXPECT_FALSE(backlight.returnTimerActive());
    // A key of an expansion module wakes it too, press or release.
    backlight.setInactiveBrightnessState();
    { ExtPressButtonEvent release(2, 7, 1); QCoreApplication::sendEvent(m_window.get(), &release); }
    EXPECT_EQ("80", readFile(file));
    // Keys while bright leave the file alone; control given back (after a screen or the
    // factory test that may have written the file itself) writes it again.
    writeFile(file, "7");
    key(QEvent::KeyPress, Qt::Key_5, "5");
    EXPECT_EQ("7", readFile(file)) << "already bright";
    // disable() without a value leaves the file as it is. enable() then writes 80 although the
    // controller's own state was bright already.
    backlight.disable();
    writeFile(file, "7");
    backlight.enable();
    EXPECT_EQ("80", readFile(file));

    // Time 0 holds the inactive value, 60 the active one, and 30 runs the timer. The last row
    // relies on the row before: with 50 for both values nothing is written, so the file still
    // shows the 80 left there.
    const struct {
        const char *time, *active, *inactive;
        int mode;
        const char *shown;
    } modes[] = {
        {"0", "80", "20", BacklightController::AlwaysInactive, "20"},
        {"60", "80", "20", BacklightController::AlwaysActive, "80"},
        {"30", "50", "50", BacklightController::Timer, "80"},  // equal values: never written
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.time);
        configure(m.time, m.active, m.inactive, "false");
        EXPECT_EQ(m.mode, backlight.mode());
        EXPECT_EQ(m.shown, readFile(file));
        key(QEvent::KeyPress, Qt::Key_Up);
        EXPECT_EQ(m.shown, readFile(file)) << "keys change nothing";
        EXPECT_FALSE(backlight.inactivityTimerActive());
    }

    // Screens that need their own brightness disable it; the setters work only then.
    configure("30", "80", "20", "false");
    m_log.take();
    backlight.setActiveBrightness(10);
    // The value stays at 80, as the setter is refused while the controller itself decides on the
    // brightness.
    EXPECT_EQ(80u, backlight.activeBrightness());
    EXPECT_TRUE(logged("Controller is enabled, brightness not set"));
    // Given a value, disable() writes it to the file at once, and from here on the file stays with
    // the caller.
    backlight.disable(55);
    EXPECT_EQ("55", readFile(file));
    EXPECT_TRUE(logged("Controller disabled"));
    key(QEvent::KeyPress, Qt::Key_Up);
    EXPECT_EQ("55", readFile(file)) << "keys change nothing while disabled";
    // The inactive value may not lie above the active one. It was 20, so setting the active value
    // to 10 pulls it down to 10; in the same way the 90 set below lifts the active value from 10
    // to 90.
    backlight.setActiveBrightness(10);
    EXPECT_EQ(10u, backlight.inactiveBrightness()) << "the inactive value follows down";
    backlight.setInactiveBrightness(90);
    EXPECT_EQ(90u, backlight.activeBrightness()) << "the active value follows up";
    // Lowering the inactive value to 5 leaves the active one at 90. The two differ again, so
    // enable() has a timer to run and writes 90.
    backlight.setInactiveBrightness(5);
    backlight.enable();
    EXPECT_EQ("90", readFile(file)) << "enabled again in timer mode: bright";
    EXPECT_TRUE(backlight.inactivityTimerActive());
}

TEST_F(UiMainWindowTest, ScreenSaverPeriodText)
{
    // A whole number with h, m or s is taken as that unit, and without a letter as seconds: "90"
    // gives 90000. Zero, a negative number, a fraction, an unknown letter and text without a
    // number give the default of 3 h, 10800000 ms. Larger periods stop at 24 h, 86400000 ms, and
    // the row with twenty nines shows that a number too big for an integer ends there too instead
    // of wrapping round.
    const struct {
        const char *text;
        int ms;
    } cases[] = {{"3h", 10800000}, {"1m", 60000},     {"30m", 1800000},     {"45s", 45000},  {"2h", 7200000},
                 {"90", 90000},    {"", 10800000},    {"abc", 10800000},    {"0", 10800000}, {"-5", 10800000},
                 {"5x", 10800000}, {"h", 10800000},   {"1.5m", 10800000},   {"24h", 86400000},
                 {"999999h", 86400000}, {"99999999999999999999s", 86400000}};
    for (const auto &c : cases)
        EXPECT_EQ(c.ms, ScreenSaver::periodFromText(c.text)) << c.text;
}

// Enabled for a minute: over the idle screen only; the key that closes it still acts there;
// settings and wake-ups open and close it.
TEST_F(UiMainWindowTest, ScreenSaverCoversTheIdleScreenAndPassesItsKeyOn)
{
    const char *node = "config.UserInterface.Display.ScreenSaver";
    setting(node, "Enable", "true");
    setting(node, "Time", "1m");
    setting(node, "WakeOnBLF", "false");
    // The saver is expected to be enabled with the new period from its start, so the window is
    // built again after the settings are written.
    TearDown();
    SetUp();
    // In Qt a child widget counts as visible only when its parents are shown, so the checks with
    // isVisible() need the window on display.
    m_window->show();
    auto *root = static_cast<RootState *>(ScreenFactory::instance().getRootState());
    ScreenSaver *saver = root->screenSaver();
    ASSERT_TRUE(saver->isEnabled());
    EXPECT_EQ(60000, saver->period());
    EXPECT_TRUE(saver->timerActive()) << "the idle screen starts the countdown";
    QSignalSpy opened(saver, &ScreenSaver::opened);

    // Calling show() directly stands for the end of the 60 s countdown and takes the same road,
    // including the log line checked below.
    saver->show();  // the timer's end
    EXPECT_TRUE(saver->isVisible());
    EXPECT_EQ(1, opened.count());
    EXPECT_TRUE(saver->clock()->isVisible() && saver->statusLine()->isVisible());
    EXPECT_EQ(m_window->rect(), saver->geometry()) << "it covers the window";
    setting(node, "ShowTime", "false");
    // The clock and the status line follow the setting while the saver is open; it need not be
    // closed first.
    saver->configNotify({{node, "ShowTime"}});
    EXPECT_FALSE(saver->clock()->isVisible() || saver->statusLine()->isVisible());
    setting(node, "ShowTime", "true");
    saver->configNotify({{node, "ShowTime"}});
    EXPECT_TRUE(saver->clock()->isVisible() && saver->statusLine()->isVisible());
    EXPECT_TRUE(logged("Timer elapsed (60000 msec). Show screen saver"));
    saveScreenshot(m_window.get(), "ui", "window-screen-saver");

    // Releases other than the hook's change nothing; a digit closes it and dials.
    { QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier, "5"); QCoreApplication::sendEvent(saver, &release); }
    EXPECT_TRUE(saver->isVisible());
    { QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5"); QCoreApplication::sendEvent(saver, &press); }
    EXPECT_FALSE(saver->isVisible());
    // The saver posts the key to the window instead of sending it. The digit therefore arrives
    // only when the posted events are delivered here, after the saver has closed.
    QCoreApplication::sendPostedEvents(m_window.get(), QEvent::KeyPress);
    EXPECT_EQ("DialNumber", top());
    EXPECT_FALSE(saver->timerActive()) << "no countdown over another screen";
    m_log.take();
    // A timer that ends late could still ask for the saver over another screen. The request is
    // refused and logged.
    saver->show();
    EXPECT_FALSE(saver->isVisible());
    EXPECT_TRUE(logged("Try to show screen saver. Ignore"));

    // Lifting the handset closes it and the release reaches the window.
    ScreenStack::instance().goToRoot();
    saver->show();
    m_log.take();
    { QKeyEvent release(QEvent::KeyRelease, Qt::Key_O, Qt::NoModifier, "o"); QCoreApplication::sendEvent(saver, &release); }
    EXPECT_FALSE(saver->isVisible());
    // The hook's release is posted like the digit before, so it too has to be delivered by hand
    // before the window can log it.
    QCoreApplication::sendPostedEvents(m_window.get(), QEvent::KeyRelease);
    EXPECT_TRUE(logged("Key Release: Hook On"));
    EXPECT_EQ("DialNumber", top()) << "the handset was lifted";
    ScreenStack::instance().goToRoot();

    // Wake-ups: a BLF change is ignored with WakeOnBLF off; an expansion module's key closes it.
    saver->show();
    // A BLF change may close the saver only with WakeOnBLF on. The key of an expansion module that
    // follows needs no such setting, and it starts the countdown again.
    root->wakeUp(ScreenSaver::BlfWakeUp);
    EXPECT_TRUE(saver->isVisible());
    { ExtPressButtonEvent press(1, 3, 0); QCoreApplication::sendEvent(m_window.get(), &press); }
    EXPECT_FALSE(saver->isVisible());
    EXPECT_TRUE(saver->timerActive());

    // Settings: switched off while shown closes it; on again while hidden restarts the
    // countdown with the new period.
    saver->show();
    setting(node, "Enable", "false");
    saver->configNotify({{node, "Enable"}});
    EXPECT_FALSE(saver->isVisible());
    EXPECT_FALSE(saver->timerActive());
    setting(node, "Enable", "true");
    setting(node, "Time", "45s");
    // Both changes come in one notice, so the countdown that starts has to use the new 45 s and
    // not the 60 s from before.
    saver->configNotify({{node, "Enable"}, {node, "Time"}});
    EXPECT_TRUE(saver->timerActive());
    EXPECT_EQ(45000, saver->period());

    // The picture: a name only in the custom folder is found there, through the control tool.
    writeFile(rootPath("/usr/images/custom/saver.png"), readFile(rootPath("/var/images/darkScreen.png")));
    // A name with a slash is replaced by the default picture, which loads. "none.png" is an
    // allowed name without a file, so it is still passed to the control tool but leaves the saver
    // without a picture.
    const struct {
        const char *name;
        const char *control;
        bool loaded;
    } images[] = {
        {"saver.png", "[\"image\", \"set\", \"phone\", \"screensaver\", \"saver.png\"]\n", true},
        {"a/b.png", "[\"image\", \"set\", \"phone\", \"screensaver\", \"phone_default.png\"]\n", true},
        {"none.png", "[\"image\", \"set\", \"phone\", \"screensaver\", \"none.png\"]\n", false},
    };
    for (const auto &i : images) {
        SCOPED_TRACE(i.name);
        setting(node, "Image", i.name);
        unlink(rootPath("/tmp/control.log").c_str());
        saver->configNotify({{node, "Image"}});
        EXPECT_EQ(i.control, readFile(rootPath("/tmp/control.log")));
        EXPECT_EQ(i.loaded, !saver->image().isNull());
    }
}

// The body keys a typed screen configuration reads after "typeScreen", with plain values.
std::string typedBodyKeys(int type)
{
    using namespace MenuConfig;
    // The six spaces put the key at the same depth as "typeScreen" in the body, after which the
    // text is appended. A different indent would place the key elsewhere or break the file. In the
    // values below "~" is YAML's null and "{}" an empty map.
    const std::string address = "      dataFromConfig: config.UserInterface.Common.Language\n";
    switch (type) {
    case kScreenRadioButtonBox:
    case kScreenSecurityMode:
    case kScreenCipherType:
    case kScreenChooseWidget:
        return address + "      buttons: {}\n";
    case kScreenRadioButtonTimeZone:
        return "      country: RU\n";
    case kScreenRadioButtonRingtones:
    case kScreenRadioButtonImages:
    case kScreenCheckBox:
        return address;
    case kScreenInputIP:
    case kScreenInputDomainName:
    case kScreenInputText:
    case kScreenInputLatinAndDigit:
    case kScreenInputNumber:
    case kScreenInputPassword:
    case kScreenInputDate:
    case kScreenInputTime:
        return address + "      regexp: ~\n";
    case kScreenQuestion:
        return "      question: ~\n";
    case kScreenCommandQuestion:
        return "      question: ~\n      command: ~\n";
    case kScreenUpgradeFW:
    case kScreenRebooting:
        return "      text: loc.Menu\n";
    case kScreenCounter:
    case kScreenBrightnessCounter:
    case kScreenBacklightTimeCounter:
    case kScreenSoundVolumeCounter:
    case kScreenTransparencyCounter:
        return address + "      begin: 0\n      end: 1\n      step: 1\n      beginLabel: ~\n      endLabel: ~\n";
    case kScreenInfoEnum:
    case kScreenWiFiAvailableNetworkInfo:
        return "      buttons: {}\n";
    default:
        // The remaining types are described by their "typeScreen" line alone.
        return "";
    }
}

// A menu description with one screen per type keyword and none of the persistent screens'
// configurations: the window still builds its persistent screens, and each type gives its
// class, the persistent screen, or null with the factory's lines.
TEST_F(UiMainWindowTest, FactoryOverEveryTypeKeyword)
{
    std::string menu = "screensTree:\n  Menu:\nbuttons:\n  buttonBack:\n    type: back\n    label: loc.Back\nscreens:\n"
                       "  Menu:\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: list\n";
    // One screen per type number, named T0, T1 and so on, up to and including the unknown type.
    // The name carries the number, so the second loop can ask for each screen by it.
    for (int type = 0; type <= MenuConfig::kScreenTypeUnknown; ++type)
        menu += "  T" + std::to_string(type) + ":\n    head:\n      label: loc.Menu\n    body:\n      typeScreen: " +
                MenuConfig::ConfigObject::typeToString(type) + "\n" + typedBodyKeys(type);
    menu += "root:\n  typeScreen: root\n  icons: {}\n  bottom:\n    buttons: []\n    defaultState: {}\n";
    const std::string path = rootPath("/etc/quillon/menu-every-type.yaml");
    writeFile(path, menu);

    // The window made by SetUp() is taken down in the order of TearDown(), because its screens
    // rest on the descriptions of the parser that is replaced here.
    m_window.reset();
    flushDeletes();
    m_parser->deleteScreens();
    m_parser.reset(new MenuParser);
    m_parser->parse(path);
    m_log.take();
    m_window.reset(new MenuWindow(m_parser->rootScreen()));
    ScreenFactory &factory = ScreenFactory::instance();
    // The description leaves out the persistent screens, so the factory reports the missing
    // configuration, and yet none of these screens may be null.
    EXPECT_TRUE(logged("Config Object 'ErrorMessage' Not Found"));
    for (BaseScreen *persistent : {factory.getRootState(), factory.getDialNumber(), factory.getErrorScreen(),
                                   static_cast<BaseScreen *>(factory.getCallScreen()), static_cast<BaseScreen *>(factory.getBLFPickup())})
        EXPECT_NE(nullptr, persistent);
    EXPECT_EQ("RootState", top());

    // The keys are the type numbers themselves, not the names of the constants, so a change in the
    // numbering has to be carried over here. A type that is missing from the map is expected to
    // give no screen.
    const std::map<int, std::string> classes{
        {0, "MenuState"},        {7, "HoldCallsListScreen"}, {8, "RConferenceHoldCallsScreen"},
        {18, "InputScreen"},    {19, "InputScreen"},           {20, "InputScreen"},
        {21, "InputScreen"},     {22, "InputScreen"},    {23, "InputScreen"},           {24, "InputScreen"},
        {25, "InputScreen"},     {31, "QuestionScreen"}, {32, "CommandQuestionScreen"}, {54, "UpgradeScreen"},
        {60, "Transfer"},        {61, "Forward"},        {62, "InfoEnumScreen"},        {71, "TestManager"},
        {74, "RebootingScreen"},
        {70, "CustomDNDScreen"}, {86, "CheckAccessScreen"},
        {10, "RadioButtonScreen"},
        {11, "RadioButtonTimeZoneScreen"},
        {12, "RingtonesScreen"}, {13, "ImagesScreen"},
        {30, "DateTimeSettingsScreen"}, {55, "BaseCounterScreen"}, {56, "BrightnessScreen"},
        {57, "BacklightTimeScreen"}, {58, "SoundVolumeScreen"}, {59, "TransparencyCounterScreen"},
        {72, "VoiceMailScreen"}, {73, "VoiceMailInfoScreen"},
        {35, "RemoteBookContactsScreen"}, {36, "RemoteBookGroupsScreen"}, {37, "RemoteBookContactsOptsScreen"},
        {38, "RemoteBookGroupsOptsScreen"}, {39, "RemoteBookSearchScreen"}, {40, "RemoteBookUpdateScreen"},
        {41, "RemoteBookSaveScreen"}, {42, "LDAPContactsScreen"}, {43, "PhoneBookGroupsScreen"},
        {44, "PhoneBookContactsScreen"}, {45, "PBContactsOptsScreen"}, {46, "PBGroupsOptsScreen"},
        {47, "PBInfoScreen"}, {48, "EditContactScreen"}, {49, "AddContactScreen"}, {50, "AddGroupScreen"},
        {51, "EditGroupScreen"}, {52, "PBSearchContactScreen"}, {53, "SelectCallingNumberScreen"},
        {63, "HistoryCallScreen"}, {64, "HistoryCallScreen"}, {65, "HistoryCallScreen"}, {66, "HistoryCallScreen"},
        {67, "HistoryOptsScreen"}, {68, "HistoryInfoScreen"}, {69, "HistorySearchContactScreen"},
        {14, "SecurityModeScreen"}, {15, "CipherTypeScreen"}, {76, "WiFiNetworkScreen"},
        {77, "WiFiSavedNetworksScreen"}, {78, "WiFiSavedNetworksOptionsScreen"},
        {79, "WiFiAvailableNetworksScreen"}, {80, "WiFiAvailableNetworkInfoScreen"},
        {81, "WiFiAvailableNetworkInputScreen"}, {82, "BluetoothDeviceScreen"}, {83, "BluetoothSavedDevicesScreen"},
        {84, "BluetoothScanScreen"}, {85, "BluetoothSavedDevicesOptionsScreen"}};
    for (int type = 0; type <= MenuConfig::kScreenTypeUnknown; ++type) {
        const std::string name = "T" + std::to_string(type);
        SCOPED_TRACE(name + " " + MenuConfig::ConfigObject::typeToString(type));
        m_log.take();
        BaseScreen *screen = factory.create(name);
        const std::string lines = m_log.take();
        // The line break at the end is needed: without it, type 1 would also match the line of
        // type 10 or 16.
        const bool unknown = lines.find("Unknown type screen: " + std::to_string(type) + "\n") != std::string::npos;
        // Types 2 and 87 give screens that the factory keeps. They must leave the round before the
        // unique_ptr below takes hold, which would delete a screen still in use.
        if (type == 2 || type == 87) {
            EXPECT_EQ(type == 2 ? factory.getDialNumber() : factory.getBLFPickup(), screen);
            continue;
        }
        std::unique_ptr<BaseScreen> made(screen);
        auto it = classes.find(type);
        if (it != classes.end()) {
            ASSERT_NE(nullptr, screen);
            EXPECT_EQ(it->second, screen->metaObject()->className());
            EXPECT_EQ(std::string::npos, lines.find("NOT created"));
            continue;
        }
        // What remains has no entry in the map: the result is null, and the log has to say which
        // screen was not made.
        EXPECT_EQ(nullptr, screen);
        EXPECT_NE(std::string::npos, lines.find("Screen '" + name + "' NOT created")) << lines;
        // Types the program has no class for are unknown; types whose class comes later are not.
        if (type == 1 || type == 3 || type == 9 || type == MenuConfig::kScreenTypeUnknown) {
            EXPECT_TRUE(unknown) << lines;
        }
        if (type == 0 || type == 16 || type == 62) {
            EXPECT_FALSE(unknown) << lines;
        }
    }
}

// Call events as the SIP program sends them: a hidden call announced again is returned; the
// talking notice reaches the call screen from the top; an outgoing call placed elsewhere
// reaches the call screen while the dial-number screen is on top.
TEST_F(UiMainWindowTest, CallEventsReachTheCallScreen)
{
    CallScreen *callScreen = ScreenFactory::instance().getCallScreen();
    const int id = incomingCall("2001", 1, "ringing");
    // The mark is written into the database behind the program's back, so the cache has to be
    // updated before the notice, or the window would still see the call as not hidden.
    sqlExec("/var/lib/databases/monitoring.db", "UPDATE Calls SET hiddenCallType = 1 WHERE id = " + std::to_string(id) + ";");
    CallsCacheList::getInstance().update();
    send(MQType::callReceiveInvite, invite(id));
    // The notice has changed the stored mark from 1 to 2. It is read from the database, which
    // shows that the change was written and not just kept in memory.
    EXPECT_EQ("2", column(id, "hiddenCallType"));
    EXPECT_EQ("CallScreen", top());
    EXPECT_EQ(id, callScreen->getCurrentCallId());

    voipRows({"status", std::to_string(id), "talking"});
    CallsCacheList::getInstance().update();
    // The notice carries only the id. That the call is now talking comes from the row and the
    // cache, which were brought up to date before it.
    send(MQType::callTalking, le32(id));
    EXPECT_EQ(BaseScreen::answeredCall, callScreen->currentScreenType());

    // The remote end leaves the busy state for the default 3 s; its Close key ends it.
    voipRows({"delete", std::to_string(id)});
    CallsCacheList::getInstance().update();
    send(MQType::callEnd, callEnd(id));
    // The answered call does not vanish at once: its busy state keeps the call screen on top,
    // unlike a call that ends while it rings. The Close action below spares the case the wait.
    EXPECT_EQ("CallScreen", top());
    callScreen->getCallScreenList()->getCurrentScreen()->actionEndCall();
    flushDeletes();
    ASSERT_EQ("RootState", top());

    key(QEvent::KeyPress, Qt::Key_5, "5");
    ASSERT_EQ("DialNumber", top());
    const std::vector<int> out = voipRows({"call-out", "3001", "0", "0"});
    ASSERT_EQ(1u, out.size());
    CallsCacheList::getInstance().update();
    std::vector<uint8_t> sendInvite = le32(out[0]);
    // Seven zeros after the 4-byte id make 11 bytes, the same length as the notice of an incoming
    // call.
    sendInvite.insert(sendInvite.end(), 7, 0);
    send(MQType::callSendInvite, sendInvite);
    EXPECT_EQ("CallScreen", top());
    EXPECT_EQ(out[0], callScreen->getCurrentCallId());
    EXPECT_EQ(BaseScreen::outcomingCall, callScreen->currentScreenType());
}

// The directory's answer names the caller of the shown call; one for another number names nobody.
TEST_F(UiMainWindowTest, DirectoryAnswerNamesTheShownCaller)
{
    QSignalSpy names(&PhoneBookManager::instance(), &PhoneBookManager::updatedLDAPName);
    const int id = incomingCall("2001", 1, "ringing");
    send(MQType::callReceiveInvite, invite(id));
    ASSERT_EQ("CallScreen", top());

    // The answer is two texts, each closed by a zero: a name and then the number it belongs to.
    // Bob has 99 while the shown caller is 2001, so no name may be announced.
    const std::vector<uint8_t> other = {'B', 'o', 'b', 0, '9', '9', 0};
    send(MQType::rbuContactInfo, other);
    EXPECT_EQ(0, names.count());
    const std::vector<uint8_t> answer = {'A', 'n', 'n', 0, '2', '0', '0', '1', 0};
    send(MQType::rbuContactInfo, answer);
    ASSERT_EQ(1, names.count());
    // The signal's first argument carries the contact, so the name can be read from it without
    // asking the phone book.
    EXPECT_EQ("Ann", names.at(0).at(0).value<Contact>().getName().toStdString());
}

// The "Message" key and the screens under which keys are only logged.
TEST_F(UiMainWindowTest, MessageKeyAndKeysUnderTheRebootScreen)
{
    key(QEvent::KeyPress, Qt::Key_M);
    EXPECT_EQ("Messages", top()) << "the messages screen opens";
    // The key was shown to work on the idle screen just before, so its silence here is due to the
    // pickup screen on top.
    ScreenStack::instance().showBLFPickup(nullptr);
    ASSERT_EQ("BLFPickup", top());
    m_log.take();
    key(QEvent::KeyPress, Qt::Key_M);
    EXPECT_EQ(std::string::npos, m_log.take().find("Messages")) << "nothing under the BLF pickup screen";

    ScreenStack::instance().enterScreen(ScreenFactory::instance().create("Rebooting"), nullptr);
    ASSERT_EQ("Rebooting", top());
    m_log.take();
    key(QEvent::KeyPress, Qt::Key_5, "5");
    // Lifting the handset is a release, so this half of a key stroke has to be stopped as well as
    // the press, with a log line of its own.
    key(QEvent::KeyRelease, Qt::Key_O);
    EXPECT_TRUE(logged("[Screen: Rebooting] Ignore keyPressEvent()"));
    EXPECT_TRUE(logged("[Screen: Rebooting] Ignore keyReleaseEvent()"));
    EXPECT_EQ("Rebooting", top());
}

// The missed calls the SIP program records in the history, counted at each call-status
// notice and each return to the idle screen; the notification switch and a cleared history.
TEST_F(UiMainWindowTest, MissedCallsCountFromTheHistory)
{
    const char *node = "config.UserInterface.Notifications";
    // Adds one missed call from 2001 to the history. The program is not told of it, so the count
    // moves only at the next check.
    auto missedCall = [] { return voipRows({"history", "missed", "2001", "0", "1", "200: OK"}); };
    MissedCallsController &missed = MissedCallsController::instance();
    setting(node, "MissedCalls", "true");
    missed.configNotify({{node, "MissedCalls"}});
    // Connected after the switch has been turned on, so the update counts below start from zero
    // without that first notice.
    QSignalSpy updates(&missed, &MissedCallsController::updateMissedCalls);

    m_log.take();
    // The value in the notice is 0 throughout this case; which calls are new is worked out from
    // the history.
    send(MQType::notifyCallStatus, le32(0));
    EXPECT_TRUE(logged("Can't check missing calls. Bad callId value")) << "no missed call yet";
    EXPECT_EQ(0u, missed.missedCalls());
    missedCall();
    send(MQType::notifyCallStatus, le32(0));
    EXPECT_EQ(1u, missed.missedCalls());
    for (int i = 0; i < 3; ++i)
        missedCall();
    // An answered call between the missed ones and the check: 1 + 3 missed calls make 4, and this
    // row must not make it 5.
    voipRows({"history", "answered", "2002", "0", "1", "200: OK"});
    key(QEvent::KeyPress, Qt::Key_5, "5");
    // Coming back from the dial screen shows the idle screen again, which runs the check without a
    // notice from the SIP program.
    ScreenStack::instance().goToRoot();  // the idle screen's show counts too
    EXPECT_EQ(4u, missed.missedCalls());
    // One update brought 1 and one brought 4. The three calls added together are reported once,
    // not one by one.
    ASSERT_EQ(2, updates.count()) << "one update per count";
    EXPECT_EQ(4u, updates.last().at(0).toUInt());

    // Off: nothing reported or counted; on again: the calls missed meanwhile count.
    setting(node, "MissedCalls", "false");
    missed.configNotify({{node, "MissedCalls"}});
    EXPECT_EQ(0u, updates.last().at(0).toUInt());
    // Two calls arrive while the count is switched off, and even a direct check leaves it at 0.
    // Switched on again, the earlier 4 and these 2 give 6.
    missedCall();
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(0u, missed.missedCalls());
    setting(node, "MissedCalls", "true");
    missed.configNotify({{node, "MissedCalls"}});
    EXPECT_EQ(6u, missed.missedCalls());
    EXPECT_EQ(6u, updates.last().at(0).toUInt());

    missed.resetMissedCalls();
    EXPECT_EQ(0u, updates.last().at(0).toUInt());
    // A history made anew numbers from 1 again: that check only catches up.
    sqlExec("/mnt/nand/phone_data/call_history/history.db",
            "DELETE FROM HistoryCalls; DELETE FROM sqlite_sequence WHERE name = 'HistoryCalls';");
    // With the row in sqlite_sequence gone, SQLite numbers the new call 1, below the last id the
    // controller has seen. This check takes over the new numbering and counts nothing; the call
    // after it is counted as 1.
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(0u, missed.missedCalls());
    missedCall();
    missed.checkMissedCalls();
    EXPECT_EQ(1u, missed.missedCalls());
}

}  // namespace
