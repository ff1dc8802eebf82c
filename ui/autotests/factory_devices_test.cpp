// The factory self-test's USB and expansion-module tests in this process. USB: the drive
// stand-ins of sim/bin (blkid, mount, umount) over a backing folder of the run root, with the
// machine's own dd, cmp and rm; thin wrappers first on PATH write every command into one
// sequence log and can hold a command back. Modules: the simulator on the real line, the
// program's console manager made by the window, its scanner and power control.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include "FactoryTestSupport.h"
#include "TestEnd.h"
#include "console/ExtConsoleManager.h"
#include "menumanager/customwidgets/Label.h"
#include "simulator.h"
#include "testing/Screenshots.h"
#include "tests/EXTTest.h"
#include "tests/EXTTestPower.h"
#include "tests/ResultTest.h"
#include "tests/USBCheck.h"
#include "tests/USBTest.h"

using namespace phone_test;
using namespace ui_test;
using ExtConsole::ExtConsoleManager;

namespace {

const char kSequence[] = "/tmp/usb-sequence.log";

// The window starts the program's console manager, which is never destroyed: its workers
// must end before exit() frees what they use, or a late pass corrupts the heap.
void stopConsoleManagerAtEnd()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        atTestEnd([] { ExtConsoleManager::instance().stop(); });
    }
}

class UiFactoryDevicesTest : public FactoryTestFixture {
protected:
    void SetUp() override
    {
        FactoryTestFixture::SetUp();
        // The run root's /bin (the wrappers) first, then the drive stand-ins.
        const std::string path = rootPath("/bin") + ":" + phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        for (const char *name : {"blkid", "mount", "umount"})
            wrap(name, phone_test::sourcePath("sim/bin/" + std::string(name)));
        for (const char *name : {"dd", "cmp", "rm"})
            wrap(name, std::string("/usr/bin/env PATH=/usr/bin:/bin ") + name);
        for (const char *file : {kSequence, "/tmp/blkid.out", "/tmp/usb.corrupt", "/tmp/mount.delay", "/tmp/umount.delay"})
            unlink(rootPath(file).c_str());
        runArgv({"/bin/rm", "-rf", rootPath("/sim/usb"), rootPath("/tmp/test")});
        stopConsoleManagerAtEnd();
        makeWindow();
    }

