// Stream information query against a monitoring database laid out as on the device: the
// RTP row joined with its Calls row, missing rows, and a second connection holding a lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "Database.h"
#include "MirthTestSupport.h"
#include "calls_test_support.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using Mirth::Database;
using Mirth::RtpStreamParams;

namespace {

// The two keys differ, so a mix-up of the transmit and receive columns fails the comparison. They
// also serve as search texts to show that the log holds no key.
const char kTxKey[] = "WnJhbmRvbUtleVRleHRGb3JUcmFuc21pdFNpZGUwMTI=";
const char kRxKey[] = "UmVjZWl2ZUtleVRleHRGb3JUaGVSZWNlaXZlU2lkZTA=";

// The database files are laid out once for the suite and the rows are deleted before each test, so
// tests can reuse ids such as 7. Rows are written over a separate SQLite connection, and
// Database::getStreamInfo() then reads them through its own code. Its result, the filled record
// and the captured log are what the tests check.
class StreamInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(calls_test::layoutDatabases(phone_test::RunRoot::shared().path())); }

    void SetUp() override
    {
        sql("DELETE FROM RTP; DELETE FROM Calls;");
        // Drops whatever was logged during setup, so a test sees only its own lines.
        m_log.take();
    }

    static std::string dbPath() { return phone_test::rootPath(Database::kMonitoringDb); }

    // Opens and closes a connection for each call, so no lock of the helper is left when the query
    // under test runs. sqlite3_exec accepts several statements separated by semicolons, which
    // SetUp uses. The error text stays null on success, and sqlite3_free accepts null.
    static void sql(const std::string &statement)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    static void insertCall(int id, int account) { sql("INSERT INTO Calls (id, account, status) VALUES (" + std::to_string(id) + ", " + std::to_string(account) + ", 'talking');"); }

    // The numeric columns from local_port to dscp all hold different values, so a field filled
    // from the wrong column is noticed. Only the id and the direction vary between tests.
    static void insertRtp(int id, const std::string &direction)
    {
        sql("INSERT INTO RTP (id, remote_ip, local_port, remote_port, codec_type, codec_bitrate, rtp_pt, pkt_time, "
            "rfc2833_pt, dscp, rtp_direction, srtp_en, srtp_cs, srtp_tx_key, srtp_rx_key) VALUES (" +
            std::to_string(id) + ", '192.0.2.10', 10000, 20002, 18, 64000, 111, 30, 101, 46, '" + direction +
            "', 1, 'AES_CM_128_HMAC_SHA1_80', '" + kTxKey + "', '" + kRxKey + "');");
    }

    mirth_test::LogCapture m_log;
};

