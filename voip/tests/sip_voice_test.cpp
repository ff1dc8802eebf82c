// Voice end to end: kamailio and two phones, each in its own run root with its broker,
// configuration and network daemons, SIP program and media engine on a sound device made of
// files. The test plays each phone's UI program. A calls B through kamailio; what each
// microphone file holds is looked for in the other phone's speaker file.
#include "testing/Kamailio.h"
#include "voice_phone.h"

using namespace glue;

TEST(SipVoice, TwoPhonesCallThroughTheRegistrarAndHearEachOther)
{
    phone_test::Kamailio kamailio;
    int registrar_port = phone_test::freeUdpTcpPort();
    ASSERT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar_port,
                               {{"1001", "secret-a"}, {"1002", "secret-b"}}))
        << kamailio.log();
    std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
    voice_phone a, b;
    ASSERT_EQ("", a.start("1001", registrar, "secret-a", kMicA)) << a.log();
    ASSERT_EQ("", b.start("1002", registrar, "secret-b", kMicB)) << b.log();
    ASSERT_TRUE(a.registered()) << a.log() << kamailio.log();
    ASSERT_TRUE(b.registered()) << b.log() << kamailio.log();

    // A dials B's number as its UI program does: the Calls row first, then the key.
    int id_a = std::stoi("0" + a.query("monitoring.db", "INSERT INTO Calls (account, number, direction, status) "
                                                         "VALUES (1, '1002', 'outgoing', 'trying'); "
                                                         "SELECT last_insert_rowid();"));
    ASSERT_GT(id_a, 0);
    ASSERT_TRUE(a.key(KEY_MAKE_CALL, id_a));
    uint32_t id_b = b.ui_call(95);
    ASSERT_NE(0u, id_b) << a.log() << b.log() << kamailio.log();
    ASSERT_TRUE(b.key(KEY_ANSWER, (int32_t)id_b));
    ASSERT_EQ((uint32_t)id_a, a.ui_call(90)) << a.log();
    EXPECT_NE(std::string::npos, a.log().find("trying to authenticate INVITE")) << "A answered the registrar's challenge";

    // Both engines stream once the answer is through; the jitter buffers fill first.
    EXPECT_GT(b.hears(kMicA, kHeard), kHeard) << "A's microphone at B";
    EXPECT_GT(a.hears(kMicB, kHeard), kHeard) << "B's microphone at A";
    EXPECT_LT(strongest([&](int ms) { return b.listen(ms); }, kMicB, kRate, kNever, 2), kSilent)
        << "B does not hear itself";
    if (HasFailure())
        ADD_FAILURE() << a.log() << b.log();

    // A holds B, then B holds A: neither hears the other while held, both again once resumed.
    struct side {
        voice_phone &holder;
        int32_t id;
    } holds[] = {{a, id_a}, {b, (int32_t)id_b}};
    for (const side &h : holds) {
        SCOPED_TRACE(&h.holder == &a ? "A holds" : "B holds");
        const char *states[] = {"holded", "talking"};
        for (const char *state : states) {
            ASSERT_TRUE(h.holder.key(KEY_HOLD, h.id));
            ASSERT_TRUE(waitFor([&] {
                return h.holder.query("monitoring.db", "SELECT status FROM Calls WHERE id = " + std::to_string(h.id) +
                                                           ";") == state;
            }, 10000)) << a.log() << b.log();
            if (strcmp(state, "holded") == 0) {
                EXPECT_TRUE(b.falls_silent(kMicA)) << "A's microphone at B while held";
                EXPECT_TRUE(a.falls_silent(kMicB)) << "B's microphone at A while held";
            } else {
                EXPECT_GT(b.hears(kMicA, kHeard), kHeard) << "A's microphone at B after the resume";
                EXPECT_GT(a.hears(kMicB, kHeard), kHeard) << "B's microphone at A after the resume";
            }
        }
    }
    if (HasFailure())
        ADD_FAILURE() << a.log() << b.log();

    ASSERT_TRUE(a.key(KEY_END_CALL, id_a));
    EXPECT_EQ((uint32_t)id_a, a.ui_call(92)) << a.log();
    EXPECT_EQ(id_b, b.ui_call(92)) << b.log();
    EXPECT_EQ("1002|outgoing|2", a.query("history.db", "SELECT number, direction, reason FROM HistoryCalls;"));
    EXPECT_EQ("1001|incoming", b.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
    EXPECT_EQ("0", a.query("monitoring.db", "SELECT count(*) FROM Calls;"));
    EXPECT_EQ("0", b.query("monitoring.db", "SELECT count(*) FROM Calls;"));
}

