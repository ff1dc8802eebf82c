// The factory self-test's tests in this process under Xvfb: keyboard, LEDs (through the LED
// controller into the driver file), display (the panel's patterns as Xvfb shows them and the
// backlight file), network (the PHY rows of the laid-out monitoring.db) and the result screen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

#include "FactoryTestSupport.h"
#include "LedWrites.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/led/LedController.h"
#include "testing/Files.h"
#include "testing/Screenshots.h"
#include "tests/DisplayTest.h"
#include "tests/KeyboardTest.h"
#include "tests/LedTest.h"
#include "tests/NetworkTest.h"
#include "tests/ResultTest.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Drives each factory test object directly: a case builds the object on the shared window, calls
// start(), feeds it key codes through getKeyPress() and reads back result(), its widgets and the
// testComplete signal. The signal's bool argument is the direction, true for the next test and
// false for the previous one. stop() hides the widgets and puts back what the test changed, so
// pictures and cell colours are taken before it. Signal spies keep counting across runs unless a
// case clears them.
const char kBrightness[] = "/sys/class/backlight/backlight/brightness";

class UiFactoryUnitsTest : public FactoryTestFixture {
protected:
    // The base fixture is set up first and the window made after it, since each case passes
    // m_window to the objects it builds.
    void SetUp() override
    {
        FactoryTestFixture::SetUp();
        makeWindow();
    }
    // The live display once the pixel at (400, y) has the colour wanted.
    static bool displayShows(QRgb colour, const std::string &name, int y = 240)
    {
        // Without QUILLON_TEST_FBDIR there is no display to read and the answer is false at once,
        // so a case that expects a pattern fails instead of skipping it.
        if (!getenv("QUILLON_TEST_FBDIR"))
            return false;
        QImage frame;
        // The poll stops at the first frame that matches, and that same frame is the one saved, so
        // the picture shows what was checked.
        if (!waitUntil([&] { return readDisplay(&frame) && frame.pixel(400, y) == colour; }, 5000))
            return false;
        return !saveImage(frame, "ui", name).empty();
    }
    static QColor background(QTableWidgetItem *item) { return item->background().color(); }
};

TEST_F(UiFactoryUnitsTest, KeyboardCountsEveryKeyOnceAndEndsOnF4)
{
    KeyboardTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    // The 43 keys are the 40 of the list below plus 5, 7 and F4, which are pressed separately. A
    // key added to the table must be added here too, or the run below can't end with Success.
    ASSERT_EQ(43, test.keyCount());
    test.start();
    EXPECT_TRUE(test.table()->isVisible());
    EXPECT_EQ(QRect(0, 0, 800, 480), test.table()->geometry());

    // A cell is yellow while its key is held and green once it is released.
    test.getKeyPress(Qt::Key_5);
    EXPECT_EQ(QColor(Qt::yellow), background(test.cell(Qt::Key_5)));
    test.getKeyRelease(Qt::Key_5);
    test.getKeyPress(Qt::Key_5);
    test.getKeyRelease(Qt::Key_5);
    EXPECT_EQ(QColor(Qt::green), background(test.cell(Qt::Key_5)));
    EXPECT_EQ(1, test.released().count(Qt::Key_5)) << "twice pressed, counted once";
    // The released set and the cell colour are separate: a release alone puts 7 into the set,
    // which is why 7 is left out of the list below, but the cell stays white.
    test.getKeyRelease(Qt::Key_7);
    EXPECT_EQ(QColor(Qt::white), background(test.cell(Qt::Key_7))) << "a release without its press";
    EXPECT_TRUE(test.released().contains(Qt::Key_7)) << "counts";
    // Taking the log here drops earlier text, so the message looked for below can only come from
    // the Z key. Qt::Key_Z is 0x5a, hence the 90.
    m_log.take();
    test.getKeyPress(Qt::Key_Z);
    test.getKeyRelease(Qt::Key_Z);
    EXPECT_NE(std::string::npos, m_log.take().find("Not found keycode 90"));

    // Every other key, F4 last.
    const int keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8,
                        Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12, Qt::Key_W, Qt::Key_E, Qt::Key_0,
                        Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_6, Qt::Key_8, Qt::Key_9,
                        Qt::Key_QuoteLeft, Qt::Key_Asterisk, Qt::Key_R, Qt::Key_S, Qt::Key_T, Qt::Key_VolumeMute,
                        Qt::Key_A, Qt::Key_H, Qt::Key_C, Qt::Key_M, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up,
                        Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape, Qt::Key_VolumeUp, Qt::Key_VolumeDown, Qt::Key_O};
    for (int key : keys) {
        test.getKeyPress(key);
        test.getKeyRelease(key);
    }
    // Even with the other 42 keys released the test doesn't end by itself; only F4 ends it.
    EXPECT_EQ(0, done.count());
    test.getKeyPress(Qt::Key_F4);
    test.getKeyRelease(Qt::Key_F4);
    ASSERT_EQ(1, done.count());
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-keyboard").empty());
    test.stop();
    // Z was pressed in this run too, yet the result is Success: an unknown code is logged and
    // doesn't count against the run.
    EXPECT_EQ(TestUnit::Success, test.result()) << "the unknown code is no key of the table";
    EXPECT_FALSE(test.table()->isVisible());
    // stop() clears the released set and the colours, which lets the same object be started again
    // from nothing.
    EXPECT_TRUE(test.released().isEmpty());
    EXPECT_EQ(QColor(Qt::white), background(test.cell(Qt::Key_5)));

    // Again from nothing: F4 first ends it with an error.
    test.start();
    test.getKeyPress(Qt::Key_F4);
    test.getKeyRelease(Qt::Key_F4);
    // The spy was not cleared, so 2 is the first run's signal plus this one.
    EXPECT_EQ(2, done.count());
    test.stop();
    EXPECT_EQ(TestUnit::Error, test.result());
}

