// The console manager over a real pty with the module simulator at its far end (the scanner
// kept idle by a long sweep pause): start conditions and threads, framing limits, the
// address boundary, the console table, broadcasts, a hung-up line, and the power notices of
// /dev/ext_con with signals 40 and 41.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ScanTimings.h"
#include "database/Monitoring.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

class ConsoleManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ScanTimings idle;
        idle.sweepPauseMs = 3600 * 1000;
        setScanTimings(idle);
    }
    void TearDown() override
    {
        manager.reset();
        sim.reset();
    }
    void startSimulator(int modules)
    {
        sim = std::make_unique<consolesim::Simulator>(phone_test::RunRoot::shared().path(), modules);
        ASSERT_TRUE(sim->ok());
        sim->setStartDelay(50);
    }
    // Simulator, manager and its workers.
    void startLine(int modules)
    {
        startSimulator(modules);
        manager = std::make_unique<ExtConsoleManager>();
        ExtConsoleManager::setConfigReceived();
        ASSERT_EQ(0, manager->startPolling());
    }
    // Brings the module at address into its application as the scanner would.
    void bringUp(const std::shared_ptr<ExtBaseConsole> &console)
    {
        ASSERT_TRUE(console->updateInfo());
        ASSERT_TRUE(console->monitoring()->startApplication());
        ASSERT_TRUE(phone_test::waitFor([&] { return console->updateInfo() && console->isState(StateRunning); }, 5000));
    }
    static std::set<std::string> workerNames()
    {
        std::set<std::string> names;
        for (const auto &t : threads())
            if (t.first.rfind("Km40", 0) == 0)
                names.insert(t.first);
        return names;
    }

    phone_test::LogCapture log;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
};

}  // namespace

// The configuration mark is process-wide: this case needs a process where it is not set yet
// (ctest runs each case alone).
TEST_F(ConsoleManagerTest, StartPollingNeedsTheLineAndTheConfigurationMark)
{
    unlink(phone_test::rootPath("/dev/ttyS11").c_str());
    manager = std::make_unique<ExtConsoleManager>();
    EXPECT_EQ(-1, manager->startPolling());
    EXPECT_NE(std::string::npos, log.take().find("Can't polling devices, fd error"));
    manager.reset();

    startSimulator(0);
    manager = std::make_unique<ExtConsoleManager>();
    if (ExtConsoleManager::configReceived())
        GTEST_SKIP() << "the mark was set by an earlier case of this process";
    EXPECT_EQ(-1, manager->startPolling());
    EXPECT_NE(std::string::npos, log.take().find("Can't polling devices, console config error"));
    EXPECT_TRUE(workerNames().empty());

    ExtConsoleManager::setConfigReceived();
    EXPECT_EQ(0, manager->startPolling());
    // Linux keeps 15 characters of a thread's name.
    const std::set<std::string> expected{"Km40PacketSende", "Km40PacketBuild", "Km40Scaner", "Km40QueueUpdate"};
    EXPECT_TRUE(phone_test::waitFor([&] { return workerNames() == expected; }, 5000));
    EXPECT_EQ(QCoreApplication::instance()->thread(), manager->thread());
    auto *notifier = manager->powerControl()->findChild<QSocketNotifier *>();
    ASSERT_NE(nullptr, notifier);
    EXPECT_EQ(QCoreApplication::instance()->thread(), notifier->thread());
}

// The program's manager is never destroyed: stop() is what ends its workers before the
// window and exit() free what they use, so it returns only once they have ended.
TEST_F(ConsoleManagerTest, StopReturnsOnlyOnceTheWorkersHaveEnded)
{
    startLine(1);
    ASSERT_TRUE(log.waitFor("Data polling start", 5000));
    manager->stop();
    const std::string all = log.all();
    for (const char *end : {"Data polling suspended", "Update console queue thread suspended"})
        EXPECT_NE(std::string::npos, all.find(end)) << end;
    EXPECT_FALSE(manager->scanning());
}

// The consoles' threads end with the workers, even one busy with requests to a module gone
// silent (the configuration that follows its start); the console stays listed for whoever
// still holds it.
TEST_F(ConsoleManagerTest, StopEndsTheConsolesThreadsEvenOneWaitingOnAModule)
{
    startLine(1);
    std::shared_ptr<ExtBaseConsole> console = manager->createConsole(1);
    // Armed before the start: a loaded machine may run the whole configuration before this
    // thread could arm a drop after it.
    sim->dropOnceRunning(1, 1000);
    bringUp(console);
    ASSERT_NE(0, threadId("ConsoleThread1"));
    ASSERT_TRUE(log.waitFor("[Console 1] Full configuration", 5000));
    ASSERT_TRUE(log.waitFor("not responding", 5000)) << log.all();
    manager->stop();
    EXPECT_TRUE(console->consoleThread()->isFinished());
    EXPECT_EQ(console, manager->getConsole(1));
}

TEST_F(ConsoleManagerTest, SendMessageFramesPayloadsUpToAFullContainer)
{
    startLine(1);
    QByteArray full(5122, 'x');
    full[0] = 1;
    full[1] = 2;
    full[2] = 7;
    EXPECT_EQ(5132, manager->sendMessage(1, full));
    EXPECT_TRUE(phone_test::waitFor([&] { return sim->count(1, 2, 7) == 1; }, 5000));
    EXPECT_EQ(5119u, sim->lastValue(1, 2, 7).size());
    EXPECT_EQ(-1, manager->sendMessage(1, QByteArray(5123, 'x')));
    EXPECT_NE(std::string::npos, log.take().find("Can't to send data, size error: 5123"));
}

