// The configuration manager against the real broker and sim-configd: start-up requests,
// the whole default tree, change notices per observer, list removal, trace changes.
#include <gtest/gtest.h>

#include <phone/config_object.h>
#include <phone/parley.h>
#include <phone/sundry.h>

#include <sys/msg.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "configmanager/ConfigManager.h"
#include "configmanager/IObserver.h"
#include "configmanager/RConfiguration.h"
#include "configmanager/StartupGate.h"
#include "console/ExtConsoleManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/QuillonLog.h"
#include "sockethandler/SocketHandler.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using ui_test::nextPackage;
using ui_test::pkg;

namespace {

// Used both for the capture and as the Mode value in overrides(). The two must agree, so that
// m_log still sees the program's lines after the manager has applied its log settings.
const char kLogFile[] = "ui-config.log";
// List bases without a number: the tests append the index, so kWifi + "2" is the node of the
// second network.
const std::string kWifi = "config.Network.WiFi.SavedNetworks.Network";
const std::string kDevice = "config.UserInterface.Bluetooth.SavedDevices.Device";

// Lends its token to the subscriptions. The tests read the notices from the queue themselves, so
// configNotify has nothing to do.
class Watcher : public IObserver {
public:
    void configNotify(const ObserverKeyList &) override {}
};

// Joins a real broker, the simulated daemon, a socket handler and a manager in one process. A test
// calls startBus() first and then either startManager(), or startLogWait() alone when it needs to
// look at the state before the manager's thread runs. Changes go out through request(),
// subscriptions through subscribe(), and the resulting notices are read with nextNotice().
class UiConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_test::makeQueueKeyFile();
        // A short period lets the second warning of WaitsForModeAndWarnsMeanwhile come within that
        // test's 5000 ms.
        ConfigManager::setRepeatPeriod(300);
        ASSERT_TRUE(m_broker.start());
    }
    // Also runs when SetUp or a test stops early, hence the checks. A running manager is stopped.
    // One whose log wait ended without a run is deleted. One still waiting for its log is left
    // alone, because the detached thread is using it.
    void TearDown() override
    {
        if (m_handler)
            m_handler->stop();
        if (m_running)
            m_manager->stop();
        // A manager whose log wait ended and whose thread never started has no user left.
        if (!m_running && m_logReady)
            delete m_manager;
    }

    static std::string overrides()
    {
        // The leading std::string makes the + signs join text instead of adding to pointers. Each
        // line reads node, parameter, value, so kWifi + "1 SSID net1\n" sets SSID of the node that
        // ends in Network1.
        return std::string("config.Trace.Common Mode ") + kLogFile + "\nconfig.Trace.Quillon Debug true\n" +
               kWifi + "1 SSID net1\n" + kWifi + "2 SSID net2\n" + kWifi + "3 SSID net3\n" + kDevice + "1 MAC m1\n" +
               kDevice + "2 MAC m2\n" + kDevice + "3 MAC m3\n" +
               "config.UserInterface.Probe First 1\nconfig.UserInterface.Probe Second 2\n";
    }

    void startBus(const std::string &tree)
    {
        ASSERT_TRUE(m_configd.start(tree));
        m_handler = new SocketHandler;
        // The thread is detached, so the handler has to stay alive beyond this function. TearDown
        // stops it but does not delete it.
        std::thread(&SocketHandler::run, m_handler).detach();
        // Returns once the bus is ready, so that the manager's first request is not sent before
        // there is a connection.
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }

    // Steps 6-7 of the program's start on a thread of the test: m_logReady once done.
    void startLogWait()
    {
        m_manager = new ConfigManager;
        m_manager->requestNode("config.Trace");
        // waitForLog() blocks until the log settings are applied. On a thread of its own the test
        // can watch that wait, and m_logReady is atomic because one thread sets it and another
        // reads it.
        std::thread([this] {
            m_manager->waitForLog();
            m_logReady = true;
        }).detach();
    }

    // Steps 6-10 of the program's start: trace first, then the thread and the gate.
    void startManager()
    {
        startLogWait();
        // The log wait must be over before run() starts, so that two threads do not handle the
        // manager's packages at once.
        ASSERT_TRUE(waitFor([&] { return m_logReady.load(); }, 10000));
        // Set before the thread starts, so that TearDown stops the manager even if the gate does
        // not open in time.
        m_running = true;
        std::thread(&ConfigManager::run, m_manager).detach();
        ASSERT_TRUE(waitFor(startupGateOpen, 10000));
    }

    // Packages of any type waiting in the process's queue.
    size_t queued() const
    {
        msqid_ds state{};
        // A failed msgctl also gives 0. A test that waits for an empty queue should therefore see
        // a higher count first, as the gate test does.
        return msgctl(m_queue.id(), IPC_STAT, &state) == 0 ? state.msg_qnum : 0;
    }

    // A request of the configuration client, sent as this process (module 6).
    static void request(int type, const std::vector<std::array<const char *, 3>> &items)
    {
        ASSERT_TRUE(ui_test::configRequest(type, items));
    }

    // Sends what an observer's attach would send, in the name of the menu manager. In keys,
    // "node;" subscribes to a node and "node,param;" to one parameter, and several may follow each
    // other. The observer is named by its token.
    void subscribe(uint8_t type, const IObserver &observer, const std::string &keys)
    {
        std::vector<uint8_t> payload = writeObserverKeys(observer.observerToken(), ';', keys);
        std::vector<uint8_t> p = makePackage(mqConfigManager, MQModule::menuManager, MQModule::configManager, type,
                                             payload.data(), payload.size());
        ASSERT_TRUE(m_queue.send(asPackage(p), p.size()));
    }

    // The next cmNotify for observer: its (node, param) pairs.
    std::optional<ObserverKeyList> nextNotice(const IObserver &observer, int timeoutMs = 5000)
    {
        // One deadline covers the whole loop, so packages for other observers do not extend the
        // time.
        Deadline deadline(timeoutMs);
        while (!deadline.expired()) {
            auto got = nextPackage(m_queue, mqMenuManager, deadline.leftMs());
            if (!got)
                break;
            const MQPackage *p = pkg(*got);
            EXPECT_EQ(MQType::cmNotify, p->type);
            EXPECT_EQ(MQModule::configManager, p->source);
            if (readObserverToken(p->payload, p->length) == observer.observerToken())
                return parseObserverKeys(p->payload, p->length);
            // Such a package has left the queue for good: a later call for that other observer
            // will not find it. Ask for notices in an order that allows for this.
            m_others.push_back(*got);
        }
        return std::nullopt;
    }

    // Declared first, so it is built before the processes below and destroyed after them, and what
    // they cause to be logged in between is captured.
    LogCapture m_log{kLogFile};
    BrokerProcess m_broker;
    ui_test::ConfigDaemon m_configd;
    SocketHandler *m_handler = nullptr;  // never destroyed, as in the program
    ConfigManager *m_manager = nullptr;
    std::atomic<bool> m_logReady{false};
    bool m_running = false;
    MessageQueue m_queue;
    std::vector<std::vector<uint8_t>> m_others;
};

