// The dialog-info parser of BLF NOTIFYs and the BLF update queue on the engine library: the
// dialog list, its SIPDialogs rows in a laid-out run root and the frames for the UI program.
#include <sqlite3.h>

#include "database/database.h"
#include "links_test_util.h"
#include "sip/subscription/pbx_sip_blf.h"
#include "sip_db_fixture.h"

using namespace sdp_test;

namespace {

// Slot of blf_subscriptions that the fixture fills. parse() and the version checks must use the
// same slot, or a test would look at the state of another entry.
const int ENTRY = 3;

// "local_name|local_number|remote_name|remote_number|direct|state" of each SIPDialogs row by id.
std::vector<std::string> dialog_rows()
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    // A failed open gives an empty list, the same result as an empty table, so a test that expects
    // no rows does not notice an unreadable database.
    if (sqlite3_open(phone_test::rootPath(DB_MONITORING_BLF).c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT dialog_id, local_name, local_number, remote_name, remote_number, direct, state "
                           "FROM SIPDialogs ORDER BY id",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            // dialog_id comes first, ahead of the six other fields, and numbers are read as text:
            // "d1|Bob|12345678||UNKNOWN|2|4" is dialog d1 with an empty remote name, direct 2 and
            // state 4.
            for (int c = 0; c < 7; c++)
                row += std::string(c ? "|" : "") + (const char *)sqlite3_column_text(st, c);
            out.push_back(row);
        }
        sqlite3_finalize(st);
    }
    // Outside the if because sqlite3_open hands back a handle even when it fails, and that handle
    // has to be closed too.
    sqlite3_close(db);
    return out;
}

// attrs lands unchanged in the root element, so a test picks version and state itself and can
// leave state out to get a document that names neither full nor partial.
std::string document(const std::string &attrs, const std::string &dialogs)
{
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" " + attrs +
           " entity=\"sip:2001@example.com\">\n" + dialogs + "</dialog-info>\n";
}

// extra goes into the start tag as attributes, inner follows the state element as child elements.
// Nothing is escaped, so a caller can pass character references or broken markup on purpose.
std::string dialog(const std::string &id, const std::string &state, const std::string &extra = "",
                   const std::string &inner = "")
{
    return "<dialog id=\"" + id + "\" " + extra + ">\n<state>" + state + "</state>\n" + inner + "</dialog>\n";
}

// The IPC 161 frames (row id, state) in the order they went out.
std::vector<std::pair<int, int>> dialog_notices(const std::vector<sent_frame> &frames)
{
    std::vector<std::pair<int, int>> out;
    for (const sent_frame &f : frames)
        if (f.dst == 6 && f.payload.size() == 6 && f.payload[0] == 161) {
            // The row id sits at offset 1, which is unaligned for an int32_t, so it is copied out
            // in host byte order. Byte 5 is the state, which gives the exact frame size of 6.
            int32_t id;
            memcpy(&id, f.payload.data() + 1, 4);
            out.push_back({id, f.payload[5]});
        }
    return out;
}

// Gives a test one watched number, 2001, with no stored dialogs, and a parse() that returns both
// output flags as one string to compare.
struct DialogInfo : DbFixture {
    void SetUp() override
    {
        DbFixture::SetUp();
        sql_delete_notify_dialogs();
        // The stored version -1 means that no document has been taken yet, so the first one is
        // accepted whatever version it carries.
        blf_subscriptions[ENTRY] = {nullptr, sql_insert_blf(0, "2001"), -1};
        // Enabled with a list of length 0, which limits nothing: a notice goes out for each dialog
        // whatever its number.
        voip_cfg.pickup_notification = {1, 0, nullptr};
    }
    void TearDown() override
    {
        blf_dialogs_free_all();
        blf_subscriptions[ENTRY] = {nullptr, 0, -1};
        // PickupListLimitsNoticesToListedNumbers points this at an array on its own stack, which
        // is gone once the test body returns, so the pointer must not stay in the global
        // configuration.
        voip_cfg.pickup_notification = {0, 0, nullptr};
        Fixture::TearDown();
    }

    // Parses body for the entry: "ignore,restart".
    std::string parse(const std::string &body)
    {
        // Seeded with -1 so that a flag the parser leaves unset shows up as "-1" and fails the
        // comparison instead of passing for 0.
        int ignore = -1, restart = -1;
        blf_parse_xml(ENTRY, 0, "2001", body.data(), body.size(), &ignore, &restart);
        return std::to_string(ignore) + "," + std::to_string(restart);
    }
};