TEST_F(UiFactoryUnitsTest, LedsAlternateFromTheDescriptionAndGoOffAfterTheTest)
{
    LedTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    LED::Led &led = LED::Controller::instance().led(LED::F5);
    Label description(m_window->getMainWidget());
    // Drops the writes made so far, so that those found further down come from the alternation.
    takeLedWrites();
    // The alternation begins with the description, before start() is called.
    test.showDescription(&description);
    EXPECT_TRUE(led.isRed()) << "the LEDs change at once";
    EXPECT_TRUE(test.swapping());
    // Waiting for green and then for red again proves a full cycle; one change alone could be a
    // single switch.
    EXPECT_TRUE(waitUntil([&] { return led.isGreen(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return led.isRed(); }, 2000)) << "and alternate";
    EXPECT_FALSE(takeLedWrites().empty()) << "through the driver file";
    test.start();

    // F2 fixes the LEDs on green and stops the alternation. It comes before F1 so that the red
    // expected next is a visible change.
    test.getKeyPress(Qt::Key_F2);
    EXPECT_TRUE(led.isGreen());
    EXPECT_FALSE(test.swapping());
    test.getKeyPress(Qt::Key_F1);
    EXPECT_TRUE(led.isRed()) << "from green the automatic mode starts on red";
    EXPECT_TRUE(test.swapping());
    // The LED is already red here, so swapping() is what tells F3's fixed red from the automatic
    // mode.
    test.getKeyPress(Qt::Key_F3);
    EXPECT_TRUE(led.isRed());
    EXPECT_FALSE(test.swapping());

    const struct {
        int key;
        int result;
        bool next;
    } ends[] = {{Qt::Key_Return, TestUnit::Success, true}, {Qt::Key_Escape, TestUnit::Error, true},
                {Qt::Key_Left, TestUnit::Error, false}};
    // The test is not restarted between the keys: each one signals again and overwrites the
    // result. Escape and Left both give Error and differ only in the signal's argument.
    for (const auto &e : ends) {
        done.clear();
        test.getKeyPress(e.key);
        ASSERT_EQ(1, done.count());
        EXPECT_EQ(e.next, done.at(0).at(0).toBool());
        EXPECT_EQ(e.result, test.result());
    }
    test.stop();
    // Walks the LED ids as consecutive numbers from System to Handsfree; after stop() none of them
    // may stay lit.
    for (int id = LED::System; id <= LED::Handsfree; ++id)
        EXPECT_EQ(LED::Color::None, LED::Controller::instance().led(id).color()) << "LED " << id;
}

TEST_F(UiFactoryUnitsTest, DisplayShowsTheSevenPatternsAndCyclesTheBacklight)
{
    DisplayTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    // Gives the backlight a known level, which must be found again after the test.
    writeFile(rootPath(kBrightness), "80");
    test.start();
    ASSERT_EQ(1, test.step());
    EXPECT_TRUE(test.imageView()->isVisible());
    EXPECT_TRUE(displayShows(qRgb(255, 0, 255), "factory-display-1")) << "the colour bars (magenta in the middle)";
    test.getKeyPress(Qt::Key_Return);
    EXPECT_TRUE(displayShows(qRgb(127, 127, 127), "factory-display-2", 100)) << "the grey ramp";
    // Indexed by step - 3: step 3 expects red at index 0, step 6 expects white at index 3.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 255)};
    for (int step = 3; step <= 6; ++step) {
        test.getKeyPress(Qt::Key_Return);
        EXPECT_TRUE(displayShows(colours[step - 3], "factory-display-" + std::to_string(step))) << step;
    }
    test.getKeyPress(Qt::Key_Return);
    ASSERT_EQ(7, test.step());
    std::vector<int> levels;
    // Records a level only when it differs from the last one, and skips the starting 80. Nine
    // entries are needed to see the fall from 6 to 0 and the turn back up to 2. The wait's own
    // answer is not used, since too short a list fails the comparison below.
    waitUntil([&] {
        // The leading "0" keeps std::stoi from throwing when the file is read empty; "080" still
        // reads as decimal 80.
        const int level = std::stoi("0" + readFile(rootPath(kBrightness)));
        if (levels.empty() ? level != 80 : level != levels.back())
            levels.push_back(level);
        return levels.size() >= 9;
    }, 5000);
    EXPECT_EQ((std::vector<int>{6, 5, 4, 3, 2, 1, 0, 1, 2}), levels);
    EXPECT_TRUE(displayShows(qRgb(255, 255, 255), "factory-display-7"));
    test.getKeyPress(Qt::Key_Return);
    ASSERT_EQ(1, done.count());
    EXPECT_TRUE(done.at(0).at(0).toBool());
    test.stop();
    EXPECT_EQ(TestUnit::Success, test.result());
    EXPECT_EQ("80", readFile(rootPath(kBrightness))) << "the brightness from before pattern 7";
    EXPECT_FALSE(test.imageView()->isVisible());
    EXPECT_FALSE(test.colourView()->isVisible());
}

TEST_F(UiFactoryUnitsTest, DisplayFaultKeysAndAMissingPicture)
{
    DisplayTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    test.start();
    // Three times Return leads from step 1 to step 4, a pattern in the middle of the run.
    for (int i = 0; i < 3; ++i)
        test.getKeyPress(Qt::Key_Return);
    ASSERT_EQ(4, test.step());
    test.getKeyPress(Qt::Key_Escape);
    EXPECT_EQ(TestUnit::Error, test.result());
    EXPECT_EQ(5, test.step()) << "a fault steps on";
    EXPECT_EQ(0, done.count());
    test.stop();

    test.start();
    // start() sets the result back to Success, so the Error of the run before is gone and only a
    // fault key changes it.
    EXPECT_EQ(TestUnit::Success, test.result());
    test.getKeyPress(Qt::Key_Left);
    ASSERT_EQ(1, done.count());
    EXPECT_FALSE(done.at(0).at(0).toBool()) << "back to the previous test";
    EXPECT_EQ(TestUnit::Error, test.result());
    test.stop();

    // Pattern 1 shown, then pattern 2's picture is missing: the view keeps pattern 1's.
    test.start();
    // The cache key identifies the pixmap's contents, so an equal key later means that the same
    // picture is still set.
    const qint64 shown = test.imageView()->pixmap()->cacheKey();
    // Removed only after start() has shown pattern 1, so that just the load of the second picture
    // fails.
    unlink(rootPath("/var/test-display/res/images/contrast-clipping.png").c_str());
    m_log.take();
    test.getKeyPress(Qt::Key_Return);
    EXPECT_NE(std::string::npos,
              m_log.take().find("loadFile: can not load " + rootPath("/var/test-display/res/images/contrast-clipping.png")));
    EXPECT_EQ(shown, test.imageView()->pixmap()->cacheKey());
    EXPECT_EQ(2, test.step()) << "the test goes on";
    test.stop();
}

TEST_F(UiFactoryUnitsTest, NetworkNeedsBothPortsAtGigabitFullDuplex)
{
    NetworkTest test(m_window.get());
    QSignalSpy done(&test, &TestUnit::testComplete);
    test.start();
    EXPECT_TRUE(test.table()->isVisible());
    EXPECT_EQ("6. Проверка сети", test.heading()->mainLabel()->text().toStdString());
    // The cells are filled some time after start(), so the text is awaited before it is compared.
    // Row 0 is the PC port, row 1 the LAN port, and column 1 holds the state.
    ASSERT_TRUE(waitUntil([&] { return !test.table()->item(0, 1)->text().isEmpty(); }, 2000));
    EXPECT_EQ("1000 Мбит/с, full", test.table()->item(0, 1)->text().toStdString());
    EXPECT_EQ(QColor(Qt::green), background(test.table()->item(1, 1)));
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-network").empty());
    test.getKeyPress(Qt::Key_Return);
    ASSERT_EQ(1, done.count());
    EXPECT_EQ(TestUnit::Success, test.result());

    // Each entry breaks one thing in a good table, or nothing for the hook key. Duplex is compared
    // with its case: 'Full' instead of 'full' is enough to fail the LAN port. A port without a row
    // shows just its name.
    const struct {
        const char *what;
        std::string sql;
        int key;
        int row;
        const char *cell;
    } faults[] = {
        {"lan at 100", "UPDATE PHY SET speed = 100 WHERE iface = 'lan';", Qt::Key_Return, 1, "100 Мбит/с, full"},
        {"lan half duplex", "UPDATE PHY SET duplex = 'Full' WHERE iface = 'lan';", Qt::Key_F4, 1, "1000 Мбит/с, Full"},
        {"pc down", "UPDATE PHY SET link = 0 WHERE iface = 'pc';", Qt::Key_Return, 0, "нет соединения"},
        {"pc missing", "DELETE FROM PHY WHERE iface = 'pc';", Qt::Key_Return, 0, "pc"},
        {"hook on with both fine", "", Qt::Key_O, 0, "1000 Мбит/с, full"},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.what);
        // Both good rows are written again before the fault, so no entry inherits the damage of
        // the one before.
        sqlOn(kMonitoringDb, "DELETE FROM PHY; INSERT INTO PHY VALUES ('pc', 1, 1000, 'full'), ('lan', 1, 1000, 'full');" + f.sql);
        done.clear();
        test.getKeyPress(f.key);
        // Called directly so that the cells show the changed rows now, without waiting for the
        // next periodic check. It must not signal a second time, as the count of 1 shows.
        test.checkNetState();
        ASSERT_EQ(1, done.count());
        EXPECT_TRUE(done.at(0).at(0).toBool());
        EXPECT_EQ(TestUnit::Error, test.result());
        EXPECT_EQ(f.cell, test.table()->item(f.row, 1)->text().toStdString());
        // With the hook key both ports stay green and the result is still Error, so there the key
        // decides and not the ports.
        EXPECT_EQ(f.key == Qt::Key_O ? QColor(Qt::green) : QColor(Qt::red), background(test.table()->item(f.row, 1)));
    }
    // A missing row is reported on every check.
    sqlOn(kMonitoringDb, "DELETE FROM PHY WHERE iface = 'pc';");
    const size_t from = m_log.all().size();
    std::string log;
    // The test has not been stopped since start(), so its checks go on after testComplete; two
    // messages past the mark show that they repeat.
    EXPECT_TRUE(waitUntil([&] {
        log = m_log.all().substr(from);
        return phone_test::countOf(log, "Can't get pc link state!") >= 2;
    })) << log;
    test.stop();
    EXPECT_FALSE(test.table()->isVisible());
}

