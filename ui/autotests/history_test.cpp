// The call history as the SIP program's own writer leaves it: pages, counts, look-ups,
// search, deletes and durations; and call times in the phone's language and hour mode
// against a fixed "now".
#include <gtest/gtest.h>

#include <QLocale>

#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "history/History.h"
#include "history/HistoryManager.h"
#include "menumanager/menuconfig/Localization.h"
#include "testing/LogCapture.h"

using namespace phone_test;

namespace {

// Checks the history's reading and deleting calls against real database rows, and the wording of
// call times under a fixed clock. The tests on rows empty the table, write calls with writeCalls()
// or SQL, and compare the ids that come back with those the writer returned. The tests on times
// set the clock first, then store the settings and notify the manager, and only then format a
// time. Both groups go through the one HistoryManager, whose history also remembers the kind last
// asked for.
const char kHistory[] = "/mnt/nand/phone_data/call_history/history.db";

// Ids in the order of the page, so a comparison also checks the sorting.
std::vector<int> ids(const QList<HistoryCall> &calls)
{
    std::vector<int> out;
    for (const HistoryCall &c : calls)
        out.push_back(c.getId());
    return out;
}

class UiHistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Done once, ahead of the first SetUp(), which already needs the run root for its
        // database.
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
    }
    void SetUp() override { ui_test::sqlOn(kHistory, "DELETE FROM HistoryCalls;"); }

    // Calls of the kinds in turn (missed, dialed, answered ...) written by the SIP program's
    // writer; their history ids. Each row's time_create is then set one minute after the
    // previous one, so the newest row has the highest id.
    static std::vector<int> writeCalls(int n)
    {
        static const char *const kinds[] = {"missed", "dialed", "answered"};
        std::vector<std::string> args;
        // Call i has kind i % 3 and number 2000 + i: call 5 is an answered one with 2005. All are
        // on the writer's account "0".
        for (int i = 0; i < n; i++)
            args.insert(args.end(), {"history", kinds[i % 3], std::to_string(2000 + i), "0", "1", "200: OK"});
        std::vector<int> written = ui_test::voipRows(args);
        // The time follows from the id alone: id 5 gets 08:05. Tests can therefore work out a
        // row's time from its id.
        ui_test::sqlOn(kHistory, "UPDATE HistoryCalls SET time_create = datetime('2026-03-01 08:00:00', '+' || id || ' minutes');");
        return written;
    }

    // A reference to the manager's own history, so a kind set by getPage() here shows in
    // getHistoryType() too.
    History &history = HistoryManager::instance().getHistory();
    LogCapture m_log{"ui-history.log"};
};

TEST_F(UiHistoryTest, PagesAndCountsOverTheLastHundredCalls)
{
    const std::vector<int> written = writeCalls(105);
    ASSERT_EQ(105u, written.size());
    // The writer keeps the newest 100.
    const std::vector<int> kept(written.begin() + 5, written.end());
    // The second argument is an id, and only calls above it are counted; 0 therefore counts them
    // all.
    EXPECT_EQ(100, history.getCount(All, 0));
    EXPECT_EQ(kept.back(), history.getLastId(All));

    // Pages run newest first, so the expected ids are read from the back of the written ones.
    EXPECT_EQ(std::vector<int>(kept.rbegin(), kept.rbegin() + 10), ids(history.getPage(0, 10, All)));
    // Reading a page also records its kind as the history's current one.
    EXPECT_EQ(All, history.getType());

    // Missed calls are those with i = 0, 3, 6 and so on. The first two went with the five oldest
    // rows, which leaves 33, enough for a second page of ten.
    std::vector<int> missed;  // newest first
    for (size_t i = 0; i < written.size(); i++)
        if (i % 3 == 0 && i >= 5)
            missed.insert(missed.begin(), written[i]);
    // The first argument is the number of rows to skip, not a page number: this takes entries 10
    // to 19.
    const QList<HistoryCall> page = history.getPage(10, 10, Missed);
    EXPECT_EQ(std::vector<int>(missed.begin() + 10, missed.begin() + 20), ids(page));
    for (const HistoryCall &c : page)
        EXPECT_EQ(unsigned(Missed), c.getType());
    EXPECT_EQ(Missed, HistoryManager::instance().getHistoryType());
    EXPECT_EQ(missed.front(), history.getLastId(Missed));
    // missed[3] is the fourth newest, so three are above it. Dialled and answered calls with
    // higher ids must not be counted.
    EXPECT_EQ(3, history.getCount(Missed, missed[3])) << "only the missed calls after the last one seen";

    // No row is of this kind, so the page is empty, yet the kind is still recorded as current.
    EXPECT_TRUE(history.getPage(0, 10, InitState).isEmpty());
    EXPECT_EQ(InitState, history.getType());
}