TEST_F(DialogInfo, DialogsBecomeRowsWithTheirIdentitiesAndEndWithTerminated)
{
    std::string early = dialog("d1", "early", "direction=\"recipient\" call-id=\"c1\" local-tag=\"l1\" remote-tag=\"r1\"",
                               "<local><identity display=\"Bob\">sip:12345678@example.com</identity></local>\n"
                               "<remote><identity>sip:@example.com</identity></remote>\n");
    std::string confirmed = dialog("d2", "confirmed", "direction=\"initiator\"");
    ASSERT_EQ("0,0", parse(document("version=\"0\" state=\"full\"", early + confirmed)));
    // direct is 2 for recipient and 1 for initiator; the state is 4 for early and 5 for confirmed.
    // The remote URI "sip:@example.com" has no user part, so its number is stored as UNKNOWN,
    // while d2, with no identities, keeps empty fields.
    EXPECT_EQ(std::vector<std::string>({"d1|Bob|12345678||UNKNOWN|2|4", "d2|||||1|5"}), dialog_rows());
    EXPECT_EQ(2u, dialog_notices(capture_take()).size()) << "pickup notices with an empty list go for every dialog";
    // Seen from the phone that picks the call up, the dialog's local tag becomes to-tag and its
    // remote tag becomes from-tag. The lookup goes by the watched number, not by the dialog id.
    EXPECT_STREQ("c1;to-tag=l1;from-tag=r1", blf_pickup_replaces("2001"));

    // Version 1 ends the early dialog: its row goes, the UI hears state 1.
    ASSERT_EQ("0,0", parse(document("version=\"1\" state=\"partial\"", dialog("d1", "terminated"))));
    EXPECT_EQ(std::vector<std::string>({"d2|||||1|5"}), dialog_rows());
    auto notices = dialog_notices(capture_take());
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(1, notices[0].second);
    EXPECT_EQ(nullptr, blf_pickup_replaces("2001"));
    EXPECT_EQ(1, blf_subscriptions[ENTRY].version);
}