TEST_F(UiFactoryUnitsTest, ResultScreenColoursTheTestsInReRunAndPassesAtOnceInFirstRun)
{
    QList<TestUnit *> tests;
    // Nine objects of one class are enough here, because the screen needs only their names and the
    // results set by hand.
    for (int i = 0; i < 9; ++i) {
        auto *test = new NetworkTest(m_window.get());
        test->setResult(TestUnit::Success);
        tests << test;
    }
    tests[7]->setResult(TestUnit::NotPassed);
    tests[2]->setResult(TestUnit::Error);
    ResultTest results(m_window.get(), tests);
    QSignalSpy done(&results, &TestUnit::testComplete);
    EXPECT_EQ("1. NetworkTest", results.cell(0)->text().toStdString());
    // The table fills downwards with five tests to a column: the test at index 5 is numbered 6 and
    // stands in row 0 of column 1.
    EXPECT_EQ("6. NetworkTest", results.table()->item(0, 1)->text().toStdString());

    results.start();
    EXPECT_TRUE(results.table()->isVisible());
    EXPECT_EQ(0, done.count()) << "it waits for a key";
    EXPECT_EQ(QColor(Qt::green), background(results.cell(0)));
    EXPECT_EQ(QColor(Qt::red), background(results.cell(2)));
    // NotPassed keeps the cell white, apart from the red of an Error.
    EXPECT_EQ(QColor(Qt::white), background(results.cell(7))) << "the power test left by a key";
    EXPECT_FALSE(saveScreenshot(m_window.get(), "ui", "factory-results").empty());
    results.getKeyPress(Qt::Key_5);
    EXPECT_EQ(1, done.count());
    EXPECT_FALSE(results.table()->isVisible());

    // Without the marker the screen is in first-run mode: start() signals before it returns and no
    // key is awaited.
    setMarker(false);
    done.clear();
    results.start();
    EXPECT_EQ(1, done.count()) << "first run: done at once";
    EXPECT_FALSE(results.table()->isVisible());
    // This is the screen's own result; it is Success although the list still holds an Error and a
    // NotPassed.
    EXPECT_EQ(TestUnit::Success, results.result());
    qDeleteAll(tests);
}

}  // namespace
