// The time-zone chooser and the date-and-time menu in the real window over the shipped menu,
// with the real broker and sim-configd and the timedatectl stand-in of sim/bin: the rows
// each country gets from the zone database (a folder of the run root that each case lays
// out), what is checked, what a choice writes and what the time and date control then runs.
#include <QDateTime>
#include <QTimeZone>

#include <filesystem>

#include "UiSettingScreens.h"
#include <QPushButton>

#include <phone/run_root.h>

#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/screens/DateTimeSettingsScreen.h"
#include "menumanager/screens/RadioButtonTimeZoneScreen.h"
#include "testing/ChildProcess.h"
#include "timedatectl/TimeDateCtl.h"

using namespace ui_test;

namespace {

const char kNtp[] = "config.System.Time.NTP";
const char kCommon[] = "config.System.Time.Common";

// The zones the run root's database holds; Europe/Busingen (Germany) and the other zones
// of the countries are missing on purpose.
const char *const kZoneFiles[] = {
    "Europe/Moscow",   "Europe/Kaliningrad", "Asia/Omsk",          "Europe/Berlin",
    "Europe/London",   "America/New_York",   "America/Chicago",    "America/Los_Angeles",
    "America/Denver",  "America/Phoenix",    "America/Anchorage",  "Pacific/Honolulu",
    "America/Halifax", "America/Moncton",    "America/St_Johns",   "America/Toronto",
    "Asia/Kolkata",    "Europe/Lisbon",      "Atlantic/Madeira",   "Atlantic/Azores",
    "America/Argentina/Buenos_Aires", "America/Argentina/Cordoba", "America/Argentina/Salta",
};

class UiTimeSettingsTest : public UiSettingScreensTest {
protected:
    // "Timezone" and "Mode" are left out of the tree: the cases that need them absent run
    // first in their own process (ctest runs each case alone); the others store them first.
    static void SetUpTestSuite()
    {
        startSettings("config.System.Time.NTP Priority Config\n",
                      {"config.System.Time.NTP Timezone", "config.System.Time.Common Mode"});
    }

    void SetUp() override
    {
        UiSettingScreensTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path zoneinfo = phone_test::rootPath("/usr/share/zoneinfo");
        fs::remove_all(zoneinfo);  // a link to the machine's database is removed, not followed
        for (const char *zone : kZoneFiles) {
            fs::create_directories((zoneinfo / zone).parent_path());
            phone_test::writeFile((zoneinfo / zone).string(), "");
        }
    }