TEST_F(StreamInfoTest, FillsTheRecordFromTheJoinedRows)
{
    insertCall(7, 3);
    insertRtp(7, "rxtx");
    insertCall(8, 1);  // another call's rows stay out
    insertRtp(8, "rx");

    RtpStreamParams p;
    p.callId = 7;
    p.rtcpTxInterval = 5;  // not a column: kept
    ASSERT_EQ(Database::getStreamInfo(7, &p), 0) << m_log.take();
    EXPECT_EQ(p.callId, 7);
    EXPECT_EQ(p.account, 3);
    EXPECT_EQ(p.remoteAddress, "192.0.2.10");
    EXPECT_EQ(p.localPort, 10000);
    EXPECT_EQ(p.remotePort, 20002);
    EXPECT_EQ(p.codec, 18);
    EXPECT_EQ(p.codecBitrate, 64000);
    EXPECT_EQ(p.payloadType, 111);
    EXPECT_EQ(p.packetTime, 30);
    EXPECT_EQ(p.telephoneEventPayloadType, 101);
    EXPECT_EQ(p.dscp, 46);
    EXPECT_EQ(p.direction, Mirth::RTP_DIRECTION_RXTX);
    EXPECT_EQ(p.srtpEnabled, 1);
    EXPECT_EQ(p.srtpCryptoSuite, "AES_CM_128_HMAC_SHA1_80");
    EXPECT_EQ(p.srtpTxKey, kTxKey);
    EXPECT_EQ(p.srtpRxKey, kRxKey);
    EXPECT_EQ(p.rtcpTxInterval, 5);

    // The statement is logged, no value of the row is.
    const std::string log = m_log.take();
    // The id appears as a bound parameter, so the logged statement shows ?1 and not the number.
    EXPECT_NE(log.find("RTP.id = ?1"), std::string::npos) << log;
    for (const char *secret : {kTxKey, kRxKey, "192.0.2.10"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The direction is a pair of bits, 1 for receive and 2 for transmit, so "rxtx" gives 1 + 2 = 3.
// The match depends on order and case: "txrx" gives just 2, like "tx", and "RX" gives 0.
TEST_F(StreamInfoTest, DirectionTexts)
{
    const struct {
        const char *text;
        uint8_t direction;
    } cases[] = {{"rxtx", 3}, {"tx", 2}, {"rx", 1}, {"none", 0}, {"", 0}, {"txrx", 2}, {"RX", 0}};
    int id = 20;
    for (const auto &c : cases) {
        insertCall(id, 1);
        insertRtp(id, c.text);
        RtpStreamParams p;
        // A value that no text maps to. An unknown text must overwrite it with 0 and not leave the
        // field as it was.
        p.direction = 99;
        ASSERT_EQ(Database::getStreamInfo(id, &p), 0) << c.text;
        EXPECT_EQ(p.direction, c.direction) << c.text;
        ++id;
    }
}

TEST_F(StreamInfoTest, MissingRowsFail)
{
    insertRtp(7, "rxtx");  // the Calls row was already deleted
    insertCall(9, 2);      // no RTP row
    // The join needs both rows: 7 has only the RTP row, 9 only the Calls row, and 11 and the
    // largest 32-bit id have neither.
    for (uint32_t id : {7u, 9u, 11u, 4294967295u}) {
        RtpStreamParams p;
        EXPECT_EQ(Database::getStreamInfo(id, &p), -1) << id;
        // take() empties the log on each turn, so every id has to produce its own error line.
        EXPECT_NE(m_log.take().find("getStreamInfo: SQL exec"), std::string::npos) << id;
    }
}

// Another connection holds an exclusive lock: a short hold is waited out, one beyond the
// busy limit of 1000 ms cancels the request. The busy handler's own steps tell the waits.
TEST_F(StreamInfoTest, WaitsForALockAndGivesUpAfterOneSecond)
{
    insertCall(7, 3);
    insertRtp(7, "rx");
    const struct {
        const char *releaseAt;  // the holder lets go once the log shows this
        bool served;
    } cases[] = {
        {"Time passed 100 ms", true},
        {"request was CANCELED", false},
    };
    for (const auto &c : cases) {
        // The search for the release text starts at this offset, so lines from the previous case
        // cannot let the holder go too early.
        const size_t logged = phone_test::readFile(m_log.file()).size();
        sqlite3 *holder = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath().c_str(), &holder), SQLITE_OK);
        // The lock is taken before the query starts, so the query meets it at its first attempt.
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        // The thread commits when the text appears, or after 20 seconds if it never does, so the
        // join below always ends. In the second case the text is the cancel message itself, which
        // keeps the lock held for the whole wait.
        std::thread release([&] {
            phone_test::waitFor(
                [&] { return phone_test::readFile(m_log.file()).find(c.releaseAt, logged) != std::string::npos; },
                20000);
            sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
        });
        RtpStreamParams p;
        // The result is stored and checked only after the join. An ASSERT that returned while the
        // thread was still joinable would end the program.
        const int result = Database::getStreamInfo(7, &p);
        release.join();
        // Closed only after the join, because the thread still uses this connection for its
        // COMMIT.
        sqlite3_close(holder);
        const std::string log = m_log.take();
        EXPECT_NE(log.find("Database is locked, please wait"), std::string::npos) << log;
        if (c.served) {
            EXPECT_EQ(result, 0) << log;
            // The field comes from the row, so the query really read it after the wait.
            EXPECT_EQ(p.direction, Mirth::RTP_DIRECTION_RX);
            EXPECT_EQ(log.find("CANCELED"), std::string::npos) << log;
        } else {
            EXPECT_EQ(result, -1);
            // The limit is checked from both sides: the wait reaches 1000 ms, and no further step
            // of 20 ms follows.
            EXPECT_NE(log.find("Time passed 1000 ms"), std::string::npos) << log;
            EXPECT_EQ(log.find("Time passed 1020 ms"), std::string::npos) << log;
            EXPECT_NE(log.find("Database is still locked, request was CANCELED"), std::string::npos) << log;
            // A cancelled wait ends in the same error line and the same -1 as a missing row.
            EXPECT_NE(log.find("getStreamInfo: SQL exec"), std::string::npos) << log;
        }
    }
}

}  // namespace
