// The shared status databases as the SIP program's writer leaves them: the busy rule,
// opening, the generic reads, call rows, the System table, BLF rows and their cache,
// network and device status, the calls cache, and the start-up's board check.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <QVariant>

#include <phone/sundry.h>

#include "UiTestSupport.h"
#include "calls/CallsCacheList.h"
#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "database/Monitoring.h"
#include "database/MonitoringCache.h"
#include "log/QuillonLog.h"
#include "menumanager/MenuManager.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace phone_test;

namespace {

// Both are paths as the device knows them. The database classes and the ui_test helpers take them
// in this form, while direct file access in the tests goes through rootPath() first.
const char kMonitoring[] = "/var/lib/databases/monitoring.db";
const char kBlf[] = "/var/lib/databases/monitoring_blf.db";

// The run root is laid out before each test, but m refers to the process-wide Monitoring instance,
// which SetUp does not build anew. What a test changes in its memory, such as the link flag in
// getNetworkState(), is not undone here.
class UiStatusStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes gtest skip the test body, yet TearDown still runs, so
        // it has to cope with an empty m_lockers.
        ASSERT_TRUE(ui_test::layOutRunRoot());
        // The EXT submodule has an enable flag and a level mask of its own besides the common
        // level. Tests look for its "/EXT: [DEBUG]" and "/EXT: [ERROR]" lines, so both masks are
        // opened. It is done for each test because one of them lowers the common level to errors.
        int ext = QuillonLog::instance().getExtSubmodule();
        logSetEnableSubmodule(ext, 1);
        logSetLevelSubmodule(ext, LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
        logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    }
    void TearDown() override
    {
        // A locker holds its file until it is killed, so one left running would keep the database
        // locked for the next test. SIGKILL needs no cooperation from the process: the kernel
        // drops its file locks when it ends. Tests may have killed a locker already.
        for (auto &l : m_lockers)
            l->kill(SIGKILL);
    }

    // The strings are a sequence of verbs with their arguments. The result holds the ids of the
    // rows made, in order: two "blf" verbs give two ids.
    static std::vector<int> rows(const std::vector<std::string> &args) { return ui_test::voipRows(args); }

    // Statements of the outside writers (daemons) run directly.
    static void sql(const char *devicePath, const std::string &statements) { ui_test::sqlOn(devicePath, statements); }

    // A second process holding an exclusive lock on the file until killed.
    ChildProcess &lock(const char *devicePath)
    {
        // The processes are held by pointer so that the reference returned here stays valid when a
        // second lock() makes the vector grow. The vector's size numbers the output file, so the
        // first locker writes lock1.out and the second lock2.out.
        m_lockers.emplace_back(new ChildProcess);
        ChildProcess &p = *m_lockers.back();
        const std::string out = rootPath("/tmp/lock" + std::to_string(m_lockers.size()) + ".out");
        EXPECT_TRUE(p.start({buildPath("ui/autotests/ui_voip_rows"), "lock", devicePath}, out));
        // Returning before the child reports "locked" would let the caller's statement slip in
        // ahead of the lock. These are EXPECTs because an ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p.waitOutput("locked", 10000));
        return p;
    }

    LogCapture m_log{"ui-status.log"};
    Monitoring &m = Monitoring::instance();
    std::vector<std::unique_ptr<ChildProcess>> m_lockers;
};

TEST_F(UiStatusStoreTest, ShortLockIsWaitedOut)
{
    // The lock is dropped in answer to the log line that the waiting statement itself writes. So
    // the statement has surely met the lock before it goes away, with no guessed sleep.
    ChildProcess &locker = lock(kMonitoring);
    std::thread release([&] {
        m_log.waitFor("Database is locked, please wait", 10000);
        locker.kill(SIGKILL);
    });
    // Emptied before getMute() starts, so that the line the release thread waits for cannot be
    // thrown away with the older ones.
    m_log.take();
    EXPECT_EQ(0, m.getMute());
    release.join();
    // The count is back at 0 after a statement that got through, just as it is after a cancelled
    // one in the next test.
    EXPECT_EQ(0, BaseDatabase::busyWait());
    EXPECT_EQ(std::string::npos, m_log.all().find("CANCELED"));
}