TEST_F(UiConfigManagerTest, StartUpFetchesTheWholeTreeInOrder)
{
    startBus(ui_test::configTree(overrides()));
    startManager();
    const std::string log = m_log.all();
    EXPECT_LT(log.find("Log is ready"), log.find("Config Manager Ready"));

    for (int i = 1; i <= 6; i++)
        ASSERT_TRUE(m_configd.waitOutput("eGet from module 6: config.Console.Console" + std::to_string(i), 5000)) << i;
    RConfiguration &store = RConfiguration::instance();
    EXPECT_TRUE(waitFor([] { return ExtConsole::ExtConsoleManager::configReceived(); }, 5000));
    EXPECT_EQ("80", store.getString("config.Console.Console6.Display", "Transparency"));
    // The seven subtrees come in one answer larger than a package: stored whole.
    EXPECT_NE(std::string::npos, m_log.all().find("handed over by reference"));
    EXPECT_EQ("Light", store.getString("config.UserInterface.Common", "Theme"));
    EXPECT_EQ("false", store.getString("config.Features.Pickup.Notification", "Enable"));
    EXPECT_TRUE(store.hasNode("config.VoIP.Accounts.Account8.SIP.Common"));
    EXPECT_EQ("net3", store.getString(kWifi + "3", "SSID"));

    // Handled packages beyond the sixth ask for nothing more.
    Watcher w;
    // The same observer attaches three times, which gives the manager three more packages to
    // handle and leaves three entries in the observer list.
    for (int i = 0; i < 3; i++)
        subscribe(MQType::cmAttach, w, "config.UserInterface.Common,Theme;");
    ObserverList list;
    // A list of three proves that the manager has dealt with all the extra packages. The daemon's
    // output is read only after that, so a surplus request would be in it.
    ASSERT_TRUE(waitFor([&] { return store.getObservers("config.UserInterface.Common", "Theme", list) && list.size() == 3; }, 5000));

    std::string out = m_configd.output();
    // The blank and bracket after the name keep a request for a node below config.Trace from
    // matching.
    size_t trace = out.find("eGet from module 6: config.Trace (");
    size_t version = out.find("eGet from module 6: config.Version");
    size_t features = out.find("eGet from module 6: config.Features");
    size_t console1 = out.find("eGet from module 6: config.Console.Console1");
    ASSERT_NE(std::string::npos, trace);
    EXPECT_LT(trace, version);
    EXPECT_LT(version, features);
    EXPECT_LT(features, console1);
    // An exact count, so a console node asked for twice fails here although the waits above were
    // satisfied.
    EXPECT_EQ(6u, countOf(out, "eGet from module 6: config.Console.Console"));
}