    static std::string ran()
    {
        const std::string path = phone_test::rootPath("/tmp/timedatectl.log");
        return phone_test::fileExists(path) ? phone_test::readFile(path) : "";
    }
    static void clearRan() { unlink(phone_test::rootPath("/tmp/timedatectl.log").c_str()); }
    // The date-and-time menu's rows: "-" before a greyed one.
    static std::vector<std::string> menuRows(Fields *fields)
    {
        std::vector<std::string> out;
        for (int i = 0; i < fields->count(); i++) {
            auto *row = qobject_cast<FieldButton *>(fields->field(i));
            out.push_back(row ? (row->isEnabled() ? "" : "-") + row->value().toStdString() : "?");
        }
        return out;
    }
    static std::vector<std::string> labels(const std::vector<RadioButtonTimeZoneScreen::Zone> &zones)
    {
        std::vector<std::string> out;
        for (const auto &zone : zones)
            out.push_back(zone.label.toStdString() + "=" + zone.id.toStdString());
        return out;
    }
};

const QDateTime kWinter(QDate(2026, 1, 15), QTime(12, 0));
const QDateTime kSummer(QDate(2026, 7, 15), QTime(12, 0));

TEST_F(UiTimeSettingsTest, OffsetTextAndShortNameOfAZone)
{
    const struct {
        const char *zone;
        QDateTime at;
        const char *offset, *shortName;
    } cases[] = {
        {"Europe/Berlin", kWinter, "+01:00", "Berlin"},
        {"Europe/Berlin", kSummer, "+02:00", "Berlin"},  // daylight saving time at that moment
        {"Europe/London", kWinter, "+00:00", "London"},
        {"Asia/Kolkata", kWinter, "+05:30", "Kolkata"},
        {"America/St_Johns", kWinter, "-03:30", "St_Johns"},
        {"America/Argentina/Buenos_Aires", kWinter, "-03:00", "Argentina"},
        {"Pacific/Kiritimati", kWinter, "+14:00", "Kiritimati"},
        {"UTC", kWinter, "+00:00", "UTC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(c.offset, RadioButtonTimeZoneScreen::utcOffsetText(c.zone, c.at).toStdString());
        EXPECT_EQ(c.shortName, RadioButtonTimeZoneScreen::shortZoneName(c.zone).toStdString());
    }
    EXPECT_EQ("Berlin", RadioButtonTimeZoneScreen::shortZoneName("/Europe//Berlin/").toStdString());
}

// From the largest negative offset to the largest positive one; one negative offset in
// descending, one positive or zero offset in ascending order of short names; zones whose
// file is missing are left out, and zones sharing a label each keep a row.
TEST_F(UiTimeSettingsTest, ZonesOfACountryInListOrder)
{
    using V = std::vector<std::string>;
    const struct {
        const char *country;
        QDateTime at;
        V rows;
    } cases[] = {
        {"Canada", kWinter,
         V{"-05:00 Toronto=America/Toronto", "-04:00 Moncton=America/Moncton", "-04:00 Halifax=America/Halifax",
           "-03:30 St_Johns=America/St_Johns"}},
        {"Portugal", kWinter,
         V{"-01:00 Azores=Atlantic/Azores", "+00:00 Lisbon=Europe/Lisbon", "+00:00 Madeira=Atlantic/Madeira"}},
        {"Portugal", kSummer,
         V{"+00:00 Azores=Atlantic/Azores", "+01:00 Lisbon=Europe/Lisbon", "+01:00 Madeira=Atlantic/Madeira"}},
        {"India", kWinter, V{"+05:30 Kolkata=Asia/Kolkata"}},
        {"Germany", kWinter, V{"+01:00 Berlin=Europe/Berlin"}},
        {"Argentina", kWinter,
         V{"-03:00 Argentina Salta=America/Argentina/Salta", "-03:00 Argentina Cordoba=America/Argentina/Cordoba",
           "-03:00 Argentina Buenos_Aires=America/Argentina/Buenos_Aires"}},
        {"Russia", kWinter,
         V{"+02:00 Kaliningrad=Europe/Kaliningrad", "+03:00 Moscow=Europe/Moscow", "+06:00 Omsk=Asia/Omsk"}},
        {"russia", kWinter, V{}},
        {"Narnia", kWinter, V{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + c.at.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(c.rows, labels(RadioButtonTimeZoneScreen::zonesOf(c.country, c.at)));
    }
}

TEST_F(UiTimeSettingsTest, ChooserChecksTheStoredZoneAndAChoiceReachesTimedatectl)
{
    set(kCommon, "Mode", "NTP");
    set(kNtp, "Timezone", "Europe/Moscow");
    clearRan();
    open("DateTime.NTP.TimeZone.Russia");
    auto *screen = topAs<RadioButtonTimeZoneScreen>();
    ASSERT_NE(nullptr, screen);
    Fields *fields = screen->fields();
    const QDateTime now = QDateTime::currentDateTime();
    const auto offset = [&](const char *zone) {
        return RadioButtonTimeZoneScreen::utcOffsetText(zone, now).toStdString() + " ";
    };
    EXPECT_EQ((std::vector<std::string>{offset("Europe/Kaliningrad") + "Kaliningrad", "*" + offset("Europe/Moscow") + "Moscow",
                                        offset("Asia/Omsk") + "Omsk"}),
              radioRows(fields));
    EXPECT_EQ(1, fields->currentIndex()) << "the stored zone's row is selected";
    EXPECT_TRUE(m_writes->take().empty()) << "opening writes nothing";
    screenshot("settings-time-zone");

    key(Qt::Key_Return);
    EXPECT_TRUE(m_writes->take().empty()) << "the checked zone again writes nothing";
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"config.System.Time.NTP Timezone Asia/Omsk"}), m_writes->take());
    EXPECT_EQ("*", radioRows(fields)[2].substr(0, 1));
    EXPECT_TRUE(holds(kNtp, "Timezone", "Asia/Omsk"));
    EXPECT_TRUE(QTest::qWaitFor([] { return ran() == "[\"set-timezone\", \"Asia/Omsk\"]\n"; }, 5000)) << ran();
    EXPECT_EQ("DateTime.NTP.TimeZone.Russia", top()) << "the screen stays open";

    // Set by hand: the choice is stored, the system zone is left alone.
    set(kCommon, "Mode", "Manual");
    clearRan();
    m_log.take();
    key(Qt::Key_1);
    EXPECT_EQ((std::vector<std::string>{"config.System.Time.NTP Timezone Europe/Kaliningrad"}), m_writes->take());
    EXPECT_TRUE(holds(kNtp, "Timezone", "Europe/Kaliningrad"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.take().find("Timezone ignored. Current mode is manual") != std::string::npos; }, 5000));
    EXPECT_EQ("", ran());
    set(kCommon, "Mode", "NTP");
}