TEST_F(UiStatusStoreTest, LongLockCancelsAfterASecondAndTheNextStatementStartsAfresh)
{
    ChildProcess &locker = lock(kMonitoring);
    m_log.take();
    // Nobody releases the lock during this call, so it ends by giving up. -1 is the failed read;
    // an unmuted phone reads as 0.
    EXPECT_EQ(-1, m.getMute());
    const std::string log = m_log.take();
    EXPECT_EQ(1u, countOf(log, "Database is locked, please wait"));
    // The wait reports itself every 20 ms up to 1000, which makes 50 lines, each expected once.
    // The " ms" straight after the number keeps the search for 20 from also matching the line for
    // 200.
    for (int ms = 20; ms <= 1000; ms += 20)
        EXPECT_EQ(1u, countOf(log, "Time passed: " + std::to_string(ms) + " ms\n")) << ms;
    EXPECT_EQ(1u, countOf(log, "Database is still locked, request was CANCELED"));
    EXPECT_EQ(0, BaseDatabase::busyWait());

    // With the lock gone a write and a read must both pass without a "locked" line. A count left
    // at 1000 by the cancelled statement would show up here.
    locker.kill(SIGKILL);
    m.setMute(1);
    EXPECT_EQ(1, m.getMute());
    EXPECT_EQ(std::string::npos, m_log.take().find("locked")) << "no wait left over";
}

