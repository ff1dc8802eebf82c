// Discovery against the module simulator over a real pty, with the scanner's waits
// shortened: which addresses are asked, the order modules come up in, and how unplugged,
// exchanged, stuck and to-be-flashed modules are handled.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtConsoleManager.h"
#include "console/ScanTimings.h"
#include "database/Monitoring.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

// Drives the phone's own discovery scanner against simulated modules and watches it from three
// sides: the monitoring rows, the simulator's counts of what arrived per address, and the log. A
// test plugs modules with start(), begins scanning with scan(), then may change the simulator
// while the sweeps go on. The scanner works in the background, so states are waited for, and
// checks that something did not happen come after an event that proves the scanner had its chance.
class ConsoleDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        quickScanTimings();
    }
    void TearDown() override
    {
        // The manager goes first, so that nothing polls the line once its simulator is gone.
        manager.reset();
        sim.reset();
    }
    void start(int modules)
    {
        sim = std::make_unique<consolesim::Simulator>(phone_test::RunRoot::shared().path(), modules);
        ASSERT_TRUE(sim->ok());
        sim->setStartDelay(150);
    }
    void scan()
    {
        manager = std::make_unique<ExtConsoleManager>();
        ExtConsoleManager::setConfigReceived();
        ASSERT_EQ(0, manager->startPolling());
    }
    static bool rowsBecome(int first, int last, const std::string &state, int timeoutMs = 20000)
    {
        // Holds only if one and the same pass finds every row of the inclusive range in the state;
        // a row that had it earlier and lost it does not count.
        return phone_test::waitFor(
            [&] {
                for (int a = first; a <= last; a++)
                    if (consoleRow(a) != state)
                        return false;
                return true;
            },
            timeoutMs, 50);
    }

    phone_test::LogCapture log;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
};

}  // namespace

TEST_F(ConsoleDiscoveryTest, WithoutModulesOnlyAddressOneIsAsked)
{
    start(0);
    scan();
    // Six frames to address 1 give the scanner repeated chances to go on to address 2, so the
    // zeros below are not read too early.
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->framesOnLine(1) >= 6; }, 20000));
    for (int address = 2; address <= 6; address++)
        EXPECT_EQ(0, sim->framesOnLine(address)) << address;
    EXPECT_TRUE(rowsBecome(1, 6, "Does not connected", 0));
}

TEST_F(ConsoleDiscoveryTest, ModulesComeUpInAddressOrderAndAGapEndsTheSweep)
{
    start(3);
    sim->plug(5);
    scan();
    ASSERT_TRUE(rowsBecome(1, 3, "App runing")) << log.all();
    for (int address = 1; address <= 3; address++) {
        SCOPED_TRACE(address);
        EXPECT_EQ("KM40000" + std::string(address < 10 ? "00" : "0") + std::to_string(address), consoleRow(address, "serial_nmb"));
        EXPECT_EQ("2.1.7", consoleRow(address, "software_ver"));
        EXPECT_EQ(1, sim->module(address).state);
    }
    // The row turns "App runing" inside the last information request; the line follows it.
    ASSERT_TRUE(log.waitFor("Application start on console Id: 3", 5000));
    const std::string seen = log.all();
    const size_t one = seen.find("Application start on console Id: 1");
    const size_t two = seen.find("Application start on console Id: 2");
    const size_t three = seen.find("Application start on console Id: 3");
    // Checking three alone is enough: npos is the largest size_t, so a missing first or second
    // line fails one of the two comparisons.
    ASSERT_NE(std::string::npos, three);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    // Further sweeps stop at the empty address 4.
    const int asked = sim->framesOnLine(4);
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->framesOnLine(4) >= asked + 2; }, 10000));
    EXPECT_EQ(0, sim->framesOnLine(5));
    EXPECT_EQ("Does not connected", consoleRow(5));
}

TEST_F(ConsoleDiscoveryTest, UnpluggedModuleTakesTheHigherAddressesAlongAndReturnsWithThem)
{
    start(3);
    scan();
    ASSERT_TRUE(rowsBecome(1, 3, "App runing"));
    sim->unplug(2);
    // Module 3 is still plugged, yet its row falls too: whatever lies above a gap is out of the
    // sweep's reach.
    ASSERT_TRUE(rowsBecome(2, 3, "Does not connected"));
    EXPECT_EQ("App runing", consoleRow(1));
    EXPECT_EQ("", consoleRow(3, "serial_nmb"));
    sim->plug(2);
    EXPECT_TRUE(rowsBecome(1, 3, "App runing"));
}

TEST_F(ConsoleDiscoveryTest, ExchangedModuleDropsEveryAddressAndComesUpAnew)
{
    start(2);
    scan();
    ASSERT_TRUE(rowsBecome(1, 2, "App runing"));
    // Only the serial number changes and nothing is unplugged, so the scanner has to notice the
    // exchange by the number.
    sim->setSerial(1, "KR31000099");
    ASSERT_TRUE(log.waitFor("Disconnect consoles from id: 1", 20000));
    // Both columns are read in one condition, since the state alone would already match for the
    // old module.
    EXPECT_TRUE(phone_test::waitFor([] { return consoleRow(1, "serial_nmb") == "KR31000099" && consoleRow(1) == "App runing"; }, 20000));
    EXPECT_TRUE(rowsBecome(2, 2, "App runing"));
}

TEST_F(ConsoleDiscoveryTest, ModuleThatNeverStartsIsTriedAgainOnTheNextSweep)
{
    start(1);
    sim->setStartDelay(3600 * 1000);
    scan();
    // count() takes address, command group and operation; 0 and 2 is the start command. With a
    // start that takes an hour, a second one can only come from a later attempt.
    ASSERT_TRUE(phone_test::waitFor([&] { return sim->count(1, 0, 2) >= 2; }, 20000)) << sim->count(1, 0, 2);
    EXPECT_EQ("Boot mode", consoleRow(1));
    EXPECT_EQ(std::string::npos, log.all().find("Application start on console Id: 1"));
}

TEST_F(ConsoleDiscoveryTest, FirmwareFlagWithoutAnImageForTheModuleRestartsIt)
{
    start(1);
    sim->setFirmwareFlag(1, true);
    scan();
    ASSERT_TRUE(log.waitFor("Update software unsuccess, consoleId 1", 20000));
    EXPECT_TRUE(phone_test::waitFor([&] { return sim->count(1, 0, 0) >= 1; }, 5000)) << "restarted";
    EXPECT_EQ(0, sim->count(1, 0, 2)) << "never started";
    EXPECT_EQ("Boot mode", consoleRow(1));
}
