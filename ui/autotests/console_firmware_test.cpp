// The modules' firmware and boot loader: which images fit which serial number, when an image
// counts as current, and the discovery scanner and full configuration bringing modules of
// the simulator up to images made for the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtSoftwareUpdate.h"
#include "console/ScanTimings.h"
#include "database/Monitoring.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

// Places images made by the simulator under the run root, at the paths where the phone's code
// looks for them, and checks what the code does with them. ExtSoftwareUpdate's choices are first
// asked for directly; after that, whole scans bring simulated modules up and the tests read what a
// module received, the commands it counted, the log and the monitoring rows. Images and modules
// are set up before scan(), since a module's version and serial number are judged while it comes
// up.
void placeImage(const QString &devicePath, const consolesim::Bytes &image)
{
    phone_test::RunRoot::shared().make("/usr/share/zd-km40");
    phone_test::writeFile(phone_test::rootPath(devicePath.toStdString()), std::string(image.begin(), image.end()));
}

class ConsoleFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        quickScanTimings();
        sim = std::make_unique<consolesim::Simulator>(phone_test::RunRoot::shared().path(), 0);
        ASSERT_TRUE(sim->ok());
        sim->setStartDelay(150);
    }
    void TearDown() override
    {
        manager.reset();
        sim.reset();
    }
    void scan()
    {
        manager = std::make_unique<ExtConsoleManager>();
        ExtConsoleManager::setConfigReceived();
        ASSERT_EQ(0, manager->startPolling());
    }
    bool running(int address) { return phone_test::waitFor([&] { return consoleRow(address) == "App runing"; }, 20000, 50); }

    phone_test::LogCapture log;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
};

}  // namespace

TEST_F(ConsoleFirmwareTest, SerialNumbersChooseTheImagesAndTheirVersionsDecide)
{
    // The start of the serial number gives the revision, 0 for KR31 and 1 for KR58. The other two,
    // one of them in lower case, give 2, which has no firmware path and is logged as unknown.
    const struct {
        const char *serial;
        int revision;
        const char *firmware;
    } serials[] = {
        {"KR31000001", 0, "/usr/share/zd-km40/zd-km40.fw"},
        {"KR58004711", 1, "/usr/share/zd-km40/zd-km40-revB.fw"},
        {"kr31000001", 2, ""},
        {"KM4000000001", 2, ""},
    };
    for (const auto &s : serials) {
        SCOPED_TRACE(s.serial);
        // Drops earlier lines, so that a warning found below belongs to this serial number.
        log.take();
        EXPECT_EQ(s.revision, ExtSoftwareUpdate::getRevisionBySerial(s.serial));
        EXPECT_EQ(s.firmware, ExtSoftwareUpdate::firmwarePath(s.revision).toStdString());
        EXPECT_EQ(s.revision == 2, log.take().find(std::string("getRevisionBySerial: Unknown device ") + s.serial) !=
                                       std::string::npos);
    }
    EXPECT_EQ("/usr/share/zd-km40/zd-km40-revB.bl", ExtSoftwareUpdate::bootloaderPath(1).toStdString());

    placeImage(ExtSoftwareUpdate::firmwarePath(0), consolesim::Simulator::makeImage(true, 0, "2.1.7"));
    placeImage(ExtSoftwareUpdate::bootloaderPath(0), consolesim::Simulator::makeImage(false, 0, "BL 2.0"));
    placeImage(ExtSoftwareUpdate::bootloaderPath(1), consolesim::Simulator::makeImage(false, 1, "BL 3.0"));
    // The calls run while this table is being filled, so the images have to be in place before it.
    // Revision 1 gets a boot loader but no firmware, which makes the case without an image
    // possible.
    const struct {
        const char *what;
        // True when the expectation held, hence the negated calls. No image and no revision count
        // as current, as there is nothing to flash; a single trailing space already makes 2.1.7 a
        // different version.
        bool current;
    } checks[] = {
        {"equal", ExtSoftwareUpdate::isFirmwareCurrent("2.1.7", 0)},
        {"older", !ExtSoftwareUpdate::isFirmwareCurrent("2.1.6", 0)},
        {"case matters", !ExtSoftwareUpdate::isFirmwareCurrent("2.1.7 ", 0)},
        {"no image", ExtSoftwareUpdate::isFirmwareCurrent("1.0", 1)},
        {"no revision", ExtSoftwareUpdate::isFirmwareCurrent("1.0", 2)},
        {"boot loader, its offset per revision", ExtSoftwareUpdate::isBootloaderCurrent("BL 2.0", 0) &&
                                                     ExtSoftwareUpdate::isBootloaderCurrent("BL 3.0", 1) &&
                                                     !ExtSoftwareUpdate::isBootloaderCurrent("BL 2.0", 1)},
    };
    for (const auto &c : checks)
        EXPECT_TRUE(c.current) << c.what;
    consolesim::Bytes zeros = consolesim::Simulator::makeImage(true, 0, "");
    // Overwrites the 2.1.7 image, so checks against that version must stay above.
    placeImage(ExtSoftwareUpdate::firmwarePath(0), zeros);
    EXPECT_TRUE(ExtSoftwareUpdate::isFirmwareCurrent("anything", 0)) << "a version field of zeros";
    EXPECT_TRUE(ExtSoftwareUpdate::hasBootloaderImage(0));
    EXPECT_FALSE(ExtSoftwareUpdate::hasBootloaderImage(2));
    // The numbers are a module's flash results; setFlashResult() uses 2 and 4 in the tests below.
    EXPECT_EQ("Image signature error", ExtSoftwareUpdate::resultText(4).toStdString());
    EXPECT_EQ("Unsuccessfully", ExtSoftwareUpdate::resultText(-1).toStdString());
}

