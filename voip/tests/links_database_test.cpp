// The database writer against the shared schemas laid out in a temporary run root.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "links_test_util.h"
#include "phone/run_root.h"
#include "phone/sundry.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

namespace {

std::string root_path(const char *device_path)
{
    return phone_test::rootPath(device_path);
}

// Direct access for setting up rows and checking what the writer left, in SQLite's default
// journal mode as the other programs use it; read_only as the media engine reads.
std::string query(const char *device_path, const std::string &sql, bool read_only = false)
{
    sqlite3 *db = nullptr;
    std::string out;
    int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(root_path(device_path).c_str(), &db, flags, nullptr) != SQLITE_OK)
        return "open failed";
    // Waits out a lock held briefly by the writer or its history thread instead of failing at
    // once.
    sqlite3_busy_timeout(db, 2000);
    char *err = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void *arg, int n, char **v, char **) {
            // Columns are joined with '|' and each row ends with a newline. A NULL prints as
            // <null>, which keeps it apart from an empty string: number 3003, an empty name and
            // ringback give 3003||ringback.
            std::string *o = static_cast<std::string *>(arg);
            for (int i = 0; i < n; i++) {
                if (!o->empty() && o->back() != '\n')
                    *o += '|';
                *o += v[i] ? v[i] : "<null>";
            }
            *o += '\n';
            return 0;
        },
        &out, &err);
    // An error replaces rows already collected, so a failed statement cannot pass for a short
    // result. The message was allocated by SQLite and has to go back through sqlite3_free.
    if (err) {
        out = std::string("error: ") + err;
        sqlite3_free(err);
    }
    sqlite3_close(db);
    // Drops the last newline, so a single row compares with plain text. A statement that returns
    // no rows gives an empty string.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Runs the simulator's script on the shared run root. A test that drops a table calls it again to
// get the table back. The ASSERT only leaves this function, not the calling test.
void layout()
{
    std::string cmd = "sh " + phone_test::sourcePath("sim/db/layout.sh") + " " + phone_test::RunRoot::shared().path();
    ASSERT_EQ(system(cmd.c_str()), 0);
}

// Starts each test with no calls, no history, no streams and no captured frames. The database
// files are shared by the whole suite, so a test that changes another table sets the rows it
// depends on itself.
class Database : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        capture_start();
        layout();
    }
    void SetUp() override
    {
        // The history writer works on its own thread. Waiting for it first keeps a late row of the
        // previous test from landing after the clean-up.
        sql_history_flush();
        capture_start();
        ASSERT_EQ(sql_delete_all_calls(), 0);
        // Clearing sqlite_sequence makes history ids start at 1 again. Several tests compare with
        // exact ids and would fail if the numbering went on from an earlier test.
        query(DB_HISTORY, "DELETE FROM HistoryCalls; DELETE FROM sqlite_sequence;");
        query(DB_MONITORING, "DELETE FROM RTP;");
        // Drops the frames that the clean-up itself may have sent, such as stops for streams left
        // over.
        capture_take();
    }
    void TearDown() override
    {
        // Flush before the hook goes, so that frames from the writer's thread still end up in the
        // capture and not on the bus.
        sql_history_flush();
        module_set_send_hook(nullptr);
    }

    // Builds the record that sql_delete_call takes. Everything not set here is zero, including
    // service_call, so a test that needs that flag sets it afterwards.
    static call_end_info end_info(int id, uint32_t reason, const char *extended)
    {
        call_end_info c;
        memset(&c, 0, sizeof c);
        c.call_id = (uint32_t)id;
        c.clear_reason = reason;
        snprintf(c.extended_reason, sizeof c.extended_reason, "%s", extended);
        c.report = CALL_END_REPORT_END;
        return c;
    }
};

// Reads four bytes, low byte first; the caller makes sure that they exist. The top byte is made
// unsigned before the shift because 0xFF << 24 does not fit in an int. FF FF FF FF gives -1.
int32_t i32_at(const std::vector<uint8_t> &b, size_t at)
{
    return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}

// The history id the UI was told for call id once the writer is done; -2 when it was not told.
int32_t reported_history(int id)
{
    sql_history_flush();
    // This takes all captured frames, not just the matching one, so a test cannot look at the
    // others afterwards.
    for (const sent_frame &f : capture_take())
        if (f.dst == 6 && f.payload.size() == 9 && f.payload[0] == 92 && i32_at(f.payload, 1) == id)
            return i32_at(f.payload, 5);
    return -2;
}

// The expected state frame for the UI. Only the low 16 bits of the id are filled in, enough for
// the small row ids here: id 258 gives 2, 1, 0, 0.
std::vector<uint8_t> call_state(int id, int status)
{
    return {121, (uint8_t)id, (uint8_t)(id >> 8), 0, 0, (uint8_t)status, 0};
}

// The expected frame for a call's end: 92, the id in four bytes, then the history id in four
// bytes. A history of -1 gives four FF bytes and means that no row was written. The default 0 is
// what the calls to finish an account send.
std::vector<uint8_t> call_end(int id, int32_t history = 0)
{
    return {92, (uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), 0, (uint8_t)history, (uint8_t)(history >> 8),
            (uint8_t)(history >> 16), (uint8_t)(history >> 24)};
}

// The id travels as decimal text in a 15-byte frame with zeros after it. Id 42 gives 128, '4', '2'
// and twelve zeros. The 14 bytes after the type have room for the digits of any int.
std::vector<uint8_t> stop_rtp(int id)
{
    std::vector<uint8_t> b(15, 0);
    b[0] = 128;
    std::string digits = std::to_string(id);
    memcpy(b.data() + 1, digits.data(), digits.size());
    return b;
}