// The newest id is kept while the file is unchanged: every write of another program, however
// quick after the last reading and whatever the file's size, must still be seen at once.
TEST_F(UiHistoryTest, NewestIdFollowsEveryWriteOfOtherPrograms)
{
    // -1 stands for "no such call".
    EXPECT_EQ(-1, history.getLastId(Missed));
    EXPECT_EQ(-1, history.getLastId(Missed)) << "asked again, unchanged";
    // Each round asks right after a write, with the id from the round before already kept, so an
    // out-of-date answer would show as the previous id.
    for (int i = 0; i < 4; i++) {
        const std::vector<int> written =
            ui_test::voipRows({"history", "missed", std::to_string(3000 + i), "0", "1", "200: OK"});
        // Must hold before written[0] is read.
        ASSERT_EQ(1u, written.size());
        EXPECT_EQ(written[0], history.getLastId(Missed)) << "write " << i;
        EXPECT_EQ(written[0], history.getLastId(All));
    }
    const int newest = history.getLastId(Missed);
    // A deletion has to be noticed like an insertion: the answer falls back to an older call,
    // hence the "greater than" below.
    ui_test::sqlOn(kHistory, "DELETE FROM HistoryCalls WHERE id = " + std::to_string(newest) + ";");
    EXPECT_GT(newest, history.getLastId(Missed)) << "a row deleted by another program";
    ui_test::sqlOn(kHistory, "DELETE FROM HistoryCalls;");
    EXPECT_EQ(-1, history.getLastId(Missed));
    EXPECT_EQ(-1, history.getLastId(All));
}

// Times are whole seconds: calls written within one second still come newest first, on
// the whole list and on a kind's own, wherever the page boundary falls.
TEST_F(UiHistoryTest, CallsOfOneSecondComeNewestWrittenFirst)
{
    std::vector<int> written = writeCalls(6);
    ASSERT_EQ(6u, written.size());
    // With equal times only the id can decide the order.
    ui_test::sqlOn(kHistory, "UPDATE HistoryCalls SET time_create = '2026-03-01 08:00:00';");
    const std::vector<int> newest(written.rbegin(), written.rend());
    EXPECT_EQ(newest, ids(history.getPage(0, 6, All)));
    // Skips two of the six and takes the next two, the fourth and third written; an unstable order
    // could repeat or lose a row at such a boundary.
    EXPECT_EQ(std::vector<int>(newest.begin() + 2, newest.begin() + 4), ids(history.getPage(2, 2, All)));
    // Of six calls in turn, the first and the fourth are missed ones.
    EXPECT_EQ((std::vector<int>{written[3], written[0]}), ids(history.getPage(0, 6, Missed)));
}