    // name: logs its command line into the sequence, waits for NAME.delay seconds when that
    // file exists, then runs real.
    static void wrap(const std::string &name, const std::string &real)
    {
        const std::string file = rootPath("/bin/" + name);
        unlink(file.c_str());
        writeFile(file, "#!/bin/sh\necho \"" + name + " $*\" >>\"$PHONE_ROOT" + kSequence + "\"\n" +
                            "[ -f \"$PHONE_ROOT/tmp/" + name + ".delay\" ] && sleep \"$(cat \"$PHONE_ROOT/tmp/" + name +
                            ".delay\")\"\nexec " + real + " \"$@\"\n");
        chmod(file.c_str(), 0755);
    }
    static void runArgv(const std::vector<std::string> &argv)
    {
        ChildProcess child;
        ASSERT_TRUE(child.start(argv, rootPath("/var/log/usb-fixture.out")));
        ASSERT_EQ(0, child.exitCode(10000));
    }
    // The drive's backing folder and the blkid line that names it.
    static void addDrive(const std::string &device, const std::string &blkidOutput)
    {
        QDir().mkpath(QString::fromStdString(rootPath("/sim/usb/" + device)));
        writeFile(rootPath("/tmp/blkid.out"), blkidOutput);
    }
    // The commands so far, with the run root taken out of their paths.
    static std::vector<std::string> sequence()
    {
        std::vector<std::string> lines;
        std::istringstream text(readFile(rootPath(kSequence)));
        const std::string root = RunRoot::shared().path();
        for (std::string line; std::getline(text, line);) {
            for (size_t at; (at = line.find(root)) != std::string::npos;)
                line.erase(at, root.size());
            lines.push_back(line);
        }
        return lines;
    }
    static bool isLink()
    {
        struct stat st;
        return lstat(rootPath(USBCheck::kMountPoint).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    static std::string barText(USBTest &test) { return test.progressBar()->text().toStdString(); }
    static bool barStyled(USBTest &test, const char *colour)
    {
        return test.progressBar()->styleSheet().contains(QString("background-color: ") + colour);
    }
    // Runs a check from the start to its end (success or failure), its signals delivered.
    static bool runCheck(USBTest &test)
    {
        test.start();
        QPointer<USBCheck> check;
        return waitUntil([&] { return (check = test.check()) != nullptr; }) && waitUntil([&] { return !check; }, 60000);
    }
};

TEST_F(UiFactoryDevicesTest, NoDriveFailsAndMovesOnAfterItsMessage)
{
    USBTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    // From before the start: the message shows at the earliest then.
    QElapsedTimer shown;
    shown.start();
    test.start();
    ASSERT_TRUE(waitUntil([&] { return barText(test) == "7. Отсутствует USB flash!"; })) << barText(test);
    EXPECT_EQ(TestUnit::Error, test.result());
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-usb-no-drive").empty());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 5000));
    // Timers may fire up to 5 % early.
    EXPECT_GE(shown.elapsed(), USBTest::kErrorScreenMs * 95 / 100);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ((std::vector<std::string>{"blkid "}), sequence());
    EXPECT_FALSE(test.attemptLabel()->isVisible());
}

TEST_F(UiFactoryDevicesTest, ADriveIsWrittenReadBackTwiceAndLeftClean)
{
    addDrive("sda1", "/dev/sda1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n");
    USBTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    std::vector<int> steps;
    QElapsedTimer succeeded;
    QObject::connect(test.progressBar(), &QProgressBar::valueChanged, [&](int value) {
        steps.push_back(value);
        if (value == USBCheck::Done)
            succeeded.start();
    });
    test.start();
    ASSERT_TRUE(waitUntil([&] { return test.attemptLabel()->isVisible(); })) << m_log.all();
    EXPECT_EQ("Попытка 1", test.attemptLabel()->text().toStdString());
    test.getKeyPress(Qt::Key_Return);
    EXPECT_EQ(0, done.count()) << "Ok while the check runs";
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 60000)) << barText(test) << m_log.all();
    EXPECT_GE(succeeded.elapsed(), USBTest::kErrorScreenMs * 90 / 100);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), steps) << "from its reset at the start";
    EXPECT_EQ("УСПЕШНО", barText(test));
    EXPECT_TRUE(barStyled(test, "#00FF00"));
    EXPECT_EQ(TestUnit::Success, test.result());
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-usb-success").empty());

    const std::string copy = " count=8 bs=1M";
    EXPECT_EQ((std::vector<std::string>{
                  "blkid ",
                  "dd if=/dev/urandom of=/tmp/test/test_file" + copy,
                  "blkid ",
                  "mount /dev/sda1 /tmp/test/media/usb",
                  "dd if=/tmp/test/test_file of=/tmp/test/media/usb/zd300_test_flash" + copy,
                  "cmp -s /tmp/test/media/usb/zd300_test_flash /tmp/test/test_file",
                  "umount /tmp/test/media/usb",
                  "blkid ",
                  "mount /dev/sda1 /tmp/test/media/usb",
                  "cmp -s /tmp/test/media/usb/zd300_test_flash /tmp/test/test_file",
                  "rm -rf /tmp/test/test_file /tmp/test/media/usb/zd300_test_flash",
                  "umount /tmp/test/media/usb",
              }),
              sequence());
    EXPECT_FALSE(isLink()) << "unmounted";
    EXPECT_FALSE(fileExists(rootPath("/sim/usb/sda1/zd300_test_flash"))) << "the copy is removed";
    EXPECT_FALSE(fileExists(rootPath(USBCheck::kSourceFile)));
    test.stop();

    // Back to the test in the same test mode: the next attempt.
    test.start();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }, 60000)) << barText(test);
    EXPECT_EQ("Попытка 2", test.attemptLabel()->text().toStdString());
    test.stop();
}