// The payloads sent to one program, in order. The call's end reaches the UI from the history
// writer's thread, so frames to different programs have no order between them.
std::vector<std::vector<uint8_t>> sent_to(const std::vector<sent_frame> &frames, uint8_t dst)
{
    std::vector<std::vector<uint8_t>> out;
    for (const sent_frame &f : frames)
        if (f.dst == dst)
            out.push_back(f.payload);
    return out;
}

TEST_F(Database, IncomingCallFromRingingToHistory)
{
    int id = sql_insert_call("\"201\"", 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(sql_get_calls_count(), 1);
    // Account 0 in the API is account 1 in the table. The number is stored with its quotes at
    // first; the updates below take them off.
    std::string where = " FROM Calls WHERE id = " + std::to_string(id);
    EXPECT_EQ(query(DB_MONITORING, "SELECT account, number, direction, status" + where), "1|\"201\"|incoming|ringing");

    EXPECT_EQ(sql_update_number(id, "\"201\""), 0);
    EXPECT_EQ(sql_update_name(id, "\"Bob\""), 0);
    EXPECT_EQ(sql_update_name(id, ""), -1); // refused, and said so
    EXPECT_EQ(sql_update_number(id, nullptr), -1);
    EXPECT_EQ(query(DB_MONITORING, "SELECT number, name" + where), "201|Bob");

    EXPECT_EQ(sql_set_call_ringback(id), 0); // ringing is not trying: nothing moves
    EXPECT_TRUE(capture_take().empty());
    EXPECT_EQ(sql_set_call_talk(id), 0);
    std::string first_talk = query(DB_MONITORING, "SELECT time_start_talking" + where);
    // 19 characters are the length of a full date and time, as in 2024-01-02 03:04:05.
    EXPECT_EQ(first_talk.size(), 19u);
    EXPECT_EQ(sql_set_call_hold(id), 0);
    EXPECT_EQ(sql_set_call_talk(id), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT time_start_talking" + where), first_talk); // kept once set
    EXPECT_EQ(sql_set_call_hold(id), 0);
    EXPECT_EQ(sql_update_sip_call_id(id, "abc@host"), 0);
    std::vector<sent_frame> frames = capture_take();
    // The four frames come from talk, hold, talk and hold. The name and number updates, the
    // refused ringback and the SIP call id told nobody.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payload, call_state(id, 3));
    EXPECT_EQ(frames[1].payload, call_state(id, 4));
    EXPECT_EQ(frames[3].payload, call_state(id, 4));

    call_row row;
    ASSERT_EQ(sql_fill_call_fields(id, &row), 0);
    // Reading the row back turns the table's account 1 into 0 again.
    EXPECT_EQ(row.account, 0);
    EXPECT_STREQ(row.status, "holded");
    EXPECT_EQ(sql_is_call_with_status_exist("holded", &row), 1);
    // A held call does not count as active, though it is still found by its status.
    EXPECT_EQ(sql_find_active_call(&row), 0);

    call_end_info end = end_info(id, 16, "200: OK");
    ASSERT_EQ(sql_delete_call(&end), 0);
    EXPECT_EQ(sql_get_calls_count(), 0);
    // sql_delete_call returns before the history row is written, so the query below needs this
    // wait.
    sql_history_flush();
    EXPECT_EQ(query(DB_MONITORING, "SELECT count(*)" + where), "0");
    EXPECT_EQ(query(DB_HISTORY, "SELECT account, number, name, direction, type, reason, extended_reason, "
                                "time_start != '', time_end != '' FROM HistoryCalls"),
              "1|201|Bob|incoming|3|16|200: OK|1|1");
    frames = capture_take();
    // One stop for program 7 and one end for program 6, compared separately because their order
    // may vary. The history id is 1 because SetUp reset the numbering.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(sent_to(frames, 7), std::vector<std::vector<uint8_t>>({stop_rtp(id)}));
    EXPECT_EQ(sent_to(frames, 6), std::vector<std::vector<uint8_t>>({call_end(id, 1)}));

    // The row is gone now: no history, no eStopRTP, no report.
    end = end_info(id, 16, "");
    // 1 means that no such row exists, as distinct from 0 for success and -1 for refused input.
    EXPECT_EQ(sql_delete_call(&end), 1);
    sql_history_flush();
    EXPECT_EQ(query(DB_HISTORY, "SELECT count(*) FROM HistoryCalls"), "1");
    EXPECT_TRUE(capture_take().empty());
    EXPECT_EQ(sql_fill_call_fields(id, &row), 1);
}

TEST_F(Database, HistoryTypeAndName)
{
    // The type depends on direction, status and clear reason together. While an incoming call
    // rings, reasons 2, 1 and 7 give types 0, 1 and 4. A held call gives 3, an outgoing one that
    // was not answered 2, and status canceled gives 5 even with reason 2. A contact name wins over
    // the caller's name when it is not empty.
    struct {
        const char *direction, *status;
        uint32_t reason;
        const char *name, *contact;
        const char *expected; // type|name
    } cases[] = {
        {"incoming", "ringing", 2, "Bob", "", "0|Bob"},
        {"incoming", "ringing", 1, "Bob", "Alice", "1|Alice"},
        {"incoming", "ringing", 7, "", "Alice", "4|Alice"},
        {"incoming", "holded", 16, "Bob", "", "3|Bob"},
        {"outgoing", "ringback", 2, "Bob", "", "2|Bob"},
        {"incoming", "canceled", 2, "Bob", "", "5|Bob"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.reason));
        int id = sql_insert_call("300", 0);
        ASSERT_GT(id, 0);
        std::ostringstream sql;
        sql << "UPDATE Calls SET direction = '" << c.direction << "', status = '" << c.status << "', name = '"
            << c.name << "', contact_name = '" << c.contact << "' WHERE id = " << id;
        // Writing the row directly puts it in the wanted state without the steps, and the frames,
        // that would normally lead there.
        query(DB_MONITORING, sql.str());
        call_end_info end = end_info(id, c.reason, "487: Request Terminated");
        ASSERT_EQ(sql_delete_call(&end), 0);
        // reported_history waits for the writer before the query runs, and its id picks this
        // case's row from those of the earlier cases.
        EXPECT_EQ(query(DB_HISTORY, "SELECT type, name FROM HistoryCalls WHERE id = " +
                                        std::to_string(reported_history(id))),
                  c.expected);
    }
}

TEST_F(Database, ServiceCallLeavesNoHistory)
{
    int id = sql_insert_call("*98", 0);
    call_end_info end = end_info(id, 2, "");
    end.service_call = 1;
    ASSERT_EQ(sql_delete_call(&end), 0);
    // -2 means that no end frame was captured at all; -1 would be a frame without a history row.
    EXPECT_EQ(reported_history(id), -2) << "the UI never hears of a service call";
    EXPECT_EQ(query(DB_HISTORY, "SELECT count(*) FROM HistoryCalls"), "0");
}

TEST_F(Database, HistoryKeepsTheLast100)
{
    // Rows before each checkpoint are seeded directly; the checkpoint's row goes through the writer.
    struct {
        int new_id;
        const char *expected; // count|min id
    } checkpoints[] = {{100, "100|1"}, {101, "100|2"}, {250, "100|151"}};
    for (const auto &cp : checkpoints) {
        // Inserts the ids after the highest one used so far, up to new_id - 1. For 100 that is 1
        // to 99, for 101 nothing, and for 250 it is 102 to 249. coalesce covers the first round,
        // when sqlite_sequence is empty.
        query(DB_HISTORY, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
                              std::to_string(cp.new_id) + ") INSERT INTO HistoryCalls (number) SELECT 'seed' FROM n "
                              "WHERE i > (SELECT coalesce(max(seq), 0) FROM sqlite_sequence) AND i < " +
                              std::to_string(cp.new_id));
        int id = sql_insert_call("400", 1);
        call_end_info end = end_info(id, 1, "");
        ASSERT_EQ(sql_delete_call(&end), 0);
        // The next checkpoint continues from this id, so a wrong one ends the test here.
        ASSERT_EQ(reported_history(id), cp.new_id);
        // After id 101 the oldest row is 2, and after 250 it is 151: the newest 100 ids stay, even
        // when many rows have to go at once.
        EXPECT_EQ(query(DB_HISTORY, "SELECT count(*), min(id) FROM HistoryCalls"), cp.expected) << cp.new_id;
    }
}

TEST_F(Database, FailedHistoryStillEndsTheCall)
{
    int id = sql_insert_call("500", 0);
    // With the table gone the writer cannot store the row, while the Calls row and both frames do
    // not depend on it.
    query(DB_HISTORY, "DROP TABLE HistoryCalls");
    capture_take();
    call_end_info end = end_info(id, 16, "200: OK");
    // Still 0: the result covers the end of the call, not the history row, which is written later.
    // The UI learns of the missing row from the -1 in its frame.
    EXPECT_EQ(sql_delete_call(&end), 0);
    sql_history_flush();
    EXPECT_EQ(query(DB_MONITORING, "SELECT count(*) FROM Calls WHERE id = " + std::to_string(id)), "0");
    std::vector<sent_frame> frames = capture_take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(sent_to(frames, 7), std::vector<std::vector<uint8_t>>({stop_rtp(id)}));
    EXPECT_EQ(sent_to(frames, 6), std::vector<std::vector<uint8_t>>({call_end(id, -1)}));
    // Puts the dropped table back for the tests that follow.
    layout();
}

TEST_F(Database, OutgoingCallMovesBetweenTryingAndRingback)
{
    // Account 1 is stored as 2, and the third argument 1 is stored as hiddenCallType 2.
    int id = sql_outgoing_call("100", 1, 1);
    ASSERT_GT(id, 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT account, direction, status, hiddenCallType FROM Calls WHERE id = " +
                                       std::to_string(id)),
              "2|outgoing|trying|2");
    sendCallRinging((uint32_t)id, 1);
    sendCallTrying((uint32_t)id);
    std::vector<sent_frame> frames = capture_take();
    // One frame comes from creating the call and two from each sender. Ringing moves the row to
    // status 1 and then sends 89; trying moves it back to status 5 and then sends 97.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].payload, call_state(id, 5));
    EXPECT_EQ(frames[1].payload, call_state(id, 1));
    EXPECT_EQ(frames[2].payload[0], 89);
    EXPECT_EQ(frames[3].payload, call_state(id, 5));
    EXPECT_EQ(frames[4].payload[0], 97);
    // A negative id is refused with -1, and the call below is not touched by it.
    EXPECT_EQ(sql_delete_call_by_id(-3), -1);
    EXPECT_EQ(sql_delete_call_by_id(id), 0);
    EXPECT_EQ(sql_get_calls_count(), 0);
}