// The zone chosen by keys is the clock's at once, and a call's history time is written in it
// by the SIP program's own writer; after a restart (a program that has read nothing yet) the
// start-up step brings it back, also where the time is set by hand and no zone is applied.
TEST_F(UiTimeSettingsTest, TheChosenZoneIsTheClocksAndTheHistorysAlsoAfterARestart)
{
    set(kCommon, "Mode", "NTP");
    set(kNtp, "Timezone", "Europe/Kaliningrad");
    open("DateTime.NTP.TimeZone.Russia");
    ASSERT_NE(nullptr, topAs<RadioButtonTimeZoneScreen>());
    clearRan();
    key(Qt::Key_Down);  // from Kaliningrad to Moscow
    key(Qt::Key_Return);
    ASSERT_TRUE(holds(kNtp, "Timezone", "Europe/Moscow"));
    ASSERT_TRUE(QTest::qWaitFor([] { return ran() == "[\"set-timezone\", \"Europe/Moscow\"]\n"; }, 5000)) << ran();

    const QTimeZone moscow("Europe/Moscow");
    TimeDateWidget clock;
    // The clock's "hh:mm" lies between the Moscow times read before and after it.
    auto showsMoscow = [&] {
        const QString before = QDateTime::currentDateTimeUtc().toTimeZone(moscow).toString("hh:mm");
        clock.showTime();
        const QString shown = clock.timeButton()->text();
        const QString after = QDateTime::currentDateTimeUtc().toTimeZone(moscow).toString("hh:mm");
        EXPECT_TRUE(shown == before || shown == after) << shown.toStdString() << " not " << before.toStdString();
    };
    showsMoscow();

    // A call ends in the SIP program's writer, a process whose TZ says UTC.
    const std::string before = QDateTime::currentDateTimeUtc().toTimeZone(moscow).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    phone_test::ChildProcess writer;
    ASSERT_TRUE(writer.start({phone_test::buildPath("ui/autotests/ui_voip_rows"), "history", "missed", "2041", "0", "0", "0"},
                             phone_test::rootPath("/tmp/rows.out"), {"TZ=UTC0"}));
    ASSERT_EQ(0, writer.exitCode(60000)) << writer.output();
    const std::string after = QDateTime::currentDateTimeUtc().toTimeZone(moscow).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    const std::string written = sqliteValue("/mnt/nand/phone_data/call_history/history.db",
                                            "SELECT time_create FROM HistoryCalls WHERE number = '2041' ORDER BY id DESC;");
    EXPECT_TRUE(before <= written && written <= after) << written << " not between " << before << " and " << after;

    // A restarted program: set by hand, no zone is applied, the system's stays the clock's.
    set(kCommon, "Mode", "Manual");
    setenv("TZ", "UTC0", 1);
    clearRan();
    TimeDateCtl::instance().applyTimezone();
    EXPECT_EQ("", ran());
    showsMoscow();
    set(kCommon, "Mode", "NTP");
}

TEST_F(UiTimeSettingsTest, StoredZoneBeyondTheFirstPageIsShownSelected)
{
    set(kNtp, "Timezone", "America/New_York");
    open("DateTime.NTP.TimeZone.UnitedStates");
    auto *screen = topAs<RadioButtonTimeZoneScreen>();
    ASSERT_NE(nullptr, screen);
    Fields *fields = screen->fields();
    ASSERT_EQ(7, fields->count());
    const std::vector<std::string> rows = radioRows(fields);
    EXPECT_EQ("*", rows[6].substr(0, 1)) << "New York has the largest offset of the seven";
    EXPECT_EQ(6, fields->currentIndex());
    EXPECT_GT(fields->firstVisibleRow(), 0);
    EXPECT_TRUE(fields->field(6)->isVisible());
    EXPECT_FALSE(fields->field(0)->isVisible());
    screenshot("settings-time-zone-scrolled");
    EXPECT_TRUE(m_writes->take().empty());
}

