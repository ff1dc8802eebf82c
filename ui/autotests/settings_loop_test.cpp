// A setting written from the UI goes round the whole loop: a ConfigEvent sent to the main
// window, the cmSet package through the handler chain, one eSetAndSave from the
// configuration manager to sim-configd, its tree file, "Params applied", the daemon's
// notice back into the store and to the subscribed observer on the main thread.
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

#include "UiChain.h"
#include "configmanager/ConfigData.h"
#include "configmanager/ConfigManager.h"
#include "configmanager/IObserver.h"
#include "configmanager/RConfiguration.h"
#include "configmanager/StartupGate.h"
#include "history/Clock.h"
#include "history/HistoryManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::UiChain;

namespace {

// The same name goes into the tree's Trace Mode line and into m_log, so the lines logged() waits
// for land in the file it reads.
const char kLogFile[] = "ui-settings.log";
const std::string kNode = "config.UserInterface.Probe";

// Gathers the pairs of all its notices in one list, so a test can check what arrived, in which
// order and how much in total.
class Watcher : public IObserver {
public:
    void configNotify(const ObserverKeyList &keys) override
    {
        seen.insert(seen.end(), keys.begin(), keys.end());
        // Once false it stays false: a single notice on another thread is enough to fail the
        // check.
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    ObserverKeyList seen;
    bool onMainThread = true;
};

class UiSettingsLoopTest : public ::testing::Test {
protected:
    // The order matters: the daemon has its tree, with First already set to 1, before the
    // configuration manager starts, and the window and its receiver exist before the watcher
    // subscribes.
    void SetUp() override
    {
        ASSERT_TRUE(UiChain::start());
        ASSERT_TRUE(m_configd.start(ui_test::configTree(std::string("config.Trace.Common Mode ") + kLogFile +
                                                        "\nconfig.Trace.Quillon Debug true\n" + kNode + " First 1\n")));
        ASSERT_TRUE(UiChain::startConfigManager());

        m_window.reset(new MenuWindow(nullptr));
        auto *receiver = new EventReceiver(m_window.get());
        auto *thread = new QThread;
        // The receiver moves and is connected before the thread starts, so process() runs on that
        // thread and the started signal is not missed. newEvent then crosses back to the window's
        // thread as a queued call.
        receiver->moveToThread(thread);
        QObject::connect(thread, &QThread::started, receiver, &EventReceiver::process);
        QObject::connect(receiver, &EventReceiver::newEvent, m_window.get(), &MenuWindow::handleEvent);
        thread->start();

        ASSERT_TRUE(MessageSender::instance().cmAttach(m_watcher, {kNode}));
        // Attaching is a request that takes effect later. Without this wait a test could write
        // before the subscription exists and miss the notice.
        ObserverList observers;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return RConfiguration::instance().getObservers(kNode, observers) && !observers.empty(); }, 5000));
    }

    // Sends one event with lines (param, value) of the probe node to the window.
    static bool write(const std::vector<std::pair<std::string, std::string>> &lines)
    {
        ConfigEvent event(1000, 0);
        for (const auto &l : lines)
            event.add(kNode, l.first, l.second);
        event.finish();
        return EventSender::instance().sendEvent(&event);
    }

    // Polls while the event loop runs, which notices on the main thread need. The count is a
    // minimum, so more occurrences pass too.
    bool logged(const std::string &text, size_t count = 1)
    {
        return QTest::qWaitFor([&] { return countOf(m_log.all(), text) >= count; }, 5000);
    }
    // Counts pairs since the test began, not notices: one write of Greeting brings two pairs,
    // First and Greeting.
    bool noticed(size_t pairs)
    {
        return QTest::qWaitFor([&] { return m_watcher.seen.size() >= pairs; }, 5000);
    }
    // Reads the program's own copy, not the daemon's tree; the marker keeps a missing parameter
    // apart from an empty value.
    std::string stored(const std::string &param)
    {
        return RConfiguration::optionalString(kNode, param).value_or("<none>");
    }

    LogCapture m_log{kLogFile};
    ui_test::ConfigDaemon m_configd;
    std::unique_ptr<MenuWindow> m_window;
    Watcher m_watcher;
};

TEST_F(UiSettingsLoopTest, OneLineReachesTheTreeAndComesBack)
{
    // The result of write() is not checked below, so the test first makes sure that events have
    // this window as their target.
    ASSERT_EQ(m_window.get(), EventSender::instance().target());
    write({{"Greeting", "hello"}});
    ASSERT_TRUE(m_configd.waitOutput("configd: set " + kNode + " Greeting", 5000)) << m_configd.output();
    ASSERT_TRUE(noticed(1));
    EXPECT_TRUE(m_watcher.onMainThread);
    EXPECT_EQ((ObserverKeyList{{kNode, "First"}, {kNode, "Greeting"}}), m_watcher.seen) << "the daemon sends the whole node";
    EXPECT_EQ("hello", stored("Greeting"));
    EXPECT_NE(std::string::npos, readFile(ui_test::ConfigDaemon::treeFile()).find(kNode + " Greeting hello"));
    EXPECT_TRUE(logged("Params applied"));
    EXPECT_TRUE(logged("node: " + kNode + ", param: Greeting, value: hello"));
}

