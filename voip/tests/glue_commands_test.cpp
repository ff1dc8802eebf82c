// Incoming commands through the real broker: key events and the other commands of the UI
// program (sent by the frame tool as module 6) and of the media engine (the test is module 7)
// reach the running program and become the right inter-task messages on the test's "sip"
// task, commands to the media engine, or log lines; short, oversized and foreign frames.
#include "glue_fixture.h"
#include "links/process_key_phone.h"
#include "links/send_message_to_modules.h"

using namespace glue;

// Drives one running VoIP process, shared by the whole suite, with raw command frames and compares
// what comes out of it with tables of expected results. A test builds frames, sends them through
// exchange() as the UI program or the media engine, and gets back the messages that reached the
// "sip" task before a closing marker; expect_messages() then checks their type, size, call id and
// fields. Other effects are read from the process output or from frames addressed to the media
// engine. State in the process outlives a test, so the selected account and earlier log lines
// carry over. Calling root() here registers its exit handler before g_env is constructed, so at
// exit g_env stops its daemons before the queue is removed.
static const std::string &g_root = core_test::root();

namespace {

env g_env;
// A pointer, so that the process can start after the environment is up and be gone before the
// environment is finished.
voip_process *g_voip;

// Call id reserved for the closing marker. No case may use it, or exchange() would stop at that
// case's own message. It fits a positive int32_t, so the casts to and from the wire form keep its
// value.
const uint32_t MARKER = 0x7FFFFFF0;

std::string test_tree()
{
    std::string t = default_tree();
    t = tree_set(t, "config.Trace.VoIP Debug", "true");
    t = tree_set(t, "config.VoIP.Accounts.Account3.SIP.Common Transport", "tls");
    t = tree_set(t, "config.VoIP.Accounts.Account3.SIP.Proxy.Common ProxyServerMode", "parking");
    t = tree_set(t, "config.VoIP.Accounts.Account3.SIP.Proxy.ProxyList.Proxy1 ProxyServer", "10.3.3.3");
    return t;
}

struct GlueCommands : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Must come before the VoIP process: it starts the daemons, joins the bus as the media
        // engine and takes the "sip" task, so the messages under test arrive here.
        g_env.start(test_tree(), true);
        g_voip = new voip_process;
        g_env.start_voip(*g_voip);
        // Frames are sent only once the process has reported its network as ready; the 15 seconds
        // bound the wait for that line.
        ASSERT_TRUE(g_voip->wait_output("Net inited", 15000)) << g_voip->output();
    }
    static void TearDownTestSuite()
    {
        if (g_voip) {
            EXPECT_EQ(0, WEXITSTATUS(g_voip->terminate()));
        }
        // The process is ended and released while the daemons it talks to still run; the reset
        // pointer keeps a second teardown from touching it.
        delete g_voip;
        g_voip = nullptr;
        g_env.finish();
    }
    void SetUp() override
    {
        // Drops what an earlier test left unread. The conference hold in the key event test, for
        // instance, also causes a frame to the media engine, which the conference test could
        // otherwise take for its own.
        g_env.drain_frames();
        g_env.drain_sip();
    }
};

// Works for both marker forms, because msg_flash and msg_clear carry the call id at the same
// offset, 4.
bool is_marker(const std::vector<uint8_t> &m)
{
    return (uint32_t)i32_at(m, 4) == MARKER;
}

// What one case sends and as whom; the messages it caused on "sip", in order.
std::vector<std::vector<uint8_t>> exchange(const char *as, const std::vector<std::vector<uint8_t>> &frames)
{
    // The marker goes last, from the same sender as the frames, so whatever arrives before it was
    // caused by them. This lets a case prove that nothing was sent without waiting for a timeout.
    std::vector<std::vector<uint8_t>> sent = frames;
    if (strcmp(as, "phone") == 0) {
        sent.push_back(payload(80).i32(3).i32((int32_t)MARKER).bytes); // kpeHold: msg_flash
        EXPECT_TRUE(g_env.send_as("phone", sent));
    } else {
        // The media engine may not send key events, so its marker is an RTCP drop, which comes
        // back as a clear of the marker's call id.
        sent.push_back(payload(134).i32((int32_t)MARKER).i32(0).bytes); // msg_clear
        for (const auto &f : sent)
            EXPECT_EQ(0, MsgSend(f.data(), MODULE_VOIP, (uint32_t)f.size()));
    }
    auto got = g_env.sip_until(is_marker, 5000);
    EXPECT_TRUE(!got.empty() && is_marker(got.back())) << "marker not seen";
    // Only a real marker is removed. After a timeout the messages received so far are returned
    // whole, so the comparison still shows what did arrive.
    if (!got.empty() && is_marker(got.back()))
        got.pop_back();
    return got;
}