TEST_F(UiConfigManagerTest, NoticesReachEachObserverOnce)
{
    startBus(ui_test::configTree(overrides()));
    startManager();
    // The daemon's notice carries the whole changed node.
    const std::string node = "config.UserInterface.Probe";
    Watcher nodeWatcher, bothWatcher, lateWatcher;
    subscribe(MQType::cmAttach, nodeWatcher, node + ";");
    // One observer holds two subscriptions, to the node and to its Second parameter, in a single
    // package.
    subscribe(MQType::cmAttach, bothWatcher, node + ";" + node + ",Second;");
    subscribe(MQType::cmAttach, lateWatcher, node + ",Third;");
    ObserverList list;
    // Parameter Second has an observer once the second package is handled, and by then the node
    // subscription sent before it is in place too.
    ASSERT_TRUE(waitFor([&] { return RConfiguration::instance().getObservers(node, "Second", list) && !list.empty(); }, 5000));

    request(eSetAndSave, {{node.c_str(), "First", "a"}, {node.c_str(), "Second", "b"}});
    auto seen = nextNotice(nodeWatcher);
    ASSERT_TRUE(seen);
    EXPECT_EQ((ObserverKeyList{{node, "First"}, {node, "Second"}}), *seen);
    EXPECT_EQ("b", RConfiguration::instance().getString(node, "Second")) << "stored before any observer runs";
    // Drops bothWatcher's notice about the first change. Otherwise the next nextNotice() for it
    // could return that one instead of the notice about "c".
    m_queue.clear();

    request(eSetAndSave, {{node.c_str(), "Second", "c"}});
    seen = nextNotice(bothWatcher);
    ASSERT_TRUE(seen);
    // The node subscription gives First and Second, as the daemon sends the whole node, and the
    // parameter subscription adds Second again: three pairs in one package.
    EXPECT_EQ((ObserverKeyList{{node, "First"}, {node, "Second"}, {node, "Second"}}), *seen)
        << "node and parameter observer";
    m_queue.clear();

    // Attached before the parameter existed: told once it arrives.
    request(eSetAndSave, {{node.c_str(), "Third", "3"}});
    seen = nextNotice(lateWatcher);
    ASSERT_TRUE(seen);
    // First and Second belong to the same node, but this observer asked for Third alone and hears
    // of nothing else.
    EXPECT_EQ((ObserverKeyList{{node, "Third"}}), *seen);
}