TEST_F(UiHistoryTest, RowsReadBackWithDurationAccountAndReasonText)
{
    const std::vector<int> written = writeCalls(3);
    ASSERT_EQ(3u, written.size());
    // Matches the order of kinds in writeCalls().
    const int missed = written[0], dialed = written[1], answered = written[2];
    // The answered call lasts 75.9 seconds, which must read as 1:15 and not 1:16. The dialled one
    // gets an account and a reason outside the known ranges.
    ui_test::sqlOn(kHistory, "UPDATE HistoryCalls SET time_start = '2026-03-01 10:00:00', time_end = '2026-03-01 10:01:15.9' "
        "WHERE id = " + std::to_string(answered) + ";"
        "UPDATE HistoryCalls SET account = 9, reason = 99 WHERE id = " + std::to_string(dialed) + ";");

    HistoryCall call;
    ASSERT_TRUE(history.getById(answered, call));
    EXPECT_EQ(QTime(0, 1, 15), call.getDuration()) << "whole seconds, cut";
    EXPECT_EQ("2002", call.getNumber());
    EXPECT_EQ("200: OK", call.getExtendedReason());
    // The writer's account "0" reads back as 1, since accounts are counted from one here.
    EXPECT_EQ(1u, call.getAccount());
    EXPECT_EQ("Call ended", call.getClearReasonText());
    // Repeats the rule of writeCalls(): 08:00 plus one minute for each unit of the id.
    EXPECT_EQ(QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(60 * answered), call.getTimeCreate());

    ASSERT_TRUE(history.getById(missed, call));
    // Zero but valid, unlike the invalid duration of an entry that was never read from a row.
    EXPECT_EQ(QTime(0, 0, 0), call.getDuration()) << "a missed call has no start";
    EXPECT_EQ(unsigned(Missed), call.getType());

    ASSERT_TRUE(history.getById(dialed, call));
    // Empties the captured log, so the warning found below must come from getAccount() itself.
    m_log.take();
    // An account above the maximum is cut to 8 rather than handed on.
    EXPECT_EQ(8u, call.getAccount());
    EXPECT_NE(std::string::npos,
              m_log.take().find("The account received from the DB(9) is greater than the maximum(8)"));
    EXPECT_EQ("---", call.getClearReasonText());

    const HistoryCall before = call;
    // An id 1000 above the newest cannot belong to a row.
    EXPECT_FALSE(history.getById(written.back() + 1000, call));
    EXPECT_EQ(before.getId(), call.getId()) << "a missing row leaves the entry untouched";

    const HistoryCall empty;
    EXPECT_EQ(-1, empty.getId());
    EXPECT_FALSE(empty.getDuration().isValid());
    EXPECT_EQ(1u, empty.getAccount());
}

TEST_F(UiHistoryTest, SearchTakesTheUsersTextAsAPattern)
{
    // The doubled quote is SQL for a single one, so the name stored is O'Brien.
    ui_test::sqlOn(kHistory, "INSERT INTO HistoryCalls (name, number, time_create) VALUES "
        "('O''Brien', '555', '2026-03-01 08:00:00'), ('', '12%34', '2026-03-01 08:01:00'), "
        "('Ann', '777', '2026-03-01 08:02:00'), ('', '999', '2026-03-01 08:03:00');");
    // Name and number joined by a slash; a row without a name starts with the slash.
    auto names = [](const QList<HistoryCall> &calls) {
        std::vector<std::string> out;
        for (const HistoryCall &c : calls)
            out.push_back((c.getName() + "/" + c.getNumber()).toStdString());
        return out;
    };
    // The apostrophe in the text must reach the database as data and not end the SQL string.
    EXPECT_EQ((std::vector<std::string>{"O'Brien/555"}), names(history.search("O'B")));
    // As a pattern this is a 2 with a 3 somewhere after it, which only 12%34 has.
    EXPECT_EQ((std::vector<std::string>{"/12%34"}), names(history.search("2%3")));
    EXPECT_EQ(4u, history.search("%").size()) << "'%' typed by the user keeps its meaning";
    EXPECT_EQ((std::vector<std::string>{"Ann/777", "O'Brien/555", "/12%34", "/999"}), names(history.search("")))
        << "by name, rows without a name last";
}

TEST_F(UiHistoryTest, DeletesByTypeAndById)
{
    // Six calls make two of each kind: four are left after the missed ones go, and three after one
    // dialled call goes by id.
    const std::vector<int> written = writeCalls(6);
    history.deleteByType(Missed);
    EXPECT_EQ(0, history.getCount(Missed, 0));
    EXPECT_EQ(4, history.getCount(All, 0));
    history.deleteById(written[1]);
    HistoryCall call;
    EXPECT_FALSE(history.getById(written[1], call));
    EXPECT_EQ(3, history.getCount(All, 0));
    history.deleteByType(All);
    EXPECT_EQ(0, history.getCount(All, 0));
    EXPECT_EQ(-1, history.getLastId(All));
    // The kinds' own newest ids must follow a deletion of everything as well.
    EXPECT_EQ(-1, history.getLastId(Dialed));
}

TEST(UiHistoryTypeTest, Names)
{
    // Covers each defined value, and 5 as one beyond the last.
    const std::vector<std::pair<int, std::string>> rows = {
        {-1, "InitState"}, {0, "All"}, {1, "Missed"}, {2, "Dialed"}, {3, "Answered"}, {4, "Forwarded"}, {5, "Unknown"}};
    for (const auto &r : rows)
        EXPECT_EQ(r.second, HistoryTypeToString(r.first)) << r.first;
}