TEST_F(ConsoleFirmwareTest, OlderFirmwareIsFlashedAndAnEqualOneOnlyWhenFlagged)
{
    // Made for revision 1, which the KR58 numbers below select. Module 1 is older, module 2 equal,
    // and module 3 equal with its flag set.
    const consolesim::Bytes image = consolesim::Simulator::makeImage(true, 1, "2.2.0");
    placeImage(ExtSoftwareUpdate::firmwarePath(1), image);
    sim->plug(1, "KR58000001");
    sim->setVersions(1, "1.0", "BL 1.4");
    sim->plug(2, "KR58000002");
    sim->setVersions(2, "2.2.0", "BL 1.4");
    sim->plug(3, "KR58000003");
    sim->setVersions(3, "2.2.0", "BL 1.4");
    sim->setFirmwareFlag(3, true);
    scan();
    for (int a = 1; a <= 3; a++)
        ASSERT_TRUE(running(a)) << a;
    EXPECT_EQ(image, sim->receivedFile(1, "firmware"));
    EXPECT_EQ("2.2.0", sim->module(1).software);
    EXPECT_TRUE(phone_test::waitFor([&] { return consoleRow(1, "software_ver") == "2.2.0"; }, 5000));
    // The keys are command group and operation. The extra parentheses keep the preprocessor from
    // taking the comma inside the braces as one between macro arguments.
    EXPECT_EQ(0, (sim->module(2).counts[{1, 0}])) << "equal and not flagged: not loaded";
    EXPECT_EQ(1, (sim->module(3).counts[{1, 3}])) << "flagged: loaded";
    EXPECT_NE(std::string::npos, log.all().find("Flash image 2.2.0: Successfully"));
}

TEST_F(ConsoleFirmwareTest, FailedWriteRestartsTheModuleInsteadOfStartingIt)
{
    placeImage(ExtSoftwareUpdate::firmwarePath(0), consolesim::Simulator::makeImage(true, 0, "2.2.0"));
    sim->plug(1, "KR31000001");
    sim->setVersions(1, "1.0", "BL 1.4");
    sim->setFlashResult(1, 2);
    scan();
    ASSERT_TRUE(log.waitFor("Flash image 2.2.0: Write image error", 20000));
    ASSERT_TRUE(log.waitFor("Update software unsuccess, consoleId 1", 5000));
    // Operation 0 of group 0 restarts and operation 2 starts. The check for no start comes after
    // the restart was seen.
    EXPECT_TRUE(phone_test::waitFor([&] { return sim->count(1, 0, 0) >= 1; }, 5000)) << "restarted";
    EXPECT_EQ(0, sim->count(1, 0, 2)) << "never started";
}

TEST_F(ConsoleFirmwareTest, BootLoaderIsCheckedWhenTheModuleIsConfigured)
{
    placeImage(ExtSoftwareUpdate::bootloaderPath(0), consolesim::Simulator::makeImage(false, 0, "BL 2.0"));
    const struct {
        const char *serial;
        const char *reported;
        int result;
        // Null where no flashing is expected; the same field then sets the expected command count
        // to 0.
        const char *line;
        // A refused image leaves the reported version in the row. Module 4 shows Unknown although
        // it has BL 1.4, since it is not asked.
        const char *row;
    } cases[] = {
        {"KR31000001", "BL 1.4", 0, "Flash bootloader BL 2.0: Successfully", "BL 2.0"},
        {"KR31000002", "BL 1.4", 4, "Flash bootloader BL 2.0: Image signature error", "BL 1.4"},
        {"KR31000003", "", 0, nullptr, "Unknown"},
        {"KR58000004", "BL 1.4", 0, nullptr, "Unknown"},  // no image for its revision: not asked
    };
    // All four are plugged before the scan, at addresses without a gap, which would end the sweep.
    for (int i = 0; i < 4; i++) {
        sim->plug(i + 1, cases[i].serial);
        sim->setVersions(i + 1, "2.1.7", cases[i].reported);
        sim->setFlashResult(i + 1, cases[i].result);
    }
    scan();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(cases[i].serial);
        ASSERT_TRUE(running(i + 1));
        EXPECT_TRUE(phone_test::waitFor([&] { return consoleRow(i + 1, "bootloader_ver") == cases[i].row; }, 10000))
            << consoleRow(i + 1, "bootloader_ver");
        if (cases[i].line)
            EXPECT_NE(std::string::npos, log.all().find(cases[i].line));
        // Exactly one flash command for module 2 as well: the signature error has not led to
        // another try by then.
        EXPECT_EQ(cases[i].line ? 1 : 0, (sim->module(i + 1).counts[{1, 4}]));
    }
    EXPECT_EQ(consolesim::Simulator::makeImage(false, 0, "BL 2.0"), sim->receivedFile(1, "bootloader"));
}