TEST_F(UiSettingsLoopTest, LinesInOrderInOneRequestAndValuesExactly)
{
    // Holds a real TAB and a real line feed, then a backslash followed by the letter n, and a
    // closing backslash. Decoding the escapes twice would turn that pair into a second line feed.
    const std::string awkward = "tab\there\nconfig.Evil Injected 1\\n\\";
    write({{"A", "1"}, {"B", "2"}, {"C", awkward}});
    // C is the last line of the request, so once it is reported the output already holds A and B.
    ASSERT_TRUE(m_configd.waitOutput("configd: set " + kNode + " C", 5000));
    const std::string out = m_configd.output();
    const size_t a = out.find("configd: set " + kNode + " A");
    const size_t b = out.find("configd: set " + kNode + " B");
    const size_t c = out.find("configd: set " + kNode + " C");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(std::string::npos, out.substr(a, c - a).find("answer")) << "one request: no answer between its sets";
    // Four pairs: First from the starting tree, then A, B and C.
    ASSERT_TRUE(noticed(4));
    EXPECT_EQ(awkward, stored("C")) << "TAB, line feed and backslash arrive exactly";
    EXPECT_EQ(std::string::npos, out.find("config.Evil")) << "a line feed in a value adds no setting";
    EXPECT_EQ("1", stored("A"));
    EXPECT_EQ("2", stored("B"));
}

TEST_F(UiSettingsLoopTest, EmptyAndRefusedWritesChangeNothing)
{
    // Lines without their line feed: nothing to write.
    const std::vector<uint8_t> payload = ConfigData::writePayload('\t', kNode + "\tFirst\t9" + std::string(1, '\0'));
    // Built by hand and put straight on the queue, so neither ConfigEvent nor the window shapes
    // what the configuration manager gets.
    std::vector<uint8_t> p = makePackage(mqEventManager, MQModule::menuManager, MQModule::configManager, MQType::cmSet,
                                         payload.data(), payload.size());
    MessageQueue queue;
    ASSERT_TRUE(queue.send(asPackage(p), p.size()));
    EXPECT_TRUE(logged("sendNewData(): data is empty"));

    // Blanks separate the fields of a tree line, so this name would read back as parameter Bad
    // with the value "Name x".
    write({{"Bad Name", "x"}});
    EXPECT_TRUE(logged("Params are not applied"));
    EXPECT_TRUE(m_configd.waitOutput("eSetAndSave from module 6 refused: bad node or parameter", 3000));
    EXPECT_EQ(std::string::npos, m_configd.output().find("configd: set ")) << "neither request set anything";
    EXPECT_EQ("1", stored("First"));
    EXPECT_EQ(std::string::npos, readFile(ui_test::ConfigDaemon::treeFile()).find("Bad Name"));
    // A good line after them: its notice comes through the same daemon and queue after any
    // the refused ones could have caused, so it is the only one seen.
    write({{"Greeting", "after"}});
    ASSERT_TRUE(noticed(2));
    EXPECT_EQ((ObserverKeyList{{kNode, "First"}, {kNode, "Greeting"}}), m_watcher.seen);
}

// A language the user chooses reaches the history's call times with the daemon's notice.
TEST_F(UiSettingsLoopTest, HistoryTimesFollowTheLanguage)
{
    Clock::setTestTime(QDateTime(QDate(2026, 3, 12), QTime(18, 0)));
    const std::string node = "config.UserInterface.Common";
    HistoryManager &history = HistoryManager::instance();
    ObserverList observers;
    // The history must be subscribed before the language changes, or it would miss the notice; the
    // count of one also shows that it did not subscribe twice.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return RConfiguration::instance().getObservers(node, "Language", observers) &&
                   std::count(observers.begin(), observers.end(), history.observerToken()) == 1;
        },
        5000));
    const QDateTime monday(QDate(2026, 3, 9), QTime(9, 30));
    EXPECT_EQ("Mon 09:30", history.formatTime(monday).toStdString());

    // write() is tied to the probe node, so this event is put together here.
    ConfigEvent event(1000, 0);
    event.add(node, "Language", "RU");
    event.finish();
    ASSERT_TRUE(EventSender::instance().sendEvent(&event));
    EXPECT_TRUE(QTest::qWaitFor([&] { return history.formatTime(monday) == QString::fromUtf8("Пн 09:30"); }, 5000))
        << history.formatTime(monday).toStdString();
    // The test time is shared by the whole process, so it is cleared for the tests that follow.
    Clock::setTestTime(QDateTime());
}

}  // namespace