// A fixed "now": Thursday 12 March 2026, 18:00.
class UiHistoryTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        // Today, yesterday and the past week are judged from this moment, so the expected texts
        // hold on whatever day the test runs.
        Clock::setTestTime(QDateTime(QDate(2026, 3, 12), QTime(18, 0)));
    }
    // The null time replaces the fixed moment, so that it does not outlast the test.
    void TearDown() override { Clock::setTestTime(QDateTime()); }

    // Stores the settings and tells the manager. A null TimeFormat is stored empty, which
    // reads as no number, as a missing one does.
    void configure(const char *timeFormat, const char *language)
    {
        // Stored before the notice below, which names the changed parameters but carries no
        // values.
        RConfiguration::instance().setValue("config.System.Time.Common", "TimeFormat", timeFormat ? timeFormat : "");
        RConfiguration::instance().setValue("config.UserInterface.Common", "Language", language);
        HistoryManager::instance().configNotify(
            {{"config.System.Time.Common", "TimeFormat"}, {"config.UserInterface.Common", "Language"}});
    }

    // Days are counted back from the fixed date: at(3, 9, 30) is 9 March, 09:30.
    static QDateTime at(int daysAgo, int h, int m) { return QDateTime(QDate(2026, 3, 12).addDays(-daysAgo), QTime(h, m)); }

    LogCapture m_log{"ui-history-time.log"};
};

TEST_F(UiHistoryTimeTest, TodayYesterdayThisWeekAndOlder)
{
    struct Row {
        const char *timeFormat;
        const char *language;
        QDateTime time;
        QString expected;
    };
    // Supplies the word for yesterday that one of the rows expects.
    Localization::instance().reload(rootPath("/etc/quillon/loc_eng.yaml"));
    // Taken from Qt, because the spelling of the afternoon mark is the locale's and not fixed
    // here.
    const QString pm = QLocale(QLocale::English).pmText();
    // The rows sit on both sides of each limit. Seven days back still gives a weekday, the same
    // Thursday as today's, while eight days back gives the date, 4 March. In 12-hour mode 15:05
    // becomes 03:05.
    const std::vector<Row> rows = {
        {"12", "EN", at(0, 15, 5), "03:05 " + pm},
        {"24", "EN", at(0, 15, 5), "15:05"},
        {nullptr, "EN", at(0, 15, 5), "15:05"},
        {"24", "EN", at(1, 9, 30), "Yesterday 09:30"},
        {"24", "EN", at(3, 9, 30), "Mon 09:30"},
        {"24", "EN", at(7, 9, 30), "Thu 09:30"},
        {"24", "EN", at(8, 9, 30), "4 Mar 09:30"},
        {"24", "RU", at(3, 9, 30), QString::fromUtf8("Пн 09:30")},
    };
    for (const Row &r : rows) {
        configure(r.timeFormat, r.language);
        EXPECT_EQ(r.expected, HistoryManager::instance().formatTime(r.time))
            << (r.timeFormat ? r.timeFormat : "none") << " " << r.language << " " << qPrintable(r.time.toString());
    }
    // The last row left the 24-hour mode set. The value checked is the ending for a Qt time
    // pattern, where AP also switches the hours to twelve.
    configure("12", "EN");
    EXPECT_EQ(" AP", HistoryManager::instance().getTimeFormat());
}

TEST_F(UiHistoryTimeTest, UnknownLanguageFormatsInRussian)
{
    // Drops what was logged so far, so the message can only come from the configure() call that
    // follows.
    m_log.take();
    configure("24", "DE");
    EXPECT_NE(std::string::npos, m_log.take().find("Unknown language"));
    EXPECT_EQ(QString::fromUtf8("Пн 09:30"), HistoryManager::instance().formatTime(at(3, 9, 30)));
}

// No localisation loaded (each case runs in a process of its own).
TEST_F(UiHistoryTimeTest, YesterdayWithoutItsTextIsEnglish)
{
    // Russian is set, yet the expected word is English: it comes from the localisation texts, not
    // from the locale that names the weekdays.
    configure("24", "RU");
    EXPECT_EQ("Yesterday 09:30", HistoryManager::instance().formatTime(at(1, 9, 30)));
}

}  // namespace