TEST_F(DialogInfo, VersionsOutOfOrderAreDropped)
{
    // With 4 stored, 5 is next and is taken. 7 leaves a gap: a partial document would build on
    // changes not received, so it is dropped with a restart request, while a full one replaces the
    // whole list and can be taken. 3 and 4 are dropped with no restart.
    struct Case {
        const char *what;
        int stored;
        const char *attrs;
        const char *result; // ignore,restart
        int version_after;
    } cases[] = {
        {"first document sets the version", -1, "version=\"7\" state=\"partial\"", "0,0", 7},
        {"next version", 4, "version=\"5\" state=\"partial\"", "0,0", 5},
        {"a gap in a partial document asks for a refresh", 4, "version=\"7\" state=\"partial\"", "1,1", 4},
        {"a gap in a full document is taken", 4, "version=\"7\" state=\"full\"", "0,0", 7},
        {"an older version is dropped", 4, "version=\"3\" state=\"partial\"", "1,0", 4},
        {"the same version is dropped", 4, "version=\"4\" state=\"partial\"", "1,0", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Dialogs in memory and rows in the table are separate stores, so both are emptied;
        // otherwise the row count below could include the dialog of the case before.
        blf_dialogs_free_all();
        sql_delete_notify_dialogs();
        blf_subscriptions[ENTRY].version = c.stored;
        EXPECT_EQ(c.result, parse(document(c.attrs, dialog("x", "confirmed"))));
        EXPECT_EQ(c.version_after, blf_subscriptions[ENTRY].version);
        // The first character of the result is the ignore flag: "1,1" and "1,0" expect no row,
        // "0,0" expects one.
        EXPECT_EQ(c.result[0] == '1' ? 0u : 1u, dialog_rows().size()) << "a dropped document adds no dialog";
    }
}

TEST_F(DialogInfo, FullDocumentEndsEveryStoredDialogBeforeItsOwn)
{
    parse(document("version=\"0\" state=\"full\"", dialog("a", "confirmed") + dialog("b", "early")));
    // Takes the frames out of the capture, so the next capture_take() holds just what the second
    // document causes. The row ids are kept to compare with the end notices.
    auto first = dialog_notices(capture_take());
    ASSERT_EQ(2u, first.size());
    parse(document("version=\"1\" state=\"full\"", dialog("c", "trying")));
    auto notices = dialog_notices(capture_take());
    ASSERT_EQ(3u, notices.size());
    // Both old dialogs are reported with state 1 under their old row ids and in stored order,
    // ahead of the new dialog's state 2. A receiver that applies notices in order ends with c
    // alone.
    EXPECT_EQ(std::make_pair(first[0].first, 1), notices[0]);
    EXPECT_EQ(std::make_pair(first[1].first, 1), notices[1]);
    EXPECT_EQ(2, notices[2].second);
    EXPECT_EQ(std::vector<std::string>({"c|||||0|2"}), dialog_rows());
}

TEST_F(DialogInfo, StatesInAnyCaseAndADialogListedTwiceKeepsItsFurthestState)
{
    // A registrar reports a new dialog as "Trying", and one that merges its publications of a
    // line can list a dialog twice, the stale copy last.
    struct Case {
        const char *what;
        // Within one document the furthest state wins whatever the order: trying (2), early (4),
        // confirmed (5), then terminated, which leaves no row. For example, "confirmed" followed
        // by "early" stays at 5.
        std::vector<std::string> states;  // of one dialog, in the document's order
        std::vector<std::string> rows;  // an early dialog names the watched number as its local one
    } cases[] = {
        {"a new dialog", {"Trying"}, {"d|||||0|2"}},
        {"upper case", {"CONFIRMED"}, {"d|||||0|5"}},
        {"a stale copy after the current one", {"early", "Trying"}, {"d||2001|||0|4"}},
        {"the current one after a stale copy", {"Trying", "early"}, {"d||2001|||0|4"}},
        {"answered, then a copy from the ring", {"confirmed", "early"}, {"d|||||0|5"}},
        {"an unknown state behind a known one", {"early", "ringing"}, {"d||2001|||0|4"}},
        {"ended, then a copy from its start", {"terminated", "Trying"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        blf_dialogs_free_all();
        sql_delete_notify_dialogs();
        // Back to -1 so that version 0 is accepted again in each round; with the 0 of the round
        // before it would be a repeated version.
        blf_subscriptions[ENTRY].version = -1;
        std::string dialogs;
        for (const std::string &state : c.states)
            dialogs += dialog("d", state);
        ASSERT_EQ("0,0", parse(document("version=\"0\" state=\"full\"", dialogs)));
        EXPECT_EQ(c.rows, dialog_rows());
    }
    // Another document may take a dialog anywhere: a partial one moves it back.
    parse(document("version=\"0\" state=\"full\"", dialog("d", "confirmed")));
    parse(document("version=\"1\" state=\"partial\"", dialog("d", "early")));
    EXPECT_EQ(std::vector<std::string>({"d||2001|||0|4"}), dialog_rows());
}

TEST_F(DialogInfo, PickupListLimitsNoticesToListedNumbers)
{
    // A writable array, because the test later edits the number in place through the pointer that
    // the configuration already holds.
    char listed[] = "2002";
    char *numbers[] = {listed};
    voip_cfg.pickup_notification = {1, 1, numbers};
    parse(document("version=\"0\" state=\"full\"", dialog("a", "early")));
    EXPECT_TRUE(dialog_notices(capture_take()).empty()) << "2001 is not listed";
    // Turns "2002" into "2001", so the watched number is now listed without the configuration
    // being assigned again.
    listed[3] = '1';
    parse(document("version=\"1\"", dialog("a", "confirmed")));
    EXPECT_EQ(1u, dialog_notices(capture_take()).size());
    voip_cfg.pickup_notification.enabled = 0;
    parse(document("version=\"2\"", dialog("a", "early")));
    EXPECT_TRUE(dialog_notices(capture_take()).empty()) << "notifications off";
}

// Call-id and tags go into an INVITE's Replaces header: a value that would add a header or
// break the header is not kept.
TEST_F(DialogInfo, ReplacesIsKeptOnlyAsOneCleanHeaderValue)
{
    // The line breaks are written as character references because XML turns a raw newline inside
    // an attribute into a space. Decoded, "abc&#13;&#10;Evil: yes" would start a second header
    // line in the INVITE.
    struct Case {
        const char *call_id;
        const char *expected; // nullptr: none
    } cases[] = {
        {"abc@host", "abc@host;to-tag=l;from-tag=r"},
        {"abc&#13;&#10;Evil: yes", nullptr},
        {"abc;x=1&#10;", nullptr},
        {"a\tb", nullptr},
    };
    // Counts up by one for each case so that no document is dropped as a repeat; a dropped one
    // would also give a null result and pass for a refused value.
    int version = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call_id);
        blf_dialogs_free_all();
        std::string attrs = std::string("call-id=\"") + c.call_id + "\" local-tag=\"l\" remote-tag=\"r\"";
        parse(document("version=\"" + std::to_string(version++) + "\" state=\"full\"", dialog("p", "early", attrs)));
        const char *r = blf_pickup_replaces("2001");
        if (c.expected)
            EXPECT_STREQ(c.expected, r);
        else
            EXPECT_EQ(nullptr, r);
    }
}

TEST_F(DialogInfo, LongTextsAreCutAtTheRowsBound)
{
    // Both texts are longer than the bound: the 300 characters of the name and the 200 of the id
    // are each cut to 127. The short number "1" from sip:1@h comes through whole.
    std::string name(300, 'n'), id(200, 'i');
    parse(document("version=\"0\"", dialog(id, "early", "direction=\"recipient\"",
                                            "<local><identity display=\"" + name + "\">sip:1@h</identity></local>")));
    auto rows = dialog_rows();
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(std::string(127, 'i') + "|" + std::string(127, 'n') + "|1|||2|4", rows[0]);
}

TEST_F(DialogInfo, MalformedBodyKeepsWhatWasParsedBeforeTheError)
{
    // The text breaks off inside the closing state tag of b and the root's end tag follows
    // directly, so the error comes after a is complete and before b has a state.
    std::string body = document("version=\"0\"", dialog("a", "confirmed") + "<dialog id=\"b\"><state>early</sta");
    parse(body);
    EXPECT_EQ(1u, dialog_rows().size());
}

// The queue: 512 updates leave at once in one frame; fewer wait for the flush; a requested
// flush carries the reload flag even when empty.
TEST_F(DialogInfo, UpdateQueueSendsWhenFullOnFlushAndOnReload)
{
    // capture_take() empties the capture, so each call of this lambda sees just the queue frames
    // sent since the call before; frames of other kinds are dropped on the way.
    auto blf_frames = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const sent_frame &f : capture_take())
            if (f.dst == 6 && !f.payload.empty() && f.payload[0] == 120)
                out.push_back(f.payload);
        return out;
    };
    // The reset is done with the queue mutex held. It clears updates left from before, which would
    // make the queue reach 512 too early.
    pthread_mutex_lock(&blf_queue_mutex);
    blf_queue_reset();
    pthread_mutex_unlock(&blf_queue_mutex);
    for (int i = 0; i < 511; i++)
        blf_queue_update((uint32_t)i + 1, 2, 4);
    EXPECT_TRUE(blf_frames().empty());
    blf_queue_update(512, 1, 5);
    auto full = blf_frames();
    ASSERT_EQ(1u, full.size());
    // A header of 4 bytes plus 6 for each update: 4 + 6 * 512 = 3076.
    ASSERT_EQ(4u + 6 * 512, full[0].size());
    EXPECT_EQ(0, full[0][1]);
    // The count is little-endian in bytes 2 and 3: 512 is 0x0200, so byte 2 is 0 and byte 3 is 2.
    EXPECT_EQ(512, full[0][2] | full[0][3] << 8);
    // The last update starts at 4 + 6 * 511 = 3070, and its byte 5 is the state 5 queued by the
    // 512th call.
    EXPECT_EQ(5, full[0][4 + 6 * 511 + 5]);

    blf_queue_update(9, 2, 3);
    EXPECT_TRUE(blf_frames().empty());
    blf_queue_flush();
    auto one = blf_frames();
    ASSERT_EQ(1u, one.size());
    // Type 120, reload flag 0, count 1 in two bytes, row id 9 in four bytes, then the second and
    // third arguments of the call as one byte each.
    EXPECT_EQ(std::vector<uint8_t>({120, 0, 1, 0, 9, 0, 0, 0, 2, 3}), one[0]);
    blf_queue_flush();
    EXPECT_TRUE(blf_frames().empty()) << "an empty queue is not sent";

    request_blf_flush();
    auto reload = blf_frames();
    ASSERT_EQ(1u, reload.size());
    EXPECT_EQ(std::vector<uint8_t>({120, 1, 0, 0}), reload[0]);
}

}  // namespace