TEST_F(UiStatusStoreTest, TwoThreadsOnTwoLockedFilesEachWaitTheirOwnSecond)
{
    // Two files, so that neither thread waits for the other's database: each meets a lock of its
    // own at about the same time.
    lock(kMonitoring);
    lock(kBlf);
    m_log.take();
    std::atomic<int> mute{0};
    std::atomic<bool> threw{false};
    // The result crosses threads, hence the atomics; they are compared after both joins.
    std::thread a([&] { mute = m.getMute(); });
    std::thread b([&] {
        std::vector<BLFSubscription> rows;
        // The exception has to be caught inside the thread, since one leaving a std::thread
        // function ends the whole program. readBLFs() reports a cancelled read by throwing, where
        // getMute() returns -1.
        try {
            m.readBLFs(rows);
        } catch (const Monitoring::Exeception &) {
            threw = true;
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(-1, mute);
    EXPECT_TRUE(threw);
    const std::string log = m_log.all();
    // One full wait per thread. If both advanced a common count, the line for 1000 ms would not
    // come once for each of them.
    EXPECT_EQ(2u, countOf(log, "Time passed: 1000 ms\n"));
    EXPECT_EQ(2u, countOf(log, "request was CANCELED"));
}

TEST_F(UiStatusStoreTest, FilesAreNeverCreatedAndAFileClosedUnderAStatementIsReopened)
{
    // The second path names a file missing from a directory that exists. There a plain SQLite open
    // would create an empty database, which is what the fileExists() check below rules out.
    for (const char *path : {"/var/lib/nowhere/x.db", "/var/lib/databases/absent.db"}) {
        // Run in a child because a failed open ends the process. The lambda itself returns 0, so
        // the expected 1 shows that its last line was not reached.
        int code = ui_test::inChild([&] {
            BaseDatabase db(path, 0);
            DBQuery query(&db);
            return 0;
        });
        EXPECT_EQ(1, code) << path;
        EXPECT_FALSE(fileExists(rootPath(path))) << path;
    }
    // The children's lines land in the same captured log, hence two of each, one per path.
    const std::string log = m_log.all();
    EXPECT_EQ(2u, countOf(log, "SQL open error"));
    EXPECT_EQ(2u, countOf(log, "Error: can't open database"));

    BaseDatabase db(kMonitoring, DatabaseId::monitoring);
    DBQuery first(&db);
    first.prepare("SELECT State FROM System WHERE TypeInterface = :type;");
    first.bindValue(":type", QString("mute"));
    { DBQuery second(&db); }
    // The second query's end has closed the connection that both share, while the first still
    // holds a prepared statement with a bound value. exec() has to open the file again and run
    // that statement with ":type" still bound to "mute".
    EXPECT_FALSE(db.isOpen());
    ASSERT_TRUE(first.exec());
    ASSERT_TRUE(first.next());
    EXPECT_EQ(0, first.value(0).toInt());
}

TEST_F(UiStatusStoreTest, GenericReadsBindEveryValue)
{
    // A doubled quote inside an SQL literal stands for one quote. The names stored for accounts 3
    // and 4 are therefore O'Brien and '; DROP TABLE Calls; -- as plain text.
    sql(kMonitoring, "UPDATE Accounts SET registration = 'done' WHERE account_id = 1;"
                     "UPDATE Accounts SET name = 'x y' WHERE account_id = 2;"
                     "UPDATE Accounts SET name = 'O''Brien' WHERE account_id = 3;"
                     "UPDATE Accounts SET name = '''; DROP TABLE Calls; --' WHERE account_id = 4;");
    // Both devices are connected, so the filter's second condition, Class != 0, is what singles
    // out B1.
    sql("/var/lib/databases/bluetooth.db",
        "INSERT INTO BLUETOOTH (Name, Address, Class, Connected) VALUES ('a', 'A1', 0, 'true'), ('b', 'B1', 5, 'true');");
    // Each row gives the call's arguments, the value wanted and a piece of the log, or nullptr
    // where the log is not looked at. Filters take =, == and !=, joined by AND in either case,
    // with text in single or double quotes. Statement text inside quotes is just a value to
    // compare: it finds account 4 or nothing. A filter with no value, or with text after its
    // value, is refused, and so is a column that is not a bare name.
    const struct {
        const char *table, *column, *filter, *want, *logged;
    } cases[] = {
        {"PHY", "link", "", "", "Database not found. Table: PHY"},
        {"Information", "BoardType", "", "ZD-270P", "SELECT \"BoardType\" FROM \"Information\";"},
        {"Accounts", "registration", "account_id = 1", "done", "WHERE \"account_id\" = :f0"},
        {"BLUETOOTH", "Address", "Connected = 'true' AND Class != 0", "B1", nullptr},
        {"BLUETOOTH", "Address", "Connected = 'true' and Class != 0", "B1", nullptr},
        {"Accounts", "account_id", "name == \"x y\"", "2", nullptr},
        {"Accounts", "account_id", "name = \"O'Brien\"", "3", nullptr},
        {"Accounts", "account_id", "name = \"'; DROP TABLE Calls; --\"", "4", nullptr},
        {"Accounts", "account_id", "name = \"x'; DROP TABLE Calls; --\"", "", "Value is empty"},
        {"Accounts", "account_id", "account_id = ", "", "refused"},
        {"Accounts", "account_id", "account_id = 1; DROP TABLE Calls", "", "refused"},
        {"Accounts", "name; DROP TABLE Calls", "", "", "refused"},
        {"Accounts", "na me", "", "", "refused"},
        {"Accounts", "\"name\"", "", "", "refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column + " " + c.filter);
        // Emptied for every case, so that a "refused" from the row before cannot satisfy this one.
        m_log.take();
        EXPECT_EQ(c.want, m.getValue(c.table, c.column, c.filter).toStdString());
        if (c.logged) {
            EXPECT_NE(std::string::npos, m_log.take().find(c.logged));
        }
    }
    EXPECT_TRUE(m.getCalls().isEmpty());
    // An empty list alone would also fit a failed read. The flag tells the two apart and so shows
    // that no DROP TABLE from the cases was run.
    bool ok = false;
    m.getCalls(&ok);
    EXPECT_TRUE(ok) << "the Calls table survives";

    m_log.take();
    EXPECT_EQ("Does not connected", m.getValueById("Consoles", 1, "state").toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("/EXT: [DEBUG] database/Monitoring"));
    EXPECT_EQ("127.0.0.1", m.getColumn("LAN", "IPAddress").toStdString()) << "the layout's seed row";
    sql(kMonitoring, "DELETE FROM LAN;");
    m_log.take();
    // With its row deleted the column reads as an empty string and leaves a log line; nothing is
    // thrown.
    EXPECT_EQ("", m.getColumn("LAN", "IPAddress").toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("SQLite: Param IPAddress. Value not set!!!"));
}

TEST_F(UiStatusStoreTest, CallRowsAsTheSipProgramWritesThem)
{
    sql(kMonitoring,
        "INSERT INTO Calls (account, number, name, direction, status, hiddenCallType, in_conference, diversion, "
        "time_start_talking) VALUES "
        "(1, '100', 'Ann', 'outgoing', 'talking', 0, 1, 'div', '2026-12-14 23:59:58'),"
        "(2, '200', '', 'Outgoing', 'ringing', 1, 0, '', NULL),"
        "(3, '300', '', '', 'holded', 2, 0, '', '');");
    // Only the exact text "outgoing" gives direction 0. "Outgoing" and an empty text both give 1,
    // so the comparison minds the case. A start time that is NULL or empty becomes a null time,
    // which prints as "".
    const struct {
        int direction, hidden;
        bool inConference;
        const char *talkTime;
    } want[] = {{0, 0, true, "23:59:58"}, {1, 1, false, ""}, {1, 2, false, ""}};
    QList<CallEntity> calls = m.getCalls();
    ASSERT_EQ(3, calls.size());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(want[i].direction, calls[i].getDirection()) << i;
        EXPECT_EQ(want[i].hidden, calls[i].getHiddenCallType()) << i;
        EXPECT_EQ(want[i].inConference, calls[i].isInConference()) << i;
        EXPECT_EQ(want[i].talkTime, calls[i].getTimeStartTalking().toString("HH:mm:ss").toStdString()) << i;
    }
    // The stored text names no zone. The Z at the end shows that it is taken as UTC and not
    // shifted to local time.
    EXPECT_EQ("2026-12-14T23:59:58Z", calls[0].getDateTimeStartTalking().toString(Qt::ISODate).toStdString());
    EXPECT_EQ("Ann", calls[0].getName().toStdString());
    EXPECT_EQ("div", calls[0].getDiversion().toStdString());
    // Clears the three hand-written rows, so that the counts below are those of the two calls
    // added next.
    sql(kMonitoring, "DELETE FROM Calls;");

    int a = m.addOutgoingCall("5551", 1, "", 0, "Bob");
    int b = m.addOutgoingCall("5552", 2, "conf.example", 5060, "");
    EXPECT_NE(a, b);
    // One run of the writer with three verbs: a gets the status ringback, b starts to talk, and b
    // gets a name. "talk" sets both the status "talking" and the start time checked further down.
    rows({"status", std::to_string(a), "ringback", "talk", std::to_string(b), "name", std::to_string(b), "Carol"});
    // The contact name is kept apart from the name: it is read back with getContactName(), while
    // the writer's "Carol" comes from getName().
    m.setCallContactName(a, "Robert");
    calls = m.getCalls();
    ASSERT_EQ(2, calls.size());
    EXPECT_EQ(a, calls[0].getCallId());
    EXPECT_EQ("ringback", calls[0].getStatus().toStdString());
    EXPECT_EQ("Robert", calls[0].getContactName().toStdString());
    EXPECT_EQ(0, calls[0].getDirection());
    EXPECT_EQ(b, calls[1].getCallId());
    EXPECT_EQ("talking", calls[1].getStatus().toStdString());
    EXPECT_EQ("Carol", calls[1].getName().toStdString());
    EXPECT_FALSE(calls[1].getTimeStartTalking().isNull());

    // Written out instead of EXPECT_THROW because the message is checked as well. ADD_FAILURE()
    // covers the case where nothing is thrown.
    try {
        m.addOutgoingCall("", 1, "", 0, "");
        ADD_FAILURE() << "no exception";
    } catch (const Monitoring::Exeception &e) {
        EXPECT_EQ("Param not found: number", e.message().toStdString());
    }
    EXPECT_EQ(2, m.getCalls().size()) << "nothing written";
}

TEST_F(UiStatusStoreTest, CallWritesOnALockedFileThrow)
{
    // Added while the file is still free, so the id is a real one and the lock alone can make
    // setCallHiddenType() fail.
    int id = m.addOutgoingCall("5551", 1, "", 0, "");
    lock(kMonitoring);
    EXPECT_THROW(m.setCallHiddenType(id, 1), Monitoring::Exeception);
    try {
        m.addOutgoingCall("5552", 1, "", 0, "");
        ADD_FAILURE() << "no exception";
    } catch (const Monitoring::Exeception &e) {
        EXPECT_EQ("Param not found: number", e.message().toStdString());
    }
    EXPECT_NE(std::string::npos, m_log.all().find("Can't set hiddenCallType param to call."));
    EXPECT_NE(std::string::npos, m_log.all().find("Can't add note into call list."));
}

TEST_F(UiStatusStoreTest, SystemTable)
{
    m.setMute(1);
    m.setAudioMode(4);
    EXPECT_EQ(1, m.getMute());
    EXPECT_EQ(4, m.getAudioMode());
    // A missing row reads as 0, unlike the -1 of a read that failed. Mute was set to 1 before, so
    // the 0 is not a leftover.
    sql(kMonitoring, "DELETE FROM System WHERE TypeInterface = 'mute';");
    EXPECT_EQ(0, m.getMute());
}

// The System writes come at nearly every screen change and keep their connection open; the
// other programs must still find each write committed at once and the file unlocked, and a
// file replaced under the connection must get the next write.
TEST_F(UiStatusStoreTest, SystemWritesAreCommittedAtOnceAndHoldNoLock)
{
    const std::string mode = "SELECT State FROM System WHERE TypeInterface = 'audio-mode';";
    const std::string file = rootPath(kMonitoring);
    m_log.take();
    m.setAudioMode(3);
    // Read through sqliteValue() and not m.getAudioMode(), so that the check does not lean on the
    // connection that made the write.
    EXPECT_EQ("3", ui_test::sqliteValue(kMonitoring, mode));
    // The journal file stays between commits, its header zeroed: nothing for a reader to
    // roll back.
    const std::string journal = readFile(file + "-journal");
    // A SQLite journal begins with eight magic bytes, and without them a reader does not take it
    // for one to roll back. A journal shorter than eight bytes fails this comparison too.
    EXPECT_EQ(std::string(8, '\0'), journal.substr(0, 8));
    EXPECT_EQ(1u, countOf(m_log.all(),
                          "SQLite: UPDATE \"System\" SET State = :state WHERE TypeInterface = 'audio-mode';"));

    // No lock is left behind: another process takes the file exclusively at once (it does
    // not wait), and a write meeting its lock follows the busy rule.
    ChildProcess &locker = lock(kMonitoring);
    m_log.take();
    // Unlike the call writers, setAudioMode() does not throw when the wait is cancelled: the
    // failure shows in the log alone and the caller goes on.
    m.setAudioMode(4);
    std::string log = m_log.take();
    EXPECT_EQ(1u, countOf(log, "Database is still locked, request was CANCELED"));
    EXPECT_EQ(1u, countOf(log, "Can't set state to audio-mode. Error: "));
    EXPECT_EQ(0, BaseDatabase::busyWait());
    locker.kill(SIGKILL);
    // The kill is only a signal. Waiting for the exit makes sure that the lock is gone before the
    // next write, which would otherwise have to wait for it.
    locker.exitCode(10000);
    m.setAudioMode(4);
    EXPECT_EQ("4", ui_test::sqliteValue(kMonitoring, mode));

    // A new file at the path (another inode): the write goes to it, not to the old one.
    ASSERT_EQ(0, system(("cp '" + file + "' '" + file + ".new' && mv '" + file + ".new' '" + file + "'").c_str()));
    // The mv above puts another inode at the path; a cp straight onto the file would have kept the
    // old one. An open connection still points to the old inode, so the write has to notice the
    // change and open the file again.
    m.setAudioMode(2);
    EXPECT_EQ("2", ui_test::sqliteValue(kMonitoring, mode));

    // Another thread than the program's writes on a connection of its own.
    std::thread other([&] { m.setMute(1); });
    // Joined first, so that the write has finished before the value is read.
    other.join();
    EXPECT_EQ("1", ui_test::sqliteValue(kMonitoring, "SELECT State FROM System WHERE TypeInterface = 'mute';"));
    EXPECT_EQ(std::string::npos, m_log.take().find("Error"));
}

// The status files are rebuilt at every start: their commits skip the disk flushes but keep
// the rollback journal, its file kept between commits. The call history on flash keeps the
// full flushes and the journal deleted after each commit.
TEST_F(UiStatusStoreTest, OnlyStatusFilesCommitWithoutFlushes)
{
    BaseDatabase history(DatabasePath::history, DatabaseId::history);
    const struct {
        const char *what;
        BaseDatabase *db;
        int synchronous;
        const char *journal;
    } rows[] = {{"monitoring.db", m.getDatabase("System"), 0, "persist"}, {"history.db", &history, 2, "delete"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(nullptr, r.db);
        // The System database is shared with the rest of the process, so its mutex is held while
        // statements run on its connection.
        std::lock_guard<std::mutex> lock(Monitoring::getDatabaseMutex(r.db));
        DBQuery query(r.db);
        query.prepare("SELECT count(*) FROM sqlite_master;");
        ASSERT_TRUE(query.exec());
        QSqlQuery pragma(r.db->database());
        ASSERT_TRUE(pragma.exec("PRAGMA synchronous;") && pragma.next());
        EXPECT_EQ(r.synchronous, pragma.value(0).toInt());
        ASSERT_TRUE(pragma.exec("PRAGMA journal_mode;") && pragma.next());
        EXPECT_EQ(r.journal, pragma.value(0).toString().toStdString());
    }
    // Done after the loop, when the queries that used this connection are gone.
    history.removeConnection();
}

TEST_F(UiStatusStoreTest, BlfRowsAndTheirCache)
{
    MonitoringCache &cache = MonitoringCache::instance();
    // The writer counts accounts from 0 while the rows count from 1: "0" becomes account 1 for
    // number 201 and "1" becomes account 2 for 202.
    std::vector<int> ids = rows({"blf", "0", "201", "blf", "1", "202"});
    ASSERT_EQ(2u, ids.size());
    const int a = ids[0], b = ids[1];
    BLFSubscription s;
    // The row is in the table already, but the cache does not look there on a miss.
    EXPECT_FALSE(cache.get(a, s));

    // Unknown to the cache: the row is read, with the table's direct and state.
    cache.updateState(a, 2, 5);
    ASSERT_TRUE(cache.get(a, s));
    // The 2 and 5 passed to updateState() are dropped here: for an unknown id the row wins, and it
    // holds 0 and 0.
    EXPECT_EQ(0, s.direct);
    EXPECT_EQ(0, s.state);
    EXPECT_EQ("201", s.number.toStdString());
    EXPECT_EQ(1, s.account);
    // Known: direct and state change without a statement.
    m_log.take();
    cache.updateState(a, 1, 3);
    EXPECT_EQ(std::string::npos, m_log.take().find("SQLite:"));
    ASSERT_TRUE(cache.get(a, s));
    EXPECT_EQ(1, s.direct);
    EXPECT_EQ(3, s.state);

    cache.update(b);
    // Number and account must both match, so 202 is found under account 2 and not under account 1.
    EXPECT_TRUE(cache.findByNumber("202", 2, s));
    EXPECT_FALSE(cache.findByNumber("202", 1, s));
    rows({"blf-delete", std::to_string(b)});
    cache.update(b);
    EXPECT_TRUE(cache.get(b, s)) << "a deleted row stays until the next full read";
    cache.updateAll();
    EXPECT_FALSE(cache.get(b, s));

    EXPECT_EQ("201", m.getBLFValue(a, "number").toStdString());
    m_log.take();
    // The number exists, but under account 1, so the pair finds no row: the result is empty and
    // the log names both parts.
    EXPECT_EQ("", m.getBLFValueByNumber("call_id", "201", 2).toStdString());
    EXPECT_NE(std::string::npos, m_log.take().find("SQLite: Number 201 Account 2 Param call_id. Value is empty!!!"));

    rows({"dialog", std::to_string(a), "301", "dialog", std::to_string(a), "302", "dialog", std::to_string(a), "303"});
    QList<BLFDialog> dialogs = m.getBLFDialogs(a);
    ASSERT_EQ(3, dialogs.size());
    for (const BLFDialog &d : dialogs)
        EXPECT_EQ(1, d.account);
    BLFDialog one;
    EXPECT_TRUE(m.readBLFDialog(dialogs[1].id, one));
    EXPECT_EQ("302", one.remote_number.toStdString());
    EXPECT_TRUE(m.getBLFDialogs(a + 100).isEmpty());

    // Renaming the table makes the read fail although the file opens well, which is a different
    // path from reading an empty table. The cache drops its rows and logs the failure instead of
    // passing an exception on. CallsCacheList does the opposite and keeps its list.
    sql(kBlf, "ALTER TABLE BLF RENAME TO BLF_gone;");
    m_log.take();
    cache.updateAll();
    EXPECT_FALSE(cache.get(a, s)) << "an unreadable table leaves the cache empty";
    EXPECT_EQ(1u, countOf(m_log.take(), "Param not found: update BLFs"));
}

TEST_F(UiStatusStoreTest, NetworkAndDevices)
{
    // The lock works as a probe: had hasRegistrationError() read the file while the link is down,
    // it would have met the lock and logged it.
    lock(kMonitoring);
    m_log.take();
    EXPECT_EQ(1, m.hasRegistrationError()) << "link down";
    EXPECT_EQ(std::string::npos, m_log.take().find("locked")) << "the file is not read";
    m_lockers.back()->kill(SIGKILL);

    m.getNetworkState().linkUp = true;
    EXPECT_EQ(0, m.hasRegistrationError());
    sql(kMonitoring, "UPDATE Accounts SET registration = 'failed' WHERE account_id IN (2, 5);");
    EXPECT_EQ(2, m.hasRegistrationError());

    // Without the layout's seed rows.
    sql(kMonitoring, "DELETE FROM PHY; DELETE FROM LAN;");
    // Values that the row below does not hold. A failed getPhyState() must leave its outputs
    // alone, so 7 and "x" have to survive the -1.
    int link = 7, speed = 7;
    QString duplex = "x";
    EXPECT_EQ(-1, m.getPhyState("lan", link, speed, duplex));
    EXPECT_EQ(7, link);
    EXPECT_EQ("x", duplex.toStdString());
    sql(kMonitoring, "INSERT INTO PHY (iface, link, speed, duplex) VALUES ('lan', 1, 100, 'full');");
    EXPECT_EQ(0, m.getPhyState("lan", link, speed, duplex));
    EXPECT_EQ(100, speed);

    EXPECT_FALSE(m.isLanConfigured());
    sql(kMonitoring, "INSERT INTO LAN (id, IPAddress, Netmask) VALUES (1, '10.0.0.2', '255.255.255.0');"
                     "INSERT INTO DHCPOptions (optId, Value) VALUES (66, 'tftp.example');");
    EXPECT_TRUE(m.isLanConfigured());
    QString option;
    EXPECT_TRUE(m.getDHCPOption(66, option));
    EXPECT_EQ("tftp.example", option.toStdString());
    EXPECT_FALSE(m.getDHCPOption(2, option));

    std::string networks;
    // Network i gets the level i * 10, so the twelve run from 10 to 120 and each can be told by
    // its level.
    for (int i = 1; i <= 12; i++)
        networks += "INSERT INTO WiFiNetworks (id, SSID, SignalLevel) VALUES (" + std::to_string(i) + ", 'n" +
                    std::to_string(i) + "', " + std::to_string(i * 10) + ");";
    sql(kMonitoring, networks);
    // The strongest come first. Skipping five drops 120 to 80, and the next five are 70, 60, 50,
    // 40 and 30.
    QList<WiFiNetworkRecord> page = m.getWiFiNetworks(5, 5);
    ASSERT_EQ(5, page.size());
    EXPECT_EQ(70, page.first().SignalLevel);
    EXPECT_EQ(30, page.last().SignalLevel);

    sql("/var/lib/databases/bluetooth.db", "INSERT INTO BLUETOOTH (Name, Class) VALUES ('a', 1), ('b', 0), ('c', 2);");
    // The device with Class 0 is left out, and c comes before a.
    QList<BluetoothDeviceRecord> devices = m.getBluetoothDevices(0, 10);
    ASSERT_EQ(2, devices.size());
    EXPECT_EQ("c", devices[0].Name.toStdString());
    EXPECT_EQ("a", devices[1].Name.toStdString());

    // There is a row for console 1 and none for 9. An update that touches no row returns false and
    // logs an error, which accounts for the two error lines counted below.
    EXPECT_TRUE(m.updateConsole(1, "S1", "H1", "Module", "1.0", "App runing"));
    EXPECT_FALSE(m.updateConsole(9, "S9", "H9", "Module", "1.0", "App runing"));
    EXPECT_TRUE(m.setConsoleBootloaderVersion(1, "0.3"));
    EXPECT_FALSE(m.setConsoleBootloaderVersion(9, "0.3"));
    EXPECT_EQ(2u, countOf(m_log.all(), "/EXT: [ERROR] database/Monitoring"));
    EXPECT_EQ("App runing", m.getValueById("Consoles", 1, "state").toStdString());
}

// Same fixture under a suite name of its own, so the cache tests can be picked with a filter.
class UiCallsCacheTest : public UiStatusStoreTest {};

TEST_F(UiCallsCacheTest, CountsAndLookups)
{
    CallsCacheList &cache = CallsCacheList::getInstance();
    // These hold while nothing has filled the process-wide cache. Counts are 0 then, ids are -1,
    // and getCall() gives an entity whose id is -1.
    EXPECT_EQ(0, cache.getCallsCount(-1));
    EXPECT_EQ(-1, cache.getRingingCallId(-1));
    EXPECT_EQ(-1, cache.getCall(1).getCallId());

    sql(kMonitoring, "INSERT INTO Calls (id, account, number, direction, status, hiddenCallType) VALUES "
                     "(1, 1, '101', 'incoming', 'ringing', 0),"
                     "(2, 1, '102', 'outgoing', 'trying', 0),"
                     "(3, 2, '103', 'outgoing', 'ringback', 0),"
                     "(4, 1, '104', 'incoming', 'talking', 0),"
                     "(5, 2, '105', 'incoming', 'holded', 0),"
                     "(6, 2, '106', 'outgoing', 'talking', 1),"
                     "(7, 1, '107', 'incoming', 'ringing', 2),"
                     "(8, 1, '101', 'outgoing', 'holded', 1);");
    cache.update();
    // Columns: the result for account -1, for 1 and for 2. The counts take -1 as all accounts, but
    // the two lists at the end match it literally and find nothing. Accounts hold calls 1, 2, 4,
    // 7, 8 and 3, 5, 6. Call 7, of hidden type 2, is the returned one and also counts as incoming
    // ringing beside call 1. Active are 4 and 6. Held is 5, while 8, of hidden type 1, goes to the
    // hidden held.
    const struct {
        const char *what;
        std::function<int(int)> get;
        int all, one, two;
    } rows[] = {
        // Calls hidden under a transfer (6 and 8) count: they are up until its outcome.
        {"calls", [&](int a) { return cache.getCallsCount(a); }, 8, 5, 3},
        {"returned", [&](int a) { return cache.getReturnedCallsCount(a); }, 1, 1, 0},
        {"incoming ringing", [&](int a) { return cache.getIncomingRingingCount(a); }, 2, 2, 0},
        {"outgoing", [&](int a) { return cache.getOutgoingCallsCount(a); }, 2, 1, 1},
        {"active", [&](int a) { return cache.getActiveCallsCount(a); }, 2, 1, 1},
        {"held", [&](int a) { return cache.getHoldedCallsCount(a); }, 1, 0, 1},
        {"hidden held", [&](int a) { return cache.getHiddenHoldedCallsCount(a); }, 1, 1, 0},
        {"talking id", [&](int a) { return cache.getTalkingCallId(a); }, 4, 4, 6},
        {"ringing id", [&](int a) { return cache.getRingingCallId(a); }, 1, 1, -1},
        {"by account", [&](int a) { return int(cache.getCallsByAccount(a).size()); }, 0, 5, 3},
        {"held by account", [&](int a) { return int(cache.getCallsByStatus(a, "holded").size()); }, 0, 1, 1},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.all, r.get(-1)) << r.what;
        EXPECT_EQ(r.one, r.get(1)) << r.what;
        EXPECT_EQ(r.two, r.get(2)) << r.what;
    }
    // Calls 6 and 8, of hidden type 1. Call 7 has type 2 and is not among them.
    EXPECT_EQ(2, cache.getHiddenCallsCount());
    EXPECT_EQ(1, cache.getCallIdByNumber("101")) << "the first of two calls with one number";
    EXPECT_EQ(8, cache.getHiddenCallIdByNumber("101"));

    // The position is the field number: 0 is the number, 2 the account, 5 the direction and 6 the
    // status. Fields 1, 3 and 4 are empty in this row, and a number past the known ones gives an
    // empty text too.
    const char *fields[] = {"103", "", "2", "", "", "outgoing", "ringback"};
    for (int f = 0; f <= 6; f++)
        EXPECT_EQ(fields[f], cache.getCallField(3, f).toStdString()) << f;
    EXPECT_EQ("", cache.getCallField(3, 9).toStdString());
    EXPECT_EQ("incoming", cache.getCallField(1, 5).toStdString());
    EXPECT_EQ(2, cache.getAccount(3));
    EXPECT_EQ(-1, cache.getAccount(99));
    EXPECT_TRUE(cache.isOutgoing(3));
    // An unknown call reads as not outgoing, the same answer as for an incoming one.
    // isInConference() has a third value, -1, to tell them apart.
    EXPECT_FALSE(cache.isOutgoing(99));
    EXPECT_EQ(0, cache.isInConference(3));
    EXPECT_EQ(-1, cache.isInConference(99));

    sql(kMonitoring, "ALTER TABLE Calls RENAME TO Calls_gone;");
    m_log.take();
    cache.update();
    EXPECT_EQ(8, cache.getCallsCount(-1)) << "a failed read keeps the list";
    EXPECT_NE(std::string::npos, m_log.take().find("could not be read"));
}

TEST_F(UiCallsCacheTest, FollowsTheTableWhileTheWriterChangesIt)
{
    CallsCacheList &cache = CallsCacheList::getInstance();
    // The loops below would otherwise log every statement they run. The next SetUp opens the
    // levels again.
    logSetLevel(LOG_FLAG_ERROR);
    ChildProcess writer;
    ASSERT_TRUE(writer.start({buildPath("ui/autotests/ui_voip_rows"), "churn", "40", "call-in", "9000", "3"},
                             rootPath("/tmp/churn.out")));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&] {
            // Three threads refresh and read the one cache while another process changes the
            // table, so updates overlap each other as well as the reads.
            while (!done) {
                cache.update();
                cache.getCallsCount(-1);
                cache.getTalkingCallId(-1);
            }
        });
    EXPECT_EQ(0, writer.exitCode(60000)) << writer.output();
    done = true;
    for (std::thread &t : threads)
        t.join();
    // The threads may have stopped on an older reading. With the writer gone, one more update
    // gives the final table: one call of 9000, the writer's account 3 being account 4 in the row.
    cache.update();
    QList<CallEntity> calls = cache.getCalls();
    ASSERT_EQ(1, calls.size());
    EXPECT_EQ("9000", calls[0].getNumber().toStdString());
    EXPECT_EQ(4, calls[0].getAccount());
}

TEST_F(UiStatusStoreTest, BoardTypeChoosesTheMenuDescription)
{
    // The board name is matched without regard to case and may have text after it. An empty type,
    // or the name behind a long prefix, does not count as a Wi-Fi board.
    const struct {
        const char *raw;
        bool wifi;
    } boards[] = {
        {"ZD-270P", false},
        {"zd-400pw rev B", true},
        {"", false},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ZD-400PW", false},
    };
    for (const auto &b : boards) {
        // The same row is rewritten in each round, so isWiFiBoard() has to read it afresh and not
        // keep its first answer.
        sql(kMonitoring, std::string("UPDATE Information SET BoardType = '") + b.raw + "' WHERE id = 1;");
        EXPECT_EQ(b.wifi, MenuManager::isWiFiBoard()) << b.raw;
    }
}

}  // namespace