// One expected message. The size is that of the whole message in bytes; check looks at further
// fields and may be empty when type, size and call id say enough.
struct expect_msg {
    int type;
    uint32_t call_id;
    size_t size;
    std::function<void(const std::vector<uint8_t> &)> check;
};

void expect_messages(const std::vector<std::vector<uint8_t>> &got, const std::vector<expect_msg> &want)
{
    // Stops this function on a count mismatch, which keeps got[i] below within range. The caller
    // goes on with its next case.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].type, i32_at(got[i], 0));
        EXPECT_EQ(want[i].size, got[i].size());
        // These two types are not compared by call id; their cases put 0 in call_id as a filler.
        if (want[i].type != msg_sip_message && want[i].type != msg_restart) {
            EXPECT_EQ(want[i].call_id, (uint32_t)i32_at(got[i], 4));
        }
        if (want[i].check)
            want[i].check(got[i]);
    }
}

// An offset past the end gives an empty string, since a check also runs on a message whose size
// was already found wrong.
std::string text_at(const std::vector<uint8_t> &m, size_t off)
{
    return off < m.size() ? std::string((const char *)m.data() + off) : std::string();
}

// The common head of a key event is 9 bytes: command 80, the event in bytes 1 to 4 and the call id
// in bytes 5 to 8. Callers append the event's own fields from byte 9, such as the digit or a
// second call id.
payload key(uint32_t event, int32_t call_id)
{
    // The chained writers return a reference to the temporary, so without the move its byte vector
    // would be copied into the result.
    return std::move(payload(80).i32((int32_t)event).i32(call_id));
}

}  // namespace