// The device is the whole first field of the first /dev/sd line; anything but /dev/sd,
// letters and digits is refused before mount.
TEST_F(UiFactoryDevicesTest, TheDeviceIsTheFirstFieldOfTheFirstDriveLine)
{
    const struct {
        const char *output;
        const char *device;
    } cases[] = {
        {"/dev/sda10: UUID=\"1\"\n", "/dev/sda10"},
        {"/dev/mmcblk0p1: UUID=\"2\"\n/dev/sdb: UUID=\"3\"\n/dev/sdc1: UUID=\"4\"\n", "/dev/sdb"},
        {"/dev/sdx;reboot: UUID=\"5\"\n", ""},
        {"/dev/sda1 /dev/sdb1\n", ""},
        {"/dev/sd: x\n", ""},
        {"/dev/sdA1: x\n", ""},
        {"  /dev/sda1: x\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(c.device, USBCheck::deviceFromBlkid(c.output).toStdString());
    }

    USBTest test(m_window.get());
    addDrive("sda10", "/dev/sda10: UUID=\"1\"\n");
    ASSERT_TRUE(runCheck(test));
    EXPECT_EQ("УСПЕШНО", barText(test)) << m_log.all() << readFile(rootPath(kSequence));
    const std::vector<std::string> commands = sequence();
    EXPECT_EQ(2, std::count(commands.begin(), commands.end(), "mount /dev/sda10 /tmp/test/media/usb"));
    test.stop();

    unlink(rootPath(kSequence).c_str());
    writeFile(rootPath("/tmp/blkid.out"), "/dev/sdx;reboot: UUID=\"5\"\n");
    ASSERT_TRUE(runCheck(test));
    EXPECT_EQ("Ошибка чтения flash", barText(test));
    EXPECT_TRUE(barStyled(test, "#FF0000"));
    EXPECT_EQ(TestUnit::NotPassed, test.result()) << "a failed check waits for the tester";
    for (const std::string &line : sequence())
        EXPECT_NE(0u, line.rfind("mount ", 0)) << line;
    test.stop();
}

TEST_F(UiFactoryDevicesTest, ASmallDriveAndABadCopyFailWithTheirReasonAndAreCleanedUp)
{
    USBTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    addDrive("sda1", "/dev/sda1: UUID=\"1\"\n");
    writeFile(rootPath("/tmp/usb.corrupt"), "");
    ASSERT_TRUE(runCheck(test));
    EXPECT_EQ("Файлы не совпадают!", barText(test));
    EXPECT_EQ(USBCheck::CompareAgain, test.progressBar()->value()) << "at the second compare";
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-usb-mismatch").empty());
    EXPECT_FALSE(isLink());
    EXPECT_FALSE(fileExists(rootPath("/sim/usb/sda1/zd300_test_flash")));
    // Ok does nothing on a failed check; Right moves on with the test not passed.
    test.getKeyPress(Qt::Key_Return);
    EXPECT_EQ(0, done.count());
    test.getKeyPress(Qt::Key_Right);
    EXPECT_EQ(1, done.count());
    EXPECT_EQ(TestUnit::NotPassed, test.result());
    test.stop();

    // A 4 MiB drive: a tmpfs in a mount namespace of this process (the check thread and the
    // commands are made after it, so they share it).
    unlink(rootPath(kSequence).c_str());
    const std::string backing = rootPath("/sim/usb/sda1");
    if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", backing.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << strerror(errno);
    ASSERT_TRUE(runCheck(test));
    EXPECT_EQ("Необходимо 8 МБ для проведения теста!", barText(test));
    EXPECT_NE(std::string::npos, m_log.all().find("needed 8388608"));
    EXPECT_EQ("rm -rf /tmp/test/test_file /tmp/test/media/usb/zd300_test_flash", sequence().at(sequence().size() - 2));
    EXPECT_EQ("umount /tmp/test/media/usb", sequence().back());
    EXPECT_FALSE(isLink());
    EXPECT_FALSE(fileExists(rootPath(USBCheck::kSourceFile)));
    test.stop();
    umount2(backing.c_str(), MNT_DETACH);
}

TEST_F(UiFactoryDevicesTest, LeavingDuringTheCheckNeitherWaitsNorLetsTheCheckChangeTheTest)
{
    addDrive("sda1", "/dev/sda1: UUID=\"1\"\n");
    // The mount hangs; the unmount of the clean-up takes a while.
    writeFile(rootPath("/tmp/mount.delay"), "5");
    writeFile(rootPath("/tmp/umount.delay"), "1");
    USBTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    test.start();
    ASSERT_TRUE(waitUntil([] { return readFile(rootPath(kSequence)).find("mount /dev/sda1") != std::string::npos; }))
        << readFile(rootPath(kSequence));
    QPointer<USBCheck> check = test.check();
    ASSERT_TRUE(check);
    test.getKeyPress(Qt::Key_Escape);
    EXPECT_EQ(1, done.count());
    test.stop();
    EXPECT_TRUE(check && check->isRunning()) << "stop returned before the check's clean-up";
    EXPECT_FALSE(test.checkRunning());
    const std::string format = test.progressBar()->format().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !check; }, 20000)) << "the check ends and is deleted";
    EXPECT_EQ(format, test.progressBar()->format().toStdString()) << "its failure is not shown";
    EXPECT_EQ(TestUnit::NotPassed, test.result());
    EXPECT_EQ("umount /tmp/test/media/usb", sequence().back());
    EXPECT_FALSE(isLink());
    EXPECT_NE(std::string::npos, m_log.all().find("cancelled, killed"));
}