TEST_F(UiTimeSettingsTest, ZonesSharingALabelAreEachChoosable)
{
    set(kNtp, "Timezone", "Europe/Berlin");
    MenuConfig::TimeZoneScreen config;
    config.setCountry("Argentina");
    RadioButtonTimeZoneScreen screen(&config, m_window.get());
    screen.show(nullptr);
    EXPECT_EQ(0, screen.fields()->currentIndex()) << "a zone of another country: the first row";
    for (int row = 1; row <= 3; ++row) {
        screen.pressDigit(char('0' + row));
        const auto writes = m_writes->take();
        ASSERT_EQ(1u, writes.size());
        EXPECT_NE(std::string::npos, writes[0].find("America/Argentina/")) << writes[0];
    }
    EXPECT_TRUE(holds(kNtp, "Timezone", "America/Argentina/Buenos_Aires"));
}

TEST_F(UiTimeSettingsTest, DateAndTimeRowsFollowTheTimeMode)
{
    using V = std::vector<std::string>;
    const V ntp{"DateTime.Mode", "-DateTime.ManualSetting", "DateTime.NTP", "DateTime.TimeFormat", "DateTime.DateFormat"};
    const V manual{"DateTime.Mode", "DateTime.ManualSetting", "-DateTime.NTP", "DateTime.TimeFormat", "DateTime.DateFormat"};
    set(kCommon, "Mode", "NTP");
    open("DateTime");
    auto *screen = topAs<DateTimeSettingsScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(ntp, menuRows(screen->fields()));
    screenshot("settings-date-time");
    key(Qt::Key_Down);
    EXPECT_EQ(2, screen->fields()->currentIndex()) << "the greyed row is passed over";

    // Changes while the menu is open; a mode of another name leaves the rows.
    const struct {
        const char *mode;
        V rows;
    } changes[] = {{"Manual", manual}, {"GPS", manual}, {"NTP", ntp}, {"", ntp}, {"Manual", manual}};
    for (const auto &c : changes) {
        SCOPED_TRACE(c.mode);
        set(kCommon, "Mode", c.mode);
        EXPECT_EQ(c.rows, menuRows(screen->fields()));
    }
    EXPECT_TRUE(m_writes->take().empty());
    set(kCommon, "Mode", "NTP");
}

// Runs first in its process (the tree lacks "Mode" until a case stores one).
TEST_F(UiTimeSettingsTest, WithoutATimeModeTheDateAndTimeRowsStayAsDescribed)
{
    if (RConfiguration::optionalString(kCommon, "Mode"))
        GTEST_SKIP() << "a case before this one stored a mode; ctest runs it alone";
    m_log.take();
    open("DateTime");
    auto *screen = topAs<DateTimeSettingsScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ((std::vector<std::string>{"DateTime.Mode", "DateTime.ManualSetting", "DateTime.NTP", "DateTime.TimeFormat",
                                        "DateTime.DateFormat"}),
              menuRows(screen->fields()));
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found: Mode"));
}

// Runs first in its process (the tree lacks "Timezone" until a case stores one).
TEST_F(UiTimeSettingsTest, WithoutAStoredZoneTheListShowsWithNothingChecked)
{
    if (RConfiguration::optionalString(kNtp, "Timezone"))
        GTEST_SKIP() << "a case before this one stored a zone; ctest runs it alone";
    m_log.take();
    open("DateTime.NTP.TimeZone.UnitedKingdom");
    auto *screen = topAs<RadioButtonTimeZoneScreen>();
    ASSERT_NE(nullptr, screen);
    EXPECT_TRUE(screen->isShown());
    EXPECT_EQ(std::vector<std::string>{RadioButtonTimeZoneScreen::zonesOf("UnitedKingdom", QDateTime::currentDateTime())[0].label.toStdString()},
              radioRows(screen->fields()));
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found"));
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"config.System.Time.NTP Timezone Europe/London"}), m_writes->take());
    EXPECT_TRUE(holds(kNtp, "Timezone", "Europe/London"));
}

}  // namespace