TEST_F(Database, FinishCallsOfOneAccount)
{
    int a = sql_insert_call("1", 0);
    int b = sql_insert_call("2", 0);
    int other = sql_insert_call("3", 1);
    EXPECT_EQ(sql_get_calls_count(), 3);
    ASSERT_EQ(quillon_finish_all_calls_for_account(0), 0);
    std::vector<sent_frame> frames = capture_take();
    // Each of the account's two calls gives an end and then a stop, in the order of the rows. The
    // end carries history 0. The call on account 1 stays.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payload, call_end(a));
    EXPECT_EQ(frames[1].payload, stop_rtp(a));
    EXPECT_EQ(frames[2].payload, call_end(b));
    EXPECT_EQ(query(DB_MONITORING, "SELECT id FROM Calls"), std::to_string(other));
    EXPECT_EQ(sql_get_calls_count(), 1);

    ASSERT_EQ(quillon_finish_all_calls(), 0); // rows stay
    // The one call left gives an end and a stop again.
    EXPECT_EQ(capture_take().size(), 2u);
    EXPECT_EQ(query(DB_MONITORING, "SELECT count(*) FROM Calls"), "1");
}

// A restart clears the Calls rows: the streams of those with an RTP row are stopped first,
// while the rows still show them.
TEST_F(Database, DeletingAllCallsStopsTheirStreamsFirst)
{
    int a = sql_insert_call("1", 0);
    int b = sql_insert_call("2", 1);
    int c = sql_insert_call("3", 2);
    // a and c have a stream and b has none. The row for c + 100 belongs to no call, so exactly two
    // stops are expected.
    query(DB_MONITORING, "INSERT INTO RTP (id) VALUES (" + std::to_string(a) + "), (" + std::to_string(c) +
                             "), (" + std::to_string(c + 100) + ")"); // the last one's call has ended
    capture_take();
    // The hook is a plain function pointer, so its lambda cannot capture a local variable; a
    // static can be used without a capture. It is cleared because it outlives a single run of the
    // test.
    static std::vector<std::string> rows_at_send;
    rows_at_send.clear();
    module_set_send_hook([](const void *payload, uint8_t dst, uint32_t len) {
        // Counts through a separate connection at the moment of each send, then passes the frame
        // on to the normal capture. Two counts of 3 show that neither stop went out after the rows
        // were deleted.
        rows_at_send.push_back(query(DB_MONITORING, "SELECT count(*) FROM Calls"));
        return capture_send(payload, dst, len);
    });
    ASSERT_EQ(sql_delete_all_calls(), 0);
    std::vector<sent_frame> frames = capture_take();
    ASSERT_EQ(frames.size(), 2u) << "call " << b << " has no stream";
    EXPECT_EQ(frames[0].dst, 7);
    EXPECT_EQ(frames[0].payload, stop_rtp(a));
    EXPECT_EQ(frames[1].payload, stop_rtp(c));
    EXPECT_EQ(rows_at_send, std::vector<std::string>({"3", "3"}));
    EXPECT_EQ(query(DB_MONITORING, "SELECT count(*) FROM Calls"), "0");
    EXPECT_EQ(sql_get_calls_count(), 0);

    ASSERT_EQ(sql_delete_all_calls(), 0); // nothing left to stop
    EXPECT_TRUE(capture_take().empty());
}