// The simulator with the given modules on the line and the power device, before the window
// makes the program's console manager and starts its workers.
class UiFactoryModulesTest : public FactoryTestFixture {
protected:
    void startLine(int modules)
    {
        m_sim = std::make_unique<consolesim::Simulator>(RunRoot::shared().path(), modules);
        ASSERT_TRUE(m_sim->ok());
        m_sim->setStartDelay(50);
        ExtConsoleManager::setConfigReceived();
        stopConsoleManagerAtEnd();
        makeWindow();
        ASSERT_TRUE(ExtConsoleManager::instance().lineOpen());
        ASSERT_TRUE(ExtConsoleManager::instance().scanning());
    }
    void TearDown() override
    {
        FactoryTestFixture::TearDown();
        m_sim.reset();
    }
    static std::string cell(EXTTest &test, int column) { return test.table()->item(1, column)->text().toStdString(); }
    struct LinkRun {
        qint64 transferMs = -1;  // first tick to the last frame sent
        qint64 resultMs = -1;    // the result's tick to the test's end
    };
    // Runs the link test to its end. The frames go out on the test's own packet timer; the
    // screen ticks are given here, and the result's tick only once the receiver has counted
    // the echoes expected back: on the clock, an echo that the machine's load held up past the
    // result's tick would count as lost. transferMs is -1 when the test did not end.
    LinkRun runLink(EXTTest &test, int echoes)
    {
        QSignalSpy done(&test, &TestUnit::testComplete);
        test.start();
        EXPECT_FALSE(ExtConsoleManager::instance().scanning()) << "the scanner rests";
        const int infoRequests = m_sim->count(1, 0, 1);
        QTimer *screen = nullptr;
        for (QTimer *timer : test.findChildren<QTimer *>())
            if (timer->isActive() && timer->interval() == EXTTest::kScreenMs)
                screen = timer;
        if (!screen) {
            ADD_FAILURE() << "no screen timer running";
            return {};
        }
        screen->stop();
        QElapsedTimer clock;
        clock.start();
        test.screenTimCallback();
        EXPECT_EQ("Передача данных", test.statusLabel()->text().toStdString());
        const int base = goodFrames();
        if (!waitUntil([&] { return test.sent() == EXTTest::kFrames; }, 20000))
            return {};
        LinkRun run;
        run.transferMs = clock.elapsed();
        // Not asserted: a missing echo shows in the counts.
        waitUntil([&] { return goodFrames() - base >= echoes; }, 20000);
        test.screenTimCallback();
        EXPECT_EQ("Результат теста", test.statusLabel()->text().toStdString());
        clock.restart();
        test.screenTimCallback();
        if (!waitUntil([&] { return done.count() == 1; }, 10000))
            return {};
        run.resultMs = clock.elapsed();
        EXPECT_TRUE(done.at(0).at(0).toBool());
        EXPECT_EQ(infoRequests, m_sim->count(1, 0, 1)) << "no discovery while the test runs";
        EXPECT_EQ(EXTTest::kFrames, test.sent());
        return run;
    }
    static int goodFrames()
    {
        int good = 0;
        ExtConsoleManager::instance().lineStatistics(&good, nullptr);
        return good;
    }