// Three phones registered at one kamailio, every one with the shipped settings.
struct three_phones {
    phone_test::Kamailio kamailio;
    voice_phone a, b, c;

    std::string start()
    {
        int registrar_port = phone_test::freeUdpTcpPort();
        if (!kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar_port,
                            {{"1001", "secret-a"}, {"1002", "secret-b"}, {"1003", "secret-c"}}))
            return "kamailio: " + kamailio.log();
        std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
        std::string why = a.start("1001", registrar, "secret-a", kMicA);
        if (why.empty())
            why = b.start("1002", registrar, "secret-b", kMicB);
        if (why.empty())
            why = c.start("1003", registrar, "secret-c", kMicC);
        if (why.empty() && !(a.registered() && b.registered() && c.registered()))
            why = "registration: " + kamailio.log();
        return why;
    }

    // from dials to's number and to answers: {from's call id, to's call id}.
    std::pair<int, int> talking(voice_phone &from, voice_phone &to, const std::string &number)
    {
        size_t seen = from.ui.commands().size(), rang = to.ui.commands().size();
        int id_from = from.dial(number);
        int id_to = id_from > 0 ? (int)to.ui_call(95, 15000, rang) : 0;
        if (id_to <= 0 || !to.key(KEY_ANSWER, id_to) || (int)from.ui_call(90, 15000, seen) != id_from)
            return {0, 0};
        return {id_from, id_to};
    }

    std::string logs() { return "\nA:\n" + a.log() + "\nB:\n" + b.log() + "\nC:\n" + c.log(); }
};

// Rows of a phone's call history with no time: the history is listed by it.
std::string untimed(voice_phone &p)
{
    return p.query("history.db", "SELECT count(*) FROM HistoryCalls WHERE COALESCE(time_create, '') = '';");
}