namespace {

TEST(UiCallStatusTest, TextsBothWays)
{
    // The texts are matched exactly: "Talking" gives 0 just like an empty or unknown text.
    const struct {
        const char *text;
        int value;
    } texts[] = {{"trying", 1}, {"ringing", 2}, {"ringback", 3}, {"talking", 4}, {"holded", 5}, {"canceled", 6},
                 {"hidden", 7}, {"Talking", 0}, {"", 0}, {"none", 0}};
    for (const auto &t : texts)
        EXPECT_EQ(t.value, statusFromString(t.text)) << t.text;
    // Just below and above the range 1 to 7, and a negative value: all come out as "none".
    for (int v : {0, 8, -1})
        EXPECT_EQ("none", statusToString(v).toStdString()) << v;
    EXPECT_EQ("hidden", statusToString(7).toStdString());
    EXPECT_EQ("holded", statusToString(5).toStdString());
    // A default entity is the "not found" value: its ids and direction are -1, and its start time
    // is null and not midnight.
    CallEntity unknown;
    EXPECT_EQ(-1, unknown.getCallId());
    EXPECT_EQ(-1, unknown.getAccount());
    EXPECT_EQ(-1, unknown.getDirection());
    EXPECT_TRUE(unknown.getTimeStartTalking().isNull());
}

}  // namespace
