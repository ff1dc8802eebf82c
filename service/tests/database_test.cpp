// SQLite helper: busy handling against a second connection, bound values, row callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <phone/sundry.h>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "service/BaseDatabase.h"

using namespace Probe;
using phone_test::countOf;

namespace {

// Runs BaseDatabase against a real database file and checks both its return values and the lines
// it logs. Each test has a database and a log named after itself, so counts of log lines are not
// mixed up between tests. For the busy tests a helper thread holds the lock on a second connection
// and watches the same log to decide when to let go.
class ServiceDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = phone_test::rootPath("/var/lib/databases/") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        m_log = ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".log");
        logSetOutput(1, m_log.c_str());
        // The debug flag is needed for the "SQL query" line and the warning flag for the busy
        // handler's progress lines, which also steer holdLockUntil.
        logSetLevel(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_DEBUG);
        ASSERT_EQ(0, BaseDatabase::exec(m_path, "CREATE TABLE t (a TEXT, b TEXT);"));
    }
    std::string log() const { return phone_test::readFile(phone_test::rootPath("/var/log/" + m_log)); }

    // Holds the write lock on a second connection until the log shows release count times
    // (at most 20 s); returns once the lock is held.
    std::thread holdLockUntil(const std::string &release, size_t count = 1)
    {
        // Shared ownership keeps the flag alive for the thread and for this function, whichever
        // finishes with it last.
        auto held = std::make_shared<std::atomic<bool>>(false);
        std::thread t([this, release, count, held] {
            sqlite3 *db = nullptr;
            sqlite3_open(m_path.c_str(), &db);
            // An exclusive transaction keeps the other connection from writing, so its insert has
            // to go through the busy handler.
            sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
            *held = true;
            // Release follows the handler's own log lines instead of a fixed pause, so the lock
            // lasts exactly as many steps as the test needs, however slow the machine is.
            phone_test::waitFor([&] { return countOf(log(), release) >= count; }, 20000);
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        // Without this wait the caller's request could run before the lock is taken and never meet
        // it.
        while (!*held)
            std::this_thread::yield();
        return t;
    }

    std::string m_path;
    std::string m_log;
};

// The busy handler's own steps tell how long it waited: 20 ms each, given up at 1000 ms.
TEST_F(ServiceDatabaseTest, ShortLockIsWaitedOut)
{
    // The handler writes this line on its 11th call, after ten steps of 20 ms, well below the
    // limit of 1000 ms.
    std::thread lock = holdLockUntil("Time passed 200 ms");
    EXPECT_EQ(0, BaseDatabase::exec(m_path, "INSERT INTO t VALUES (?1, ?2);", {"x", "y"}));
    lock.join();
    std::string text = log();
    EXPECT_EQ(1u, countOf(text, "Database is locked, please wait"));
    EXPECT_NE(std::string::npos, text.find("Database is still locked, please wait. Time passed 20 ms"));
    EXPECT_NE(std::string::npos, text.find("Time passed 200 ms"));
    EXPECT_EQ(std::string::npos, text.find("CANCELED"));
}

TEST_F(ServiceDatabaseTest, LongLockGivesUpAfterOneSecondAndNextRequestStartsAtZero)
{
    // The lock is let go only after the cancel line, so the request cannot succeed by chance.
    std::thread lock = holdLockUntil("request was CANCELED");
    EXPECT_EQ(-1, BaseDatabase::exec(m_path, "INSERT INTO t VALUES (?1, ?2);", {"x", "y"}));
    lock.join();
    std::string text = log();
    // The 50th call logs 980 and waits once more; the 51st logs 1000, reaches the limit and
    // cancels, so 1020 cannot appear.
    EXPECT_NE(std::string::npos, text.find("Time passed 980 ms"));
    EXPECT_NE(std::string::npos, text.find("Time passed 1000 ms"));
    EXPECT_EQ(std::string::npos, text.find("Time passed 1020 ms"));
    EXPECT_EQ(1u, countOf(text, "Database is still locked, request was CANCELED"));
    EXPECT_NE(std::string::npos, text.find("SQL query error: database is locked"));

    // The next request counts from zero again.
    const size_t before = countOf(text, "Time passed 20 ms");
    // The log still holds the first request's "Time passed 40 ms", so the thread waits for the
    // second one. With a count of 1 it would release the lock at once.
    std::thread again = holdLockUntil("Time passed 40 ms", 2);
    // Released only once this request has waited a second step of its own.
    EXPECT_EQ(0, BaseDatabase::exec(m_path, "INSERT INTO t VALUES (?1, ?2);", {"x", "y"}));
    again.join();
    text = log();
    // The line without "still" is written only at a counter of 0, so two of them show that each
    // request began its own count.
    EXPECT_EQ(2u, countOf(text, "Database is locked, please wait"));
    EXPECT_EQ(before + 1, countOf(text, "Time passed 20 ms"));
}

// Turns a row into text such as "a=b;b=1;", with NULL for a null column. It copies the values,
// which are valid only during the call, and returns 0 so that the next row follows.
int collect(void *arg, int columns, char **values, char **names)
{
    auto *rows = static_cast<std::vector<std::string> *>(arg);
    std::string row;
    for (int i = 0; i < columns; ++i)
        row += std::string(names[i]) + "=" + (values[i] ? values[i] : "NULL") + ";";
    rows->push_back(row);
    return 0;
}

TEST_F(ServiceDatabaseTest, BoundValuesAndRowCallbacks)
{
    // The quote and the DROP would change the statement if pasted into it. As a bound value the
    // text comes back unchanged, and the later cases still find the table.
    const std::string hostile = "O'Brien'); DROP TABLE t; --";
    ASSERT_EQ(0, BaseDatabase::exec(m_path, "INSERT INTO t VALUES (?1, ?2);", {hostile, "2"}));
    ASSERT_EQ(0, BaseDatabase::exec(m_path, "INSERT INTO t VALUES (?1, ?2);", {"b", "1"}));

    // Cases without values go through sqlite3_exec and the others through runPrepared, so both
    // ways must hand rows to the callback alike. Ordering by b puts the row inserted second first.
    struct Case {
        const char *statement;
        std::vector<std::string> values;
        std::vector<std::string> rows;
    } const cases[] = {
        {"SELECT a, b FROM t ORDER BY b;", {}, {"a=b;b=1;", "a=" + hostile + ";b=2;"}},
        {"SELECT b FROM t WHERE a = ?1;", {hostile}, {"b=2;"}},
        {"SELECT a FROM t WHERE a = ?1;", {"nobody"}, {}},
        {"DELETE FROM t WHERE a = 'nobody';", {}, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> rows;
        EXPECT_EQ(0, BaseDatabase::exec(m_path, c.statement, c.values, collect, &rows)) << c.statement;
        EXPECT_EQ(c.rows, rows) << c.statement;
    }
    EXPECT_NE(std::string::npos, log().find("SQL query: SELECT a, b FROM t ORDER BY b;"));
}

TEST_F(ServiceDatabaseTest, FailuresAreLoggedAndReported)
{
    // The cases fail at three different points: opening the file, sqlite3_exec without values, and
    // preparing a statement with values. Each expected text fits only its own case, so searching
    // the whole log cannot match an earlier one.
    struct Case {
        std::string path;
        const char *statement;
        std::vector<std::string> values;
        const char *logged;
    } const cases[] = {
        {phone_test::rootPath("/no/such/dir/x.db"), "SELECT 1;", {}, "SQL open "},
        {m_path, "SELEKT 1;", {}, "SQL query error: near \"SELEKT\""},
        {m_path, "INSERT INTO missing VALUES (?1);", {"v"}, "SQL query error: no such table: missing"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-1, BaseDatabase::exec(c.path, c.statement, c.values)) << c.statement;
        EXPECT_NE(std::string::npos, log().find(c.logged)) << c.logged;
    }
}

}  // namespace