// A blind transfer: A hands B over to C; B calls C through the registrar, A's call ends, B and
// C hear each other, and every phone keeps its history and no call once B hangs up.
TEST(SipVoice, BlindTransferHandsTheCallToAThirdPhone)
{
    three_phones t;
    ASSERT_EQ("", t.start());
    voice_phone &a = t.a, &b = t.b, &c = t.c;
    std::pair<int, int> ab = t.talking(a, b, "1002");
    ASSERT_GT(ab.first, 0) << t.logs();
    int id_a = ab.first;
    uint32_t id_b = (uint32_t)ab.second;

    // B's call to C is created in a later second than A's call, so the history orders them.
    next_second();
    size_t b_seen = b.ui.commands().size();
    ASSERT_TRUE(a.transfer(id_a, "1003"));
    uint32_t id_c = c.ui_call(95);
    ASSERT_NE(0u, id_c) << t.logs() << t.kamailio.log();
    ASSERT_TRUE(c.key(KEY_ANSWER, (int32_t)id_c));
    // A takes B's progress NOTIFYs and ends its call.
    EXPECT_EQ((uint32_t)id_a, a.ui_call(92)) << t.logs();
    EXPECT_TRUE(waitFor([&] { return a.calls().empty(); }, 10000)) << a.calls();
    ASSERT_TRUE(waitFor([&] { return b.query("monitoring.db", "SELECT count(*) FROM Calls;") == "1"; }, 10000))
        << b.log();
    // B's call to C is a new call: its row and its screen are those of a call B makes to C.
    int id_bc = std::stoi("0" + b.query("monitoring.db", "SELECT id FROM Calls;"));
    ASSERT_GT(id_bc, 0) << b.log();
    EXPECT_NE((int)id_b, id_bc);
    EXPECT_EQ((uint32_t)id_bc, b.ui_call(96, 5000, b_seen)) << b.log();

    EXPECT_TRUE(waitFor([&] { return b.calls() == "1003|outgoing|talking" && c.calls() == "1002|incoming|talking"; },
                        10000))
        << b.calls() << "\n" << c.calls();
    EXPECT_GT(c.hears(kMicB, kHeard), kHeard) << "B's microphone at C";
    EXPECT_GT(b.hears(kMicC, kHeard), kHeard) << "C's microphone at B";
    EXPECT_LT(strongest([&](int ms) { return b.listen(ms); }, kMicA, kRate, kNever, 2), kSilent)
        << "A is gone from B's call";
    if (HasFailure())
        ADD_FAILURE() << "RTP at B: " << b.query("monitoring.db", "SELECT * FROM RTP;") << "\nRTP at C: "
                      << c.query("monitoring.db", "SELECT * FROM RTP;") << t.logs();

    ASSERT_TRUE(b.key(KEY_END_CALL, id_bc));
    EXPECT_EQ(id_c, c.ui_call(92)) << c.log();
    ASSERT_TRUE(waitFor([&] { return b.query("monitoring.db", "SELECT count(*) FROM Calls;") == "0"; }, 10000))
        << b.log();
    EXPECT_EQ("0", c.query("monitoring.db", "SELECT count(*) FROM Calls;"));
    EXPECT_EQ("1002|outgoing", a.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
    // Newest first, as the history list reads them.
    EXPECT_EQ("1003|outgoing\n1001|incoming",
              b.query("history.db", "SELECT number, direction FROM HistoryCalls ORDER BY time_create DESC;"));
    EXPECT_EQ("1002|incoming", c.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
    for (voice_phone *p : {&a, &b, &c})
        EXPECT_EQ("0", untimed(*p));
}

// An attended transfer: A holds B, talks to C, and hands one over to the other. The party that
// gets the REFER calls the other with Replaces, which takes the place of that party's call
// with A at once: B and C talk without a key, and A has no call left.
TEST(SipVoice, AttendedTransferReplacesTheCallWithA)
{
    for (bool refer_to_c : {true, false}) {
        SCOPED_TRACE(refer_to_c ? "REFER to C" : "REFER to B");
        three_phones t;
        ASSERT_EQ("", t.start());
        voice_phone &a = t.a, &b = t.b, &c = t.c;
        std::pair<int, int> ab = t.talking(a, b, "1002");
        ASSERT_GT(ab.first, 0) << t.logs();
        ASSERT_TRUE(a.key(KEY_HOLD, ab.first));
        ASSERT_TRUE(waitFor([&] { return a.calls() == "1002|outgoing|holded"; }, 10000)) << a.calls() << t.logs();
        std::pair<int, int> ac = t.talking(a, c, "1003");
        ASSERT_GT(ac.first, 0) << t.logs();

        size_t a_seen = a.ui.commands().size();
        if (refer_to_c)
            ASSERT_TRUE(a.transfer_to_call(ac.first, ab.first));
        else
            ASSERT_TRUE(a.transfer_to_call(ab.first, ac.first));
        // Both of A's calls end, and the one whose party was referred reports the success.
        EXPECT_TRUE(waitFor([&] { return a.calls().empty(); }, 15000)) << a.calls() << t.logs();
        std::vector<uint8_t> report;
        EXPECT_TRUE(a.ui.waitCommand(102, &report, 5000, a_seen) && report.size() >= 9 && i32_at(report, 5) == 200)
            << t.logs();
        EXPECT_TRUE(waitFor([&] {
            return b.query("monitoring.db", "SELECT status FROM Calls;") == "talking" &&
                   c.query("monitoring.db", "SELECT status FROM Calls;") == "talking";
        }, 15000)) << "B:\n" << b.calls() << "\nC:\n" << c.calls() << t.logs();
        // The replaced calls ended for the UI too; what is left is B's call with C.
        voice_phone &replaced = refer_to_c ? b : c;
        int replaced_id = refer_to_c ? ab.second : ac.second;
        EXPECT_EQ((uint32_t)replaced_id, replaced.ui_call(92, 10000)) << replaced.log();
        EXPECT_EQ(refer_to_c ? "1003|incoming|talking" : "1002|incoming|talking", replaced.calls());
        EXPECT_GT(c.hears(kMicB, kHeard), kHeard) << "B's microphone at C";
        EXPECT_GT(b.hears(kMicC, kHeard), kHeard) << "C's microphone at B";
        if (HasFailure())
            ADD_FAILURE() << t.logs();

        int id_b = std::stoi("0" + b.query("monitoring.db", "SELECT id FROM Calls;"));
        ASSERT_GT(id_b, 0);
        ASSERT_TRUE(b.key(KEY_END_CALL, id_b));
        for (voice_phone *p : {&a, &b, &c}) {
            EXPECT_TRUE(waitFor([&] { return p->calls().empty(); }, 10000)) << p->calls();
            EXPECT_EQ("0", untimed(*p));
        }
        if (HasFailure())
            return;
    }
}

// The history lists calls newest first by their time: calls A dialled, answered and missed,
// each in its own second, come back in the reverse order.
TEST(SipVoice, HistoryListsCallsOfEveryDirectionNewestFirst)
{
    phone_test::Kamailio kamailio;
    int registrar_port = phone_test::freeUdpTcpPort();
    ASSERT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar_port,
                               {{"1001", "secret-a"}, {"1002", "secret-b"}}))
        << kamailio.log();
    std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
    voice_phone a, peer;
    ASSERT_EQ("", a.start("1001", registrar, "secret-a", kMicA)) << a.log();
    ASSERT_EQ("", peer.start("1002", registrar, "secret-b", kMicB)) << peer.log();
    ASSERT_TRUE(a.registered() && peer.registered()) << kamailio.log();
    auto history_rows = [&](voice_phone &p) {
        return p.query("history.db", "SELECT count(*) FROM HistoryCalls;");
    };
    // from dials to; to answers unless missed; from hangs up; both write their history.
    auto call = [&](voice_phone &from, voice_phone &to, const std::string &number, bool answer) {
        next_second();
        std::string rows_from = history_rows(from), rows_to = history_rows(to);
        size_t seen = from.ui.commands().size(), rang = to.ui.commands().size();
        int id = from.dial(number);
        ASSERT_GT(id, 0);
        int id_to = (int)to.ui_call(95, 15000, rang);
        ASSERT_GT(id_to, 0) << from.log() << to.log();
        if (answer) {
            ASSERT_TRUE(to.key(KEY_ANSWER, id_to));
            ASSERT_EQ((uint32_t)id, from.ui_call(90, 15000, seen)) << from.log();
        }
        ASSERT_TRUE(from.key(KEY_END_CALL, id));
        ASSERT_TRUE(waitFor([&] { return history_rows(from) != rows_from && history_rows(to) != rows_to; }, 10000))
            << from.log() << to.log();
    };
    call(a, peer, "1002", true);
    call(peer, a, "1001", true);
    call(peer, a, "1001", false);
    // As the UI program reads them.
    EXPECT_EQ("1002|incoming|1\n1002|incoming|3\n1002|outgoing|2",
              a.query("history.db", "SELECT number, direction, type FROM HistoryCalls ORDER BY time_create DESC;"))
        << a.query("history.db", "SELECT * FROM HistoryCalls;");
    EXPECT_EQ("0", untimed(a));
    EXPECT_EQ("0", untimed(peer));
    // Local time to the second, as the list shows it.
    EXPECT_EQ("3", a.query("history.db", "SELECT count(*) FROM HistoryCalls WHERE time_create GLOB "
                                         "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]';"));
}