TEST_F(UiConfigManagerTest, RemovedListEntryCompactsTheStore)
{
    startBus(ui_test::configTree(overrides()));
    startManager();
    Watcher listWatcher;
    // Subscribes to the list base, not to an entry. This is how an observer learns that any
    // network of the list was removed.
    subscribe(MQType::cmAttach, listWatcher, kWifi + ";");
    ASSERT_TRUE(waitFor([&] {
        ObserverList list;
        return RConfiguration::instance().getObservers(kWifi, list) && !list.empty();
    }, 5000));

    request(eDelete, {{(kWifi + "2").c_str(), nullptr, nullptr}});
    auto seen = nextNotice(listWatcher);
    ASSERT_TRUE(seen);
    // A removal is reported as the node with an empty parameter, under the number the entry had
    // before the list closed up.
    EXPECT_EQ((ObserverKeyList{{kWifi + "2", ""}}), *seen);
    RConfiguration &store = RConfiguration::instance();
    // Read without waiting, because the store is changed before the notice goes out. Entry 3 moves
    // down to number 2, so net3 is now found there and number 3 is gone.
    EXPECT_EQ("net1", store.getString(kWifi + "1", "SSID"));
    EXPECT_EQ("net3", store.getString(kWifi + "2", "SSID"));
    EXPECT_FALSE(store.hasNode(kWifi + "3"));
}

// Saved Bluetooth devices keep their numbers: a deleted one leaves a gap, here as in the daemon.
TEST_F(UiConfigManagerTest, DeletedSavedDeviceLeavesAGap)
{
    startBus(ui_test::configTree(overrides()));
    startManager();
    Watcher listWatcher;
    subscribe(MQType::cmAttach, listWatcher, kDevice + ";");
    ASSERT_TRUE(waitFor([&] {
        ObserverList list;
        return RConfiguration::instance().getObservers(kDevice, list) && !list.empty();
    }, 5000));

    request(eDelete, {{(kDevice + "2").c_str(), nullptr, nullptr}});
    auto seen = nextNotice(listWatcher);
    ASSERT_TRUE(seen);
    // The notice has the same form as for a removed network; just the numbering of the remaining
    // entries differs.
    EXPECT_EQ((ObserverKeyList{{kDevice + "2", ""}}), *seen);
    RConfiguration &store = RConfiguration::instance();
    EXPECT_EQ("m1", store.getString(kDevice + "1", "MAC"));
    EXPECT_FALSE(store.hasNode(kDevice + "2"));
    EXPECT_EQ("m3", store.getString(kDevice + "3", "MAC"));
    // The blank after the number keeps a two-digit entry such as Device20 from matching Device2.
    EXPECT_EQ(std::string::npos, phone_test::readFile(ui_test::ConfigDaemon::treeFile()).find(kDevice + "2 "));
    EXPECT_NE(std::string::npos, phone_test::readFile(ui_test::ConfigDaemon::treeFile()).find(kDevice + "3 MAC m3"));
}