TEST_F(GlueCommands, KeyEventsBecomeInterTaskMessages)
{
    // Gives the conference case its call states: of 501 and 502 only the held one, 501, must be
    // flashed. The rows have to exist before that frame is sent.
    ASSERT_TRUE(g_env.sql("monitoring.db", "INSERT INTO Calls(id, status) VALUES (501, 'holded'), (502, 'talking');"));
    // Builds a check for msg_clear with the cause at offset 12 and zero at offset 16. The cause is
    // captured by value because the check runs after this lambda has returned.
    auto clear_cause = [](int cause) {
        return [cause](const std::vector<uint8_t> &m) {
            EXPECT_EQ(cause, i32_at(m, 12));
            EXPECT_EQ(0, i32_at(m, 16));
        };
    };
    // An empty want is a real expectation: the frame must cause no message on "sip" before the
    // marker. In msg_call the kind is at offset 1112 and the number starts right after it, at
    // 1113.
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
        std::vector<expect_msg> want;
    } cases[] = {
        {"digit", key(kpeKeyDigit, 0x1234).u8('7').bytes,
         {{msg_digit, 0x1234, 12, [](const std::vector<uint8_t> &m) { EXPECT_EQ('7', m[9]); }}}},
        {"hold", key(kpeHold, 0x1235).bytes, {{msg_flash, 0x1235, 16, nullptr}}},
        {"answer", key(kpeAnswerCall, 0x1236).bytes, {{msg_answer, 0x1236, 12, nullptr}}},
        {"make call", key(kpeMakeCall, 0x1237).u8(0).bytes,
         {{msg_call, 0x1237, 1320, [](const std::vector<uint8_t> &m) {
               EXPECT_EQ(0, m[9]);
               EXPECT_EQ(CALL_KIND_PLAIN, m[1112]);
               EXPECT_EQ("", text_at(m, 1113));
           }}}},
        // A BLF or Pickup key on a ringing line: a pickup the UI follows, no service call.
        {"make call with the pickup flag", key(kpeMakeCall, 0x123b).u8(1).bytes,
         {{msg_call, 0x123b, 1320, [](const std::vector<uint8_t> &m) {
               EXPECT_EQ(0, m[9]);
               EXPECT_EQ(CALL_KIND_PICKUP, m[1112]);
               EXPECT_EQ("", text_at(m, 1113));
           }}}},
        {"end call", key(kpeEndCall, 0x1238).bytes, {{msg_clear, 0x1238, 20, clear_cause(2)}}},
        // The UI's pickup kinds (1 the monitored party, 2 a group): a pickup call, no service call.
        {"pickup", key(kpePickupCall, 0x1239).u8(1).zero(3).text("*8201", 256).bytes,
         {{msg_call, 0x1239, 1320, [](const std::vector<uint8_t> &m) {
               EXPECT_EQ(0, m[9]);
               EXPECT_EQ(CALL_KIND_PICKUP, m[1112]);
               EXPECT_EQ("*8201", text_at(m, 1113));
           }}}},
        {"group pickup", key(kpePickupCall, 0x123a).u8(2).zero(3).text("2001", 256).bytes,
         {{msg_call, 0x123a, 1320, [](const std::vector<uint8_t> &m) {
               EXPECT_EQ(0, m[9]);
               EXPECT_EQ(CALL_KIND_PICKUP, m[1112]);
           }}}},
        {"conference hold flashes both calls", key(kpeLocalConfHold, 21).i32(22).u8(1).bytes,
         {{msg_flash, 21, 16, nullptr}, {msg_flash, 22, 16, nullptr}}},
        {"conference of one call twice", key(kpeLocalConfCreate, 30).i32(30).bytes, {}},
        {"conference resumes only the held call", key(kpeLocalConfCreate, 501).i32(502).bytes,
         {{msg_flash, 501, 16, nullptr}}},
        {"on-hook is not handled", key(kpeOnHook, 1).bytes, {}},
        {"unknown event", key(40, 1).bytes, {}},
        {"test tone has no task", key(kpeStartTest, 0).bytes, {}},
        {"reset of profile 0", payload(69).u8(0).bytes,
         {{msg_restart, 0, 16, [](const std::vector<uint8_t> &m) {
               EXPECT_EQ(1, i32_at(m, 8));
               EXPECT_EQ(0, i32_at(m, 12));
           }}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_messages(exchange("phone", {c.frame}), c.want);
    }
    // Refused conferences leave no message, so the log line tells a deliberate refusal from a lost
    // frame. Call id 30 is printed as 0x0000001E.
    EXPECT_NE(std::string::npos, g_voip->output().find("Not create conference: call_id(0x0000001E) is the same"));
    EXPECT_NE(std::string::npos, g_voip->output().find("Unknown event from Quillon"));
}

// Commands to the media engine: the test is module 7.
TEST_F(GlueCommands, LocalConferenceCommandsReachTheMediaEngine)
{
    // Expected bytes are the command 150, a subcommand, two little-endian call ids and a flag: id
    // 21 becomes 21, 0, 0, 0. The connect case sends no flag and expects 0 in its place.
    struct Case {
        const char *what;
        std::vector<uint8_t> frame;
        std::vector<uint8_t> to_media;
    } cases[] = {
        {"connect", key(kpeLocalConfConnect, 21).i32(22).bytes, {150, 0, 21, 0, 0, 0, 22, 0, 0, 0, 0}},
        {"hold with its flag", key(kpeLocalConfHold, 23).i32(24).u8(1).bytes, {150, 2, 23, 0, 0, 0, 24, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The "sip" messages are ignored here, as the key event test covers them; the call still
        // sends the frame and consumes its marker.
        exchange("phone", {c.frame});
        frame f;
        ASSERT_TRUE(g_env.next_frame(eLocalConference, &f, 3000));
        EXPECT_EQ(MODULE_VOIP, f.src);
        // Only the leading bytes are compared, so the payload may be longer than the expected
        // part; the length check keeps the range below inside it.
        ASSERT_GE(f.payload.size(), c.to_media.size());
        EXPECT_EQ(c.to_media, std::vector<uint8_t>(f.payload.begin(), f.payload.begin() + c.to_media.size()));
    }
}

TEST_F(GlueCommands, RtcpDropFromTheMediaEngineClearsTheCall)
{
    // A drop is told from the UI's end call by its cause: 21 here, against 2 for the key event.
    auto got = exchange("media", {payload(134).i32(0x1234).i32(0).bytes});
    expect_messages(got, {{msg_clear, 0x1234, 20, [](const std::vector<uint8_t> &m) {
                               EXPECT_EQ(0, m[8]);
                               EXPECT_EQ(21, i32_at(m, 12));
                           }}});
}

// The current account (key event 10) picks the line of SIP MESSAGE requests and transfers.
TEST_F(GlueCommands, CurrentAccountSipMessageAndTransfer)
{
    // Layout after the command byte: the number in a 128-byte field, the text length, a zero word,
    // then the text with one terminating zero byte.
    auto sip_message = [](const std::string &number, const std::string &text) {
        return payload(110).text(number, 128).i32((int32_t)text.size()).i32(0).text(text, text.size() + 1).bytes;
    };
    // The index counts from 0, so 2 stands for Account3. User and host lie 128 bytes apart, at 25
    // and 153, and the 5 at offset 432 equals the length of both "hello" and "again".
    auto to_account = [](int index, const char *user, const char *host) {
        return expect_msg{msg_sip_message, 0, 440, [=](const std::vector<uint8_t> &m) {
                              EXPECT_EQ(index, m[8]);
                              EXPECT_EQ(user, text_at(m, 25));
                              EXPECT_EQ(host, text_at(m, 153));
                              EXPECT_EQ(0, i32_at(m, 412));
                              EXPECT_EQ(5, i32_at(m, 432));
                          }};
    };
    // The order of the cases matters, because the chosen account stays in force between them.
    // Account 9 is refused and leaves index 2 selected, which is why "again" still goes through
    // 10.3.3.3.
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> frames;
        std::vector<expect_msg> want;
    } cases[] = {
        {"account 1 has no proxy", {sip_message("201", "hello")}, {}},
        {"account 3 through its proxy", {key(kpeAccount, 2).bytes, sip_message("201", "hello")},
         {to_account(2, "201", "10.3.3.3")}},
        {"an account outside 1..8 is refused", {key(kpeAccount, 9).bytes, sip_message("202", "again")},
         {to_account(2, "202", "10.3.3.3")}},
        {"a number with its own host", {sip_message("201@10.9.9.9", "hello")}, {}},
        {"no number", {sip_message("", "hello")}, {}},
        {"blind transfer on the TLS account", {key(kpeTransfer, 0x40).i32(-1).text("201@10.0.0.5", 256).bytes}, {}},
        {"transfer of no call", {key(kpeTransfer, -1).i32(-1).text("203", 256).bytes}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_messages(exchange("phone", c.frames), c.want);
    }
    // Taken after all the cases, since these lines belong to different ones. The transfer's call
    // id 0x40 shows up as 64 in one line and as 00000040 in the other.
    std::string out = g_voip->output();
    EXPECT_NE(std::string::npos, out.find("invalid account 9"));
    EXPECT_NE(std::string::npos, out.find("Not found proxy server"));
    EXPECT_NE(std::string::npos, out.find("Not found phone number in message from Quillon"));
    EXPECT_NE(std::string::npos, out.find("Try to transfer with fromCallId: 64, toCallId: -1, to number: 201"));
    // No call exists here, so the transfer goes no further than its log line; the REFER that
    // names the chosen TLS account's port is checked on the wire in sip_transfer_test.
    EXPECT_NE(std::string::npos, out.find("transfer of call 00000040 to 201@10.0.0.5:5061"))
        << "TLS account: port 5061";
    // A transfer with call id -1 must be dropped before this line is logged; -1 would be printed
    // as ffffffff.
    EXPECT_EQ(std::string::npos, out.find("transfer of call ffffffff"));
}

TEST_F(GlueCommands, ConsoleKeyFetchesTheConsoleSettings)
{
    // The line may already be in the output from startup or an earlier test, so the test counts
    // occurrences and waits for exactly one more.
    size_t before = phone_test::countOf(g_voip->output(), "Check reinit config");
    expect_messages(exchange("phone", {key(kpeConsoleEvent, 0).bytes}), {});
    EXPECT_TRUE(waitFor([&] { return phone_test::countOf(g_voip->output(), "Check reinit config") == before + 1; },
                         3000))
        << g_voip->output();
}

// Every frame is checked for its sender and length before a field is read.
TEST_F(GlueCommands, ShortOversizedAndForeignFrames)
{
    // With 600 characters and no zero byte, the number overruns its 256-byte field, which starts
    // at byte 13 of the frame.
    std::string long_number(600, 'A');
    struct Case {
        const char *what;
        const char *as;
        std::vector<uint8_t> frame;
        std::vector<expect_msg> want;
        const char *log; // expected line, or nullptr
    } cases[] = {
        {"key event without its event", "phone", {80, 0}, {}, "Short message id - 80: 2 bytes, 5 needed"},
        {"digit without its digit", "phone", key(kpeKeyDigit, 0x55).bytes, {}, "short eKeyPhone kpeKeyDigit (9 bytes, 10 needed)"},
        {"answer cut in its call id", "phone", {80, 6, 0, 0, 0, 1, 2}, {}, "short eKeyPhone kpeAnswerCall"},
        {"remote conference without its port", "phone", key(kpeAddCallToRemoteConf, 5).i32(0).text("300", 256).bytes, {},
         "short eKeyPhone kpeAddCallToRemoteConf"},
        {"SIP message without its text", "phone", payload(110).text("201", 128).bytes, {}, "Short message id - 110"},
        {"registration without its account", "phone", {62, 0, 0}, {}, "Short message id - 62"},
        {"RTCP drop cut short", "media", {134, 0x34, 0x12}, {}, "Short message id - 134"},
        {"digit with 500 bytes too many", "phone", key(kpeKeyDigit, 0x99).u8('3').zero(500).bytes,
         {{msg_digit, 0x99, 12, [](const std::vector<uint8_t> &m) { EXPECT_EQ('3', m[9]); }}}, nullptr},
        {"number longer than its field", "phone", key(kpePickupCall, 0x98).u8(0).zero(3).bytes, {}, nullptr},
        {"RTCP drop with trailing bytes", "media", payload(134).i32(0x97).zero(200).bytes,
         {{msg_clear, 0x97, 20, nullptr}}, nullptr},
        {"RTCP drop from the UI program", "phone", payload(134).i32(0x96).i32(0).bytes, {},
         "Message id - 134 from 'Phone module' not accepted"},
        {"key event from the media engine", "media", key(kpeAnswerCall, 0x95).bytes, {},
         "Message id - 80 from 'Media module' not accepted"},
    };
    // The number runs on past its 256-byte field and the frame: cut to the message's field.
    std::vector<uint8_t> &overlong = cases[8].frame;
    // The index 8 is the position of "number longer than its field" in the table; a case added
    // above it must move this index as well.
    overlong.insert(overlong.end(), long_number.begin(), long_number.end());
    // 127 characters remain, which leaves room for a terminating zero in a 128-byte field.
    cases[8].want = {{msg_call, 0x98, 1320, [](const std::vector<uint8_t> &m) {
                          EXPECT_EQ(std::string(127, 'A'), text_at(m, 1113));
                      }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_messages(exchange(c.as, {c.frame}), c.want);
        if (c.log) {
            // Searched without waiting: exchange() returns after the marker, which was sent behind
            // the frame, so the line is expected to be there by then.
            EXPECT_NE(std::string::npos, g_voip->output().find(c.log)) << c.log;
        }
    }
    // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
    // ended, so this shows that no malformed frame brought the process down.
    EXPECT_EQ(0, waitpid(g_voip->pid, nullptr, WNOHANG)) << "still running";
}

// Commands that only log or are accepted without effect.
TEST_F(GlueCommands, NoticesLoggedOrIgnored)
{
    struct Case {
        const char *what;
        const char *as;
        std::vector<uint8_t> frame;
        const char *log;
    } cases[] = {
        {"broker error notice", "media", {9, 3, 5}, "error notice"},
        {"error answer", "media", {11, 4}, "error notice"},
        {"call start", "phone", {91, 1, 0, 0, 0}, "Receive message \"eCallStart\" from Quillon"},
        {"line statistics", "media", {68, 1}, nullptr},
        {"ok answer", "media", {10}, nullptr},
        {"unknown command", "media", {200, 1, 2}, "Unknown message id - 200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the frame is sent, so that only new output counts. Two cases expect the
        // same "error notice" text, and the second would otherwise pass on the line of the first.
        size_t mark = g_voip->output().size();
        expect_messages(exchange(c.as, {c.frame}), {});
        if (c.log) {
            EXPECT_NE(std::string::npos, g_voip->output().find(c.log, mark)) << c.log;
        }
    }
}
