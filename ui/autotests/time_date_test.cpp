// The time and date control over the stand-ins of timedatectl and date (first on PATH, see
// ui_test_main.cpp): what each setting and notice makes them run, and what is refused.
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include "UiCalls.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "timedatectl/TimeDateCtl.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kCommon[] = "config.System.Time.Common";
const char kNtp[] = "config.System.Time.NTP";

class UiTimeDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        sqlExec("/var/lib/databases/monitoring.db", "DELETE FROM DHCPOptions;");
        setting(kCommon, "Mode", "NTP");
        setting(kNtp, "Priority", "Config");
        setting(kNtp, "Timezone", "Europe/Berlin");
        clearLogs();
    }
    static void clearLogs()
    {
        unlink(rootPath("/tmp/timedatectl.log").c_str());
        unlink(rootPath("/tmp/date.log").c_str());
    }
    // A missing log reads as an empty string, so comparing with "" after clearLogs() means that
    // the command has not run since.
    static std::string ran(const char *command)
    {
        const std::string path = rootPath(std::string("/tmp/") + command + ".log");
        return fileExists(path) ? readFile(path) : "";
    }

    LogCapture m_log{"ui-time-date.log"};
};

TEST_F(UiTimeDateTest, TimeZoneFollowsModePriorityAndDhcp)
{
    const struct {
        const char *what;
        const char *mode;
        const char *priority;
        // Null leaves the table empty, while "abc" stores a row whose value is no number; both
        // must end in the configured zone.
        const char *option2;  // null: no row
        const char *zone;
        const char *timedatectl;
        // An empty text is found at position 0 of whatever was logged, so such a case checks the
        // command alone.
        const char *logLine;
    } cases[] = {
        {"manual mode only logs", "Manual", "DHCP", "3600", "Europe/Berlin", "", "Timezone not set. Current mode is manual"},
        {"DHCP priority with a valid offset", "NTP", "DHCP", "3600", "Europe/Berlin", "[\"set-timezone\", \"UTC\"]\n", ""},
        {"option 2 missing", "NTP", "DHCP", nullptr, "Europe/Berlin", "[\"set-timezone\", \"Europe/Berlin\"]\n",
         "Timezone set from config: Europe/Berlin"},
        {"option 2 not a number", "NTP", "DHCP", "abc", "Europe/Berlin", "[\"set-timezone\", \"Europe/Berlin\"]\n", ""},
        {"the configuration first", "NTP", "Config", "3600", "Asia/Tokyo", "[\"set-timezone\", \"Asia/Tokyo\"]\n", ""},
        {"a zone read as an option", "NTP", "Config", nullptr, "-x", "", "Timezone \"-x\" refused"},
        {"a zone out of the database", "NTP", "Config", nullptr, "../../etc/passwd", "", "refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setting(kCommon, "Mode", c.mode);
        setting(kNtp, "Priority", c.priority);
        setting(kNtp, "Timezone", c.zone);
        // The row of the case before must go first, or "option 2 missing" would still find the
        // 3600 stored for the case above it.
        sqlExec("/var/lib/databases/monitoring.db", "DELETE FROM DHCPOptions;");
        if (c.option2)
            sqlExec("/var/lib/databases/monitoring.db",
                    std::string("INSERT INTO DHCPOptions(optId, Value) VALUES (2, '") + c.option2 + "');");
        clearLogs();
        m_log.take();
        TimeDateCtl::instance().applyTimezone();
        EXPECT_EQ(c.timedatectl, ran("timedatectl"));
        EXPECT_NE(std::string::npos, m_log.take().find(c.logLine)) << c.logLine;
    }
}

TEST_F(UiTimeDateTest, NoticesApplyTheZoneOncePerNotice)
{
    TimeDateCtl &control = TimeDateCtl::instance();
    // A notice carries only node and parameter names, so the values have to be stored before it is
    // sent.
    control.configNotify({{kNtp, "Priority"}, {kNtp, "Timezone"}});
    EXPECT_EQ("[\"set-timezone\", \"Europe/Berlin\"]\n", ran("timedatectl")) << "one command for both";

    clearLogs();
    control.configNotify({{kCommon, "Mode"}});
    EXPECT_EQ("[\"set-timezone\", \"Europe/Berlin\"]\n", ran("timedatectl")) << "mode to NTP";

    clearLogs();
    setting(kCommon, "Mode", "Manual");
    m_log.take();
    control.configNotify({{kNtp, "Timezone"}, {kNtp, "Priority"}, {"config.Other", "X"}});
    EXPECT_EQ("", ran("timedatectl"));
    const std::string lines = m_log.take();
    EXPECT_NE(std::string::npos, lines.find("Timezone ignored. Current mode is manual"));
    EXPECT_NE(std::string::npos, lines.find("Priority ignored. Current mode is manual"));

    // Mode to manual sets the clock to today.
    control.configNotify({{kCommon, "Mode"}});
    // The match stops after the date because the time of day that follows changes from run to run.
    EXPECT_NE(std::string::npos, ran("date").find("[\"-s\", \"" + QDate::currentDate().toString("yyyy-MM-dd").toStdString()));
}

TEST_F(UiTimeDateTest, TimeAndDateOnlyInManualModeAndInTheScreensForm)
{
    TimeDateCtl &control = TimeDateCtl::instance();
    m_log.take();
    control.setTime("08:30:00");
    control.setDate("01.02.2025");
    EXPECT_EQ("", ran("date"));
    const std::string warnings = m_log.take();
    EXPECT_NE(std::string::npos, warnings.find("setTime(): Ignore. Current mode is NTP."));
    EXPECT_NE(std::string::npos, warnings.find("setDate(): Ignore. Current mode is NTP."));

    setting(kCommon, "Mode", "Manual");
    control.setTime("08:30:00");
    EXPECT_EQ("[\"-s\", \"08:30:00\"]\n", ran("date"));
    clearLogs();
    const QTime before = QTime::currentTime();
    control.setDate("01.02.2025");
    const std::string line = ran("date");
    // Must stop the test on a mismatch: on an empty log, size() - 11 below would wrap round and
    // substr() would throw.
    ASSERT_EQ(0u, line.find("[\"-s\", \"2025-02-01 ")) << line;
    // The line ends in hh:mm:ss followed by a quote, a bracket and a newline, so the time is the 8
    // characters starting 11 from the end.
    const QTime written = QTime::fromString(QString::fromStdString(line.substr(line.size() - 11, 8)), "hh:mm:ss");
    // The written time has no milliseconds and may lie just before the moment read above, hence
    // the second of tolerance.
    EXPECT_TRUE(written.isValid() && before.secsTo(written) >= -1) << line;

    clearLogs();
    // The mode is still manual here, so these values are refused for their form: trailing text, an
    // hour past 23, an option in place of a time.
    for (const char *bad : {"8:30; reboot", "25:00:00", "-s", "08:30:00 now"})
        control.setTime(bad);
    // 31.02 has the right form but is no calendar day; the others lack leading zeros, shorten the
    // year or add text.
    for (const char *bad : {"31.02.2025", "1.2.2025", "01.02.25", "01.02.2025;x"})
        control.setDate(bad);
    EXPECT_EQ("", ran("date")) << "nothing but the screen's form reaches the clock";
}

}  // namespace