TEST_F(ConsoleManagerTest, AddressesOutsideOneToSixAreRefused)
{
    startLine(0);
    EXPECT_EQ(nullptr, manager->getConsole(0));
    EXPECT_EQ(nullptr, manager->createConsole(7));
    EXPECT_FALSE(manager->disconnectConsole(7));
    const std::string refused = log.take();
    EXPECT_NE(std::string::npos, refused.find("console Id: 0, out of boundary"));
    EXPECT_NE(std::string::npos, refused.find("console Id: 7, out of boundary"));
    for (int address : {0, 7}) {
        sim->sendRaw(consolesim::encodeFrame(address, consolesim::singlePayload(Tlv{1, 0, 0x81, {}})));
        EXPECT_TRUE(log.waitFor("console Id: " + std::to_string(address) + ", out of boundary", 5000)) << address;
    }
}

TEST_F(ConsoleManagerTest, DisconnectingFromThreeEmptiesThreeToSixAndTheirRows)
{
    startLine(0);
    ui_test::sqlOn("/var/lib/databases/monitoring_console.db",
                   "UPDATE Consoles SET state = 'App runing', serial_nmb = 'KM' || id;");
    for (int address = 1; address <= 6; address++)
        ASSERT_NE(nullptr, manager->createConsole(address));
    manager->disconnectConsolesFrom(3);
    for (int address = 1; address <= 6; address++) {
        SCOPED_TRACE(address);
        EXPECT_EQ(address < 3, manager->getConsole(address) != nullptr);
        EXPECT_EQ(address < 3 ? "App runing" : "Does not connected", consoleRow(address));
        EXPECT_EQ(address < 3 ? "KM" + std::to_string(address) : "", consoleRow(address, "serial_nmb"));
    }
    EXPECT_NE(std::string::npos, log.take().find("Disconnect consoles from id: 3"));
}

TEST_F(ConsoleManagerTest, BroadcastsReachOnlyConsolesRunningTheirApplication)
{
    startLine(2);
    auto running = manager->createConsole(1);
    auto booting = manager->createConsole(2);
    bringUp(running);
    ASSERT_TRUE(booting->updateInfo());
    ASSERT_TRUE(booting->isState(StateBootMode));
    EXPECT_TRUE(manager->hasConsoleState(1, StateRunning));
    EXPECT_FALSE(manager->hasConsoleState(3, StateRunning));
    log.take();
    manager->setBrightness(40);
    manager->enableScreenSaver(true);
    EXPECT_TRUE(phone_test::waitFor([&] { return sim->module(1).brightness == 40 && sim->module(1).screensaver == 1; }, 5000));
    // Echo goes to a console in any state, through the line to the module.
    manager->echo(2, "to the boot loader");
    EXPECT_TRUE(log.waitFor("Echo: to the boot loader", 5000));
    EXPECT_EQ(-1, sim->module(2).brightness);
    EXPECT_EQ(-1, sim->module(2).screensaver);
    const Bytes echoed = sim->lastValue(2, 0, 3);
    EXPECT_EQ("to the boot loader", std::string(echoed.begin(), echoed.end()));
}

TEST_F(ConsoleManagerTest, HungUpLineDoesNotSpinTheReceiveThread)
{
    startLine(1);
    int tid = 0;
    ASSERT_TRUE(phone_test::waitFor([&] { return (tid = threadId("Km40PacketBuild")) != 0; }, 5000));
    sim->hangUp();
    ASSERT_TRUE(log.waitFor("Line hung up", 5000));
    const long before = threadCpuTicks(tid);
    usleep(2000 * 1000);
    const long used = threadCpuTicks(tid) - before;
    // A spinning loop takes most of the 2 s (200 ticks); a waiting one next to nothing.
    EXPECT_LT(used, 20) << "clock ticks in 2 s";
    EXPECT_EQ(std::string::npos, log.all().find("Line hung up", log.all().find("Line hung up") + 1)) << "logged once";
}

TEST_F(ConsoleManagerTest, PowerStateFollowsTheDeviceAndItsSignals)
{
    startSimulator(0);
    manager = std::make_unique<ExtConsoleManager>();
    EXPECT_EQ(PowerUp, manager->powerState()) << "\"OK\" at start";
    EXPECT_EQ("OK\n" + std::to_string(getpid()), phone_test::readFile(phone_test::rootPath("/dev/ext_con")));

    std::vector<std::pair<PowerState, QThread *>> emitted;
    QObject::connect(manager.get(), &ExtConsoleManager::powerStateUpdated, manager.get(),
                     [&](PowerState state) { emitted.push_back({state, QThread::currentThread()}); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(emitted.empty()) << "the first reading emits nothing";

    kill(getpid(), 40);
    ASSERT_TRUE(spinUntil([&] { return emitted.size() == 1; }, 5000));
    EXPECT_EQ(PowerDown, emitted[0].first);
    EXPECT_EQ(QCoreApplication::instance()->thread(), emitted[0].second);
    EXPECT_EQ(PowerDown, manager->powerState());
    kill(getpid(), 41);
    kill(getpid(), 41);
    ASSERT_TRUE(spinUntil([&] { return emitted.size() == 3; }, 5000));
    EXPECT_EQ(PowerUp, emitted[1].first);
    EXPECT_EQ(PowerUp, emitted[2].first);
    EXPECT_TRUE(log.waitFor("Console power down!", 1000));
    EXPECT_TRUE(log.waitFor("Console power UP!", 1000));

    manager.reset();
    unlink(phone_test::rootPath("/dev/ext_con").c_str());
    manager = std::make_unique<ExtConsoleManager>();
    EXPECT_EQ(PowerDown, manager->powerState());
    EXPECT_TRUE(log.waitFor("Unable to read /dev/ext_con file", 1000));
}