    std::unique_ptr<consolesim::Simulator> m_sim;
};

TEST_F(UiFactoryModulesTest, PowerDropAndReturnPassesAndRepeatedDropsFail)
{
    startLine(1);
    Label description(m_window->getMainWidget());
    EXTTestPower test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    test.showDescription(&description);
    test.start();
    EXPECT_EQ("8. Ожидание короткого замыкания", description.mainLabel()->text().toStdString());
    EXPECT_EQ(TestUnit::Error, test.result());
    ASSERT_TRUE(m_sim->power(false));
    ASSERT_TRUE(waitUntil([&] { return description.mainLabel()->text() == "8. Короткое замыкание"; })) << m_log.all();
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-power-dropped").empty());
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(m_sim->power(true));
    ASSERT_TRUE(waitUntil([&] { return description.mainLabel()->text() == "8. Питание восстановлено"; })) << m_log.all();
    EXPECT_EQ(TestUnit::Success, test.result());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 5000));
    EXPECT_GE(back.elapsed(), EXTTestPower::kMessageMs * 95 / 100);
    EXPECT_TRUE(ExtConsoleManager::instance().scanning()) << "the power test leaves the scanner alone";
    test.stop();

    // Down, then three more downs.
    QSignalSpy reports(&ExtConsoleManager::instance(), &ExtConsoleManager::powerStateUpdated);
    test.start();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(m_sim->power(false));
        ASSERT_TRUE(waitUntil([&] { return reports.count() == i; }, 5000));
    }
    EXPECT_EQ("8. Короткое замыкание", description.mainLabel()->text().toStdString()) << "two repeats are allowed";
    EXPECT_EQ(TestUnit::Error, test.result());
    ASSERT_TRUE(m_sim->power(false));
    ASSERT_TRUE(waitUntil([&] { return description.mainLabel()->text() == "8. Питание не восстановлено!"; })) << m_log.all();
    EXPECT_EQ(TestUnit::Error, test.result());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }, 5000));
    test.stop();
    // Stopped, it no longer follows the power.
    m_sim->power(true);
    ASSERT_TRUE(waitUntil([&] { return reports.count() == 5; }, 5000));
    EXPECT_EQ("8. Питание не восстановлено!", description.mainLabel()->text().toStdString());
}

TEST_F(UiFactoryModulesTest, PowerTestLeftWithAKeyIsWrittenAsNotPassed)
{
    setMarker(true);
    startLine(0);
    auto *power = new EXTTestPower(m_window.get());
    TestManager *manager = startManager({power, new ResultTest(m_window.get(), {power})});
    ASSERT_EQ("8. Ожидание короткого замыкания", manager->description()->mainLabel()->text().toStdString());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    manager->keyPressEvent(&right);
    EXPECT_EQ(TestUnit::NotPassed, power->result()) << m_log.all();
    EXPECT_EQ("RS422_power: Not passed\n",
              readFile(rootPath("/tmp/status/" + manager->resultFileName())));
}