TEST_F(UiConfigManagerTest, TraceNoticesApplyAtOnce)
{
    startBus(ui_test::configTree(overrides()));
    startManager();
    EXPECT_TRUE(logGetLevel() & LOG_FLAG_DEBUG);
    request(eSetAndSave, {{"config.Trace.Quillon", "Debug", "false"}});
    ASSERT_TRUE(waitFor([] { return !(logGetLevel() & LOG_FLAG_DEBUG); }, 5000));

    // Lines logged after the notice go to the new output; every answer logs one.
    request(eSetAndSave, {{"config.Trace.Common", "Mode", "ui-moved.log"}});
    // Each poll sends another request, since one whose answer was logged before the output moved
    // would leave the new file empty.
    ASSERT_TRUE(waitFor([] {
        request(eSetAndSave, {{"config.UserInterface.Common", "Language", "EN"}});
        return !readFile(rootPath("/var/log/ui-moved.log")).empty();
    }, 5000, 100));
}

TEST_F(UiConfigManagerTest, TheGateWaitsForTheMainSubtreesWhateverAnswerComesFirst)
{
    startBus(ui_test::configTree(overrides()));
    // Only the log wait is run here. With no manager thread taking packages, the answers to the
    // two requests below pile up in the queue.
    startLogWait();
    ASSERT_TRUE(waitFor([&] { return m_logReady.load(); }, 10000));
    // Late answers to repeated requests for the log settings wait in the queue when the
    // thread starts, and the daemon is slow with the rest.
    request(eGet, {{"config.Trace", nullptr, nullptr}});
    request(eGet, {{"config.Trace", nullptr, nullptr}});
    ASSERT_TRUE(waitFor([&] { return queued() >= 2; }, 5000));
    // The stopped daemon cannot answer the requests the manager's thread will send, so the two
    // waiting answers are the only ones it gets.
    m_configd.signal(SIGSTOP);
    // Wakes the daemon when the test leaves early through a failed ASSERT, so that it is not still
    // stopped in the clean-up. On the normal path the daemon runs again by then, and a second
    // SIGCONT does no harm.
    struct Resume {
        ui_test::ConfigDaemon &daemon;
        ~Resume() { daemon.signal(SIGCONT); }
    } resume{m_configd};
    m_running = true;
    std::thread(&ConfigManager::run, m_manager).detach();
    // Taken off the queue: each was handled before the next was taken.
    ASSERT_TRUE(waitFor([&] { return queued() == 0; }, 5000));
    EXPECT_FALSE(startupGateOpen()) << "the window would be built without its settings";

    m_configd.signal(SIGCONT);
    ASSERT_TRUE(waitFor(startupGateOpen, 10000));
    RConfiguration &store = RConfiguration::instance();
    EXPECT_EQ("Light", store.getString("config.UserInterface.Common", "Theme"));
    EXPECT_EQ("false", store.getString("config.UserInterface.PhoneBook.LDAP", "LookupForIncomingCall"));
}

TEST_F(UiConfigManagerTest, WaitsForModeAndWarnsMeanwhile)
{
    std::string tree = ui_test::configTree(overrides());
    // Removes every Mode line, as the default tree may have one besides the override. The line
    // feed stays and leaves an empty line. At the end of the text without a line feed, the count
    // is large enough to erase the rest.
    for (size_t at; (at = tree.find("config.Trace.Common Mode")) != std::string::npos;)
        tree.erase(at, tree.find('\n', at) - at);
    startBus(tree);
    startLogWait();
    ASSERT_TRUE(m_log.waitFor("Param not found: Mode", 5000));
    // Two warnings show that the message is repeated while the wait goes on.
    ASSERT_TRUE(waitFor([&] { return countOf(m_log.all(), "Log settings not applied yet") >= 2; }, 5000));
    EXPECT_FALSE(m_logReady);
    EXPECT_FALSE(QuillonLog::instance().isReady());

    // The manager's thread is not running, so the wait itself has to handle this change. The value
    // names the captured file, which keeps the next log line visible to m_log.
    request(eSetAndSave, {{"config.Trace.Common", "Mode", kLogFile}});
    ASSERT_TRUE(waitFor([&] { return m_logReady.load(); }, 5000));
    EXPECT_TRUE(m_log.waitFor("Log is ready"));
}

}  // namespace