TEST_F(Database, RtpRowAndStartRtp)
{
    // Debug lines go to a file so that the test can look for the keys in them.
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    ASSERT_EQ(logSetOutput(1, "links_rtp.log"), 0);

    rtp_params m;
    // Zeroes all preferences and flags, so that only the fields set below decide the stored row.
    memset(&m, 0, sizeof m);
    m.call_id = 7;
    snprintf(m.remote_ip, sizeof m.remote_ip, "192.0.2.10");
    m.local_port = 30000;
    m.remote_port = 40000;
    m.codec_type = 20;
    m.codec_bitrate = 64000;
    m.rtp_pt = 9;
    m.rfc2833_pt = 101;
    m.dscp = 46;
    m.send = m.receive = 1;
    m.srtp_en = 1;
    snprintf(m.srtp_cs, sizeof m.srtp_cs, "AES_CM_128_HMAC_SHA1_80");
    // Both keys contain the word secret, so a single search of the log finds either of them.
    snprintf(m.srtp_tx_key, sizeof m.srtp_tx_key, "TXKEYsecretTXKEYsecretTXKEYsecret0123456");
    snprintf(m.srtp_rx_key, sizeof m.srtp_rx_key, "RXKEYsecretRXKEYsecretRXKEYsecret0123456");
    m.prefs.ptime_g722 = 20;
    ASSERT_EQ(sendStartRTP(&m, 0), 0);
    // Puts the log output back before the file is read, so that later lines do not go into it.
    logSetOutput(1, "Telnet");
    logSetLevel(LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);

    // Three columns are derived. Codec 20 at 64000 is stored as 23, the packet time 20 comes from
    // ptime_g722, and send plus receive gives rxtx.
    EXPECT_EQ(query(DB_MONITORING, "SELECT remote_ip, local_port, remote_port, codec_type, codec_bitrate, rtp_pt, "
                                   "pkt_time, rfc2833_pt, dscp, rtp_direction, srtp_en, srtp_cs, srtp_tx_key, "
                                   "srtp_rx_key FROM RTP WHERE id = 7"),
              "192.0.2.10|30000|40000|23|64000|9|20|101|46|rxtx|1|AES_CM_128_HMAC_SHA1_80|"
              "TXKEYsecretTXKEYsecretTXKEYsecret0123456|RXKEYsecretRXKEYsecretRXKEYsecret0123456");
    std::vector<sent_frame> frames = capture_take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].dst, 7);
    // The start frame holds just the id as text with its terminator. The stream's parameters are
    // read from the RTP row, so the row has to be written before the frame is sent.
    EXPECT_EQ(frames[0].payload, std::vector<uint8_t>({127, '7', 0}));

    std::ifstream log(root_path("/var/log/links_rtp.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Shows that the debug line was really written. Without this, the search for the keys below
    // would also pass on an empty log.
    EXPECT_NE(text.find("SQL query: INSERT OR REPLACE INTO RTP"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);

    // An unknown suite stores no keys; the row is replaced, not duplicated.
    snprintf(m.srtp_cs, sizeof m.srtp_cs, "F8_128_HMAC_SHA1_80");
    m.send = 0;
    m.codec_type = 14;
    m.prefs.opus_cbr = 1;
    m.prefs.opus_wideband = 1;
    // Codec 14 with both Opus preferences set becomes 17, and receive alone gives rx. The empty
    // last columns are the suite and the key, so the keys of the first write are gone too.
    ASSERT_EQ(sql_update_rtp_param(&m), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT count(*), codec_type, rtp_direction, srtp_cs, srtp_tx_key FROM RTP"),
              "1|17|rx||");
}

TEST(DatabaseRtp, CodecRefinementAndPacketTime)
{
    rtp_codec_prefs p;
    memset(&p, 0, sizeof p);
    // Codec 7 becomes 13 at the high rate. Codec 14 becomes 15 to 18 according to the two Opus
    // preferences, but stays 14 when opus_cbr is 2. Codec 20 becomes 21, 22 or 23 at 48000, 56000
    // or 64000 and stays 20 at another bitrate. Codec 2 passes through unchanged.
    struct {
        int codec, bitrate, g723_high, cbr, wide, expected;
    } cases[] = {
        {7, 0, 1, 0, 0, 13},  {7, 0, 0, 0, 0, 7},     {14, 0, 0, 1, 0, 15}, {14, 0, 0, 0, 0, 16},
        {14, 0, 0, 1, 1, 17}, {14, 0, 0, 0, 1, 18},   {14, 0, 0, 2, 1, 14}, {20, 48000, 0, 0, 0, 21},
        {20, 56000, 0, 0, 0, 22}, {20, 64000, 0, 0, 0, 23}, {20, 32000, 0, 0, 0, 20}, {2, 0, 0, 0, 0, 2},
    };
    for (const auto &c : cases) {
        p.g723_high_rate = c.g723_high;
        p.opus_cbr = c.cbr;
        p.opus_wideband = c.wide;
        EXPECT_EQ(rtp_codec_type_refined(c.codec, c.bitrate, &p), c.expected) << c.codec << " " << c.bitrate;
    }
    p.ptime_g729 = 30;
    p.ilbc_mode = 30;
    // Codecs 4 and 19 take their time from the preferences set above. Codecs 10 and 33 give 0,
    // which stands for no known packet time.
    EXPECT_EQ(rtp_codec_pkt_time(4, &p), 30);
    EXPECT_EQ(rtp_codec_pkt_time(19, &p), 30);
    EXPECT_EQ(rtp_codec_pkt_time(10, &p), 0);
    EXPECT_EQ(rtp_codec_pkt_time(33, &p), 0);
    EXPECT_STREQ(rtp_direction_text(0, 0), "none");
    EXPECT_STREQ(rtp_direction_text(1, 0), "tx");
    EXPECT_STREQ(rtp_direction_text(0, 1), "rx");
}

TEST_F(Database, AccountsAndSubscriptions)
{
    // Index 2 is the row with account_id 3: the table counts accounts from 1, the API from 0.
    EXPECT_EQ(sql_update_account_status(2, "on"), 0);
    EXPECT_EQ(sql_update_account_name(2, "Carol"), 0);
    EXPECT_EQ(sql_update_account_number(2, "203"), 0);
    // A column name becomes part of the SQL text and cannot be bound like a value, so a name that
    // is not a known column is refused before it gets there.
    EXPECT_EQ(sql_update_account("proxy; DROP TABLE Calls", 2, "x"), -1);
    EXPECT_EQ(sql_update_account_registration_status(2, "done"), 0);
    EXPECT_EQ(sql_update_account_registrar(2, "reg.example"), 0);
    EXPECT_EQ(sql_update_account_proxy(2, "proxy.example"), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT Status, name, number, registration, registrar, proxy FROM Accounts "
                                   "WHERE account_id = 3"),
              "on|Carol|203|done|reg.example|proxy.example");
    std::vector<sent_frame> frames = capture_take();
    // All these updates together cause a single frame, so most changes to an account are written
    // without telling another program.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, std::vector<uint8_t>({88, 0}));

    EXPECT_EQ(sql_update_account_registration_time(2, "reg2.example", "2024-01-02 03:04:05", 3600), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT registrar, RegistrationTime, expires FROM Accounts WHERE account_id = 3"),
              "reg2.example|2024-01-02 03:04:05|3600");
    EXPECT_EQ(sql_update_account_registration_time(2, "", nullptr, -1), 0);
    // Without a time the column holds the text NULL, not an SQL NULL, which query would print as
    // <null>. The negative expiry is stored as 0.
    EXPECT_EQ(query(DB_MONITORING, "SELECT RegistrationTime, expires FROM Accounts WHERE account_id = 3"), "NULL|0");

    // Here the account is stored as given: argument 3 is found under Account = 3, unlike the
    // account calls above.
    EXPECT_EQ(sql_update_subscriptions("message-summary", 3, "Active", "*97", 1800), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT Event, State, Number, Expires FROM Subscriptions WHERE Account = 3"),
              "message-summary|Active|*97|1800");
}

TEST_F(Database, BlfAndDialogs)
{
    // SetUp does not clear the tables of this database file, so the test does that itself.
    ASSERT_EQ(sql_delete_all_blf(), 0);
    ASSERT_EQ(sql_delete_notify_dialogs(), 0);
    int blf = sql_insert_blf(0, "205");
    ASSERT_GT(blf, 0);
    int other = sql_insert_blf(1, "206");
    EXPECT_EQ(sql_exist_blf(0, "205"), 1);
    // The account and the number must both match; 205 exists only on account 0.
    EXPECT_EQ(sql_exist_blf(1, "205"), 0);
    EXPECT_EQ(sql_update_blf(blf, 0, "205", 2, 5), 0);
    EXPECT_EQ(query(DB_MONITORING_BLF, "SELECT account, number, direct, state FROM BLF WHERE call_id = " +
                                           std::to_string(blf)),
              "1|205|2|5");

    notify_dialog d;
    memset(&d, 0, sizeof d);
    snprintf(d.dialog_id, sizeof d.dialog_id, "dlg-1");
    snprintf(d.monitored_number, sizeof d.monitored_number, "205");
    snprintf(d.remote_number, sizeof d.remote_number, "301");
    d.direct = 2;
    d.state = 4;
    // A dialog needs a BLF row to belong to, so id 0 is refused, as is a missing record.
    EXPECT_EQ(sql_insert_notify_dialog(0, &d), -1);
    EXPECT_EQ(sql_insert_notify_dialog(blf, nullptr), -1);
    ASSERT_EQ(sql_insert_notify_dialog(blf, &d), 0);
    // The insert writes the new row's id into the record. The update and the delete below find the
    // row by it.
    ASSERT_GT(d.id, 0);
    d.state = 5;
    // A name with both kinds of quotes must come back unchanged, which shows that it does not end
    // the SQL string early.
    snprintf(d.remote_name, sizeof d.remote_name, "O'Brien \"Dave\"");
    EXPECT_EQ(sql_update_notify_dialog(&d), 0);
    EXPECT_EQ(query(DB_MONITORING_BLF, "SELECT dialog_id, subsc_id, remote_name, state FROM SIPDialogs"),
              "dlg-1|" + std::to_string(blf) + "|O'Brien \"Dave\"|5");
    notify_dialog bad = d;
    bad.id = 0;
    EXPECT_EQ(sql_update_notify_dialog(&bad), -1);
    // Id 0 is no error for the delete, although the update above refuses it.
    EXPECT_EQ(sql_delete_notify_dialog(0), 0);
    EXPECT_EQ(sql_delete_notify_dialog(d.id), 0);
    EXPECT_EQ(query(DB_MONITORING_BLF, "SELECT count(*) FROM SIPDialogs"), "0");

    EXPECT_EQ(sql_delete_all_blf_on_account(1), 0); // 1-based: account 0's rows
    EXPECT_EQ(query(DB_MONITORING_BLF, "SELECT call_id FROM BLF"), std::to_string(other));
    EXPECT_EQ(sql_delete_blf(other), 0);
    EXPECT_EQ(query(DB_MONITORING_BLF, "SELECT count(*) FROM BLF"), "0");
}

TEST_F(Database, TablesOfOtherPrograms)
{
    board_info info;
    ASSERT_EQ(sql_get_factory_info(&info), 0);
    EXPECT_STREQ(info.BoardType, "ZD-270P");
    EXPECT_STREQ(info.ActiveImageVersion, "1.0.0 (sim)");
    // An empty value and one of 130 characters both lead to the default text, so the caller gets
    // neither an empty name nor a cut one.
    query(DB_MONITORING, "UPDATE Information SET FactoryBaseMac = '', BoardType = '" + std::string(130, 'x') + "'");
    ASSERT_EQ(sql_get_factory_info(&info), 0);
    EXPECT_STREQ(info.BoardType, "Unknown board name");
    EXPECT_STREQ(info.FactoryBaseMac, "Unknown MAC");
    EXPECT_EQ(sql_get_factory_info(nullptr), -1);

    query(DB_MONITORING, "INSERT OR REPLACE INTO DHCPOptions (optId, Value) VALUES (15, 'corp.example')");
    // Eight bytes hold seven characters and the terminator, so corp.example is cut to corp.ex and
    // the result is still 0.
    char buf[8];
    EXPECT_EQ(sql_get_dhcp_option(15, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "corp.ex");
    // The buffer still holds the previous value here. It comes back empty, so the caller cannot
    // mistake old text for this option.
    EXPECT_EQ(sql_get_dhcp_option(120, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    query(DB_MONITORING, "DELETE FROM LLDP; INSERT INTO LLDP (Defined, DSCP) VALUES (1, 40), (1, NULL)");
    // The record starts with a DSCP of 7, so the checks can tell a value read from the table from
    // one left by the caller.
    lldp_voice_policy p = {0, 7};
    ASSERT_EQ(sql_get_lldp_dscp(&p), 0);
    EXPECT_EQ(p.Defined, 1);
    EXPECT_EQ(p.DSCP, 40); // a NULL column leaves the field as the earlier row set it
    query(DB_MONITORING, "DELETE FROM LLDP");
    ASSERT_EQ(sql_get_lldp_dscp(&p), 0);
    EXPECT_EQ(p.Defined, 0) << "no row: no policy, whatever the caller's record held";
    EXPECT_EQ(p.DSCP, 0);

    // The state is matched as this exact text, spelling included. Changing it on one side only
    // would make the count wrong.
    query(DB_MONITORING_CONSOLE, "UPDATE Consoles SET state = 'App runing' WHERE id IN (1, 3)");
    EXPECT_EQ(sql_get_count_run_console(), 2);
}

// The busy pauses the writer took, and the holder of the lock to release on the first one.
int g_pauses;
// -1 means that the writer has not paused yet; 0 is a real value, passed on the first pause.
int g_last_waited = -1;
int g_release_fd = -1;
pid_t g_holder = -1;

// Tells the child to commit and then waits for its exit, so the lock is certainly gone on return.
// It can be called twice: g_holder is reset, and the second call does nothing.
void release_holder()
{
    if (g_holder <= 0)
        return;
    char go = 1;
    if (write(g_release_fd, &go, 1) != 1)
        ADD_FAILURE() << "holder not told to release";
    int status = 0;
    waitpid(g_holder, &status, 0);
    g_holder = -1;
}

// Counts without sleeping. The writer adds up its pauses itself, so its full second of waiting
// passes in almost no time.
void count_pause(int waited_ms)
{
    g_pauses++;
    g_last_waited = waited_ms;
}

// When this returns the lock is gone, so the writer's next attempt succeeds after exactly one
// pause.
void release_on_first_pause(int waited_ms)
{
    count_pause(waited_ms);
    release_holder();
}

// A second process holds the file locked; the writer pauses 20 ms at a time, goes on once
// the lock is gone, and gives up after 1000 ms of pauses. The pauses are the test's: the
// holder lets go exactly when the writer first waits, or never.
TEST_F(Database, LockedByAnotherProgram)
{
    // waited_ms is the time waited before the pause. Giving up after 1000 ms in steps of 20 makes
    // 50 pauses, with 0, 20 and so on up to 980, which is the last value expected in the second
    // case.
    struct {
        const char *what;
        sql_busy_pause_fn pause;
        int expected_rc;
        int pauses;
        int last_waited;
        const char *status;
    } cases[] = {{"released while the writer waits", release_on_first_pause, 0, 1, 0, "after-the-lock"},
                 {"held on", count_pause, -1, 50, 980, "never-written"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // sync carries the child's word that it has the lock; release carries the order to let go.
        int sync[2], release[2];
        ASSERT_EQ(pipe(sync), 0);
        ASSERT_EQ(pipe(release), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child opens its own connection, because an SQLite connection must not be used
            // across a fork.
            sqlite3 *db = nullptr;
            sqlite3_open(root_path(DB_MONITORING).c_str(), &db);
            // An exclusive transaction keeps other connections from writing the file until the
            // commit.
            int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            char ok = rc == SQLITE_OK ? 1 : 0;
            if (write(sync[1], &ok, 1) != 1)
                _exit(1);
            char go;
            if (read(release[0], &go, 1) != 1)
                _exit(1);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(sync[1]);
        close(release[0]);
        char ok = 0;
        // The update must not start before the lock is really held, or the writer would never
        // pause.
        ASSERT_EQ(read(sync[0], &ok, 1), 1);
        close(sync[0]);
        ASSERT_EQ(ok, 1);
        g_pauses = 0;
        g_last_waited = -1;
        g_release_fd = release[1];
        g_holder = pid;
        // The test's pause is set for this one update only, so it does not count pauses from other
        // statements.
        sql_set_busy_pause(c.pause);
        int rc = sql_update_account_status(4, c.status);
        sql_set_busy_pause(nullptr);
        // Ends the child in the second case, where no pause released it. In the first case it is
        // already gone.
        release_holder();
        close(release[1]);
        EXPECT_EQ(rc, c.expected_rc);
        EXPECT_EQ(g_pauses, c.pauses);
        EXPECT_EQ(g_last_waited, c.last_waited);
    }
    // The text of the second case never reached the row, so giving up left the earlier value in
    // place.
    EXPECT_EQ("after-the-lock", query(DB_MONITORING, "SELECT Status FROM Accounts WHERE account_id = 5;"));
}

// The status files keep their rollback journal between our commits; other programs, which
// keep SQLite's default journal mode, read (also read-only) and write between our statements
// and every row stays whole.
TEST_F(Database, OtherProgramsReadAndWriteTheStatusFilesBetweenOurStatements)
{
    int ours = sql_insert_call("2001", 0);
    ASSERT_GT(ours, 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT number FROM Calls WHERE id = " + std::to_string(ours), true), "2001");
    // The insert is made as another program would make it. An empty result means no rows and no
    // error.
    EXPECT_EQ(query(DB_MONITORING, "INSERT INTO Calls (account, number, direction, status) "
                                   "VALUES (1, '3003', 'outgoing', 'trying');"),
              "");
    std::string theirs = query(DB_MONITORING, "SELECT id FROM Calls WHERE number = '3003'", true);
    ASSERT_NE(theirs, "");
    EXPECT_EQ(sql_update_name(ours, "Ann"), 0);
    // The writer also changes a row that it did not insert and whose id it has not seen before.
    EXPECT_EQ(sql_call_set_status(std::stoi(theirs), "ringback"), 0);
    EXPECT_EQ(query(DB_MONITORING, "SELECT number, name, status FROM Calls ORDER BY id", true),
              "2001|Ann|ringing\n3003||ringback");
    EXPECT_EQ(query(DB_MONITORING, "PRAGMA integrity_check", true), "ok");
}

// The history writer's pause while the test holds history.db: it says that the writer waits,
// then holds it until the test opens the gate.
std::mutex g_gate_mutex;
// Used in both directions: the writer announces that it waits, and the test announces that the
// gate is open. Both flags are read and written under g_gate_mutex.
std::condition_variable g_gate;
bool g_writer_waits = false, g_gate_open = false;

void gate_pause(int)
{
    std::unique_lock<std::mutex> lock(g_gate_mutex);
    g_writer_waits = true;
    g_gate.notify_all();
    // Once the gate is open the condition holds at once, so later pauses do not block. The limit
    // of 30 seconds keeps a failed test from holding the writer for good.
    g_gate.wait_for(lock, std::chrono::seconds(30), [] { return g_gate_open; });
}

// Calls end back to back while another program holds history.db: no call end waits for the
// file, the UI's frames wait behind the rows not yet written, and after the stop's flush every
// row is there, in the order the calls ended, with the ids the UI was told.
TEST_F(Database, HistoryKeepsEveryRowInOrderAcrossABurstAndAStop)
{
    // More than the 100 rows that history keeps, so the burst also passes the point where old rows
    // are removed.
    const int kCalls = 130;
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(root_path(DB_HISTORY).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Reset before the pause is installed, because from then on the writer's thread may use the
    // flags.
    g_writer_waits = g_gate_open = false;
    sql_set_busy_pause(gate_pause);

    std::vector<int> ids;
    for (int i = 0; i < kCalls; i++) {
        int id = sql_insert_call(("n" + std::to_string(i)).c_str(), 0);
        ASSERT_GT(id, 0);
        ids.push_back(id);
        call_end_info end = end_info(id, 16, "200: OK");
        ASSERT_EQ(sql_delete_call(&end), 0);
        // The ids from 100000 up cannot be confused with those of the real calls when the order is
        // checked.
        sendCallTalking((uint32_t)(100000 + i)); // sent after this call's end
        if (i == 0) {
            std::unique_lock<std::mutex> lock(g_gate_mutex);
            // Goes on only when the writer is known to be stuck on the first row. The other 129
            // calls then end while it waits.
            ASSERT_TRUE(g_gate.wait_for(lock, std::chrono::seconds(30), [] { return g_writer_waits; }));
        }
    }
    std::vector<sent_frame> early;
    {
        std::lock_guard<std::mutex> lock(captured_mutex()); // no flush: the writer is held
        early.swap(captured());
    }
    EXPECT_EQ(early.size(), (size_t)kCalls) << "only the streams' stops went out";
    for (const sent_frame &f : early)
        EXPECT_EQ(f.dst, 7);

    // The lock goes before the gate opens, so that the writer finds the file free on its next
    // attempt.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    {
        std::lock_guard<std::mutex> lock(g_gate_mutex);
        g_gate_open = true;
    }
    g_gate.notify_all();
    sql_history_flush();
    sql_set_busy_pause(nullptr);

    std::vector<sent_frame> frames = capture_take();
    // Two frames per call, since the stops were already taken above. Each end must come directly
    // before the talking frame sent after it, and history ids run from 1 to 130.
    ASSERT_EQ(frames.size(), (size_t)kCalls * 2);
    for (int i = 0; i < kCalls; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[2 * i].payload, call_end(ids[i], i + 1));
        EXPECT_EQ(frames[2 * i + 1].payload[0], 90); // eCallTalking
        EXPECT_EQ(i32_at(frames[2 * i + 1].payload, 1), 100000 + i);
    }
    std::string numbers;
    // Builds the last 100 rows as id:number. Call i has history id i + 1, so the list runs from
    // 31:n30 to 130:n129.
    for (int i = kCalls - 100; i < kCalls; i++)
        numbers += (numbers.empty() ? "" : ",") + std::to_string(i + 1) + ":n" + std::to_string(i);
    EXPECT_EQ(query(DB_HISTORY, "SELECT group_concat(id || ':' || number) FROM (SELECT id, number FROM HistoryCalls "
                                "ORDER BY id)"),
              numbers);
}

// Rows that another program's lock keeps out: their calls end at once, reported without a row;
// the rows wait, the failure logged once, and go in before the next call's once the lock is
// gone. At a stop while a row still cannot be written, its loss is logged.
TEST_F(Database, HistoryRowsKeptOutWaitAndGoInFirstOrAreLoggedLostAtTheStop)
{
    const std::string log = root_path("/var/log/history-wait.log");
    // Messages are counted below, so lines from an earlier run must not be in the file.
    unlink(log.c_str());
    ASSERT_EQ(0, logSetOutput(1, "history-wait.log"));
    logSetLevel(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(root_path(DB_HISTORY).c_str(), &holder), SQLITE_OK);
    auto hold = [&] { return sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK; };
    auto release = [&] { sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr); };
    // Runs one call from start to end and returns the history id that the UI was told, -1 when the
    // row could not be written.
    auto end_call = [&](const char *number) {
        int id = sql_insert_call(number, 0);
        call_end_info end = end_info(id, 16, "200: OK");
        EXPECT_EQ(sql_delete_call(&end), 0);
        return reported_history(id);
    };
    sql_set_busy_pause(count_pause); // gives up at once
    // A short retry time, so that the waiting rows are written well within the 10 seconds allowed
    // below.
    sql_history_set_retry_ms(50);

    ASSERT_TRUE(hold());
    // Both calls end although the file is locked. The UI hears -1 for them and is not told again
    // when the rows are written later.
    EXPECT_EQ(end_call("601"), -1);
    EXPECT_EQ(end_call("602"), -1);
    // Without another call: a retry writes them.
    release();
    EXPECT_TRUE(phone_test::waitFor([] { return query(DB_HISTORY, "SELECT count(*) FROM HistoryCalls") == "2"; },
                                    10000));
    // The two waiting rows took ids 1 and 2 in the order their calls ended, so this call gets 3.
    EXPECT_EQ(end_call("603"), 3);
    EXPECT_EQ(query(DB_HISTORY, "SELECT group_concat(id || ':' || number) FROM HistoryCalls"), "1:601,2:602,3:603");

    ASSERT_TRUE(hold());
    EXPECT_EQ(end_call("604"), -1);
    // The lock is still held here, so this last attempt fails and the row for 604 is given up.
    sql_history_finish();
    release();
    sqlite3_close(holder);
    sql_set_busy_pause(nullptr);
    sql_history_set_retry_ms(0);
    // Closes the log before it is read below, so that the text is complete.
    logCloseSink();
    EXPECT_EQ(query(DB_HISTORY, "SELECT count(*) FROM HistoryCalls"), "3");

    const std::string text = phone_test::readFile(log);
    // Two failures: one shared by 601 and 602, which waited together, and one for 604.
    EXPECT_EQ(2u, phone_test::countOf(text, "History rows cannot be written now")) << "once per failure\n" << text;
    EXPECT_EQ(1u, phone_test::countOf(text, "2 history rows that waited are written")) << text;
    EXPECT_NE(std::string::npos, text.find("call with 604, ended at")) << text;
    EXPECT_NE(std::string::npos, text.find("is lost: the program stops")) << text;
    // SQLite gives this error when a savepoint is released or rolled back that is not open. Its
    // absence shows that failed attempts did not try to end a savepoint they never got.
    EXPECT_EQ(std::string::npos, text.find("no such savepoint")) << text;
}

} // namespace