TEST_F(UiFactoryModulesTest, EveryEchoOfAnAnsweringModuleComesBack)
{
    startLine(1);
    EXTTest test(m_window.get());
    const LinkRun run = runLink(test, EXTTest::kFrames);
    ASSERT_GE(run.transferMs, 0) << test.statusLabel()->text().toStdString() << m_log.all();
    // 240 frames 10 ms apart and 10 frames 80 ms apart, then about a second of result (timers
    // may fire a little early).
    EXPECT_GE(run.transferMs, 3000) << "the frames are paced";
    EXPECT_GE(run.resultMs, 950) << "the result stays about a second";
    EXPECT_EQ("250 (100%)", cell(test, 0));
    EXPECT_EQ("0 (0%)", cell(test, 1));
    EXPECT_EQ(TestUnit::Success, test.result());
    EXPECT_TRUE(test.progressBar()->styleSheet().contains("background-color: #00FF00;width: 100%"));
    EXPECT_EQ(EXTTest::kFrames, test.progressBar()->value());
    EXPECT_EQ("9. Проверка интерфейса RS422, попытка 1", test.attemptLabel()->text().toStdString());
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-link-passed").empty());
    // 240 short echoes and 10 of 5120 bytes reached the module.
    EXPECT_EQ(EXTTest::kFrames, m_sim->count(1, 0, 3));
    EXPECT_EQ(5117u, m_sim->lastValue(1, 0, 3).size());
    test.stop();
    EXPECT_EQ(nullptr, test.table());
    EXPECT_TRUE(ExtConsoleManager::instance().scanning()) << "the scanner runs again";
    const int infoRequests = m_sim->count(1, 0, 1);
    EXPECT_TRUE(waitUntil([&] { return m_sim->count(1, 0, 1) > infoRequests; }, 15000)) << "and asks again";
}

TEST_F(UiFactoryModulesTest, LostEchoesAreErrors)
{
    const struct {
        int modules;
        int dropped;
        const char *received;
        const char *errors;
    } cases[] = {
        {0, 0, "0 (0%)", "250 (100%)"},
        {1, 5, "245 (98%)", "5 (2%)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.errors);
        if (!m_sim)
            startLine(c.modules);
        if (c.modules == 0)
            m_sim->unplug(1);
        else
            m_sim->plug(1);
        m_sim->dropNext(1, c.dropped);
        EXTTest test(m_window.get());
        ASSERT_GE(runLink(test, c.modules ? EXTTest::kFrames - c.dropped : 0).transferMs, 0) << m_log.all();
        EXPECT_EQ(c.received, cell(test, 0));
        EXPECT_EQ(c.errors, cell(test, 1));
        EXPECT_EQ(TestUnit::Error, test.result());
        EXPECT_TRUE(test.progressBar()->styleSheet().contains("background-color: #FF0000;width: 100%"));
        if (c.modules == 0)
            EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-link-failed").empty());
        test.stop();
    }
}

TEST_F(UiFactoryModulesTest, KeysDuringTheTransfer)
{
    startLine(1);
    EXTTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    test.start();
    ASSERT_TRUE(waitUntil([&] { return test.sent() > 10; }));
    test.getKeyPress(Qt::Key_Return);
    EXPECT_EQ(0, done.count()) << "Ok of a first attempt before its result";
    EXPECT_EQ(TestUnit::NotPassed, test.result());
    test.getKeyPress(Qt::Key_Escape);
    ASSERT_EQ(1, done.count());
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(TestUnit::Error, test.result());
    test.stop();
    EXPECT_TRUE(ExtConsoleManager::instance().scanning());
    EXPECT_EQ(nullptr, test.progressBar());
}

}  // namespace
