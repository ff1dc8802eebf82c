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

// A blind transfer: A hands B over to C; B calls C through the registrar, A's call ends, B and
// C hear each other, and every phone keeps its history and no call once B hangs up.
TEST(SipVoice, BlindTransferHandsTheCallToAThirdPhone)
{
    phone_test::Kamailio kamailio;
    int registrar_port = phone_test::freeUdpTcpPort();
    ASSERT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar_port,
                               {{"1001", "secret-a"}, {"1002", "secret-b"}, {"1003", "secret-c"}}))
        << kamailio.log();
    std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
    voice_phone a, b, c;
    ASSERT_EQ("", a.start("1001", registrar, "secret-a", kMicA, true)) << a.log();
    ASSERT_EQ("", b.start("1002", registrar, "secret-b", kMicB, true)) << b.log();
    ASSERT_EQ("", c.start("1003", registrar, "secret-c", kMicC)) << c.log();
    ASSERT_TRUE(a.registered() && b.registered() && c.registered()) << kamailio.log();

    int id_a = a.dial("1002");
    ASSERT_GT(id_a, 0);
    uint32_t id_b = b.ui_call(95);
    ASSERT_NE(0u, id_b) << a.log() << b.log() << kamailio.log();
    ASSERT_TRUE(b.key(KEY_ANSWER, (int32_t)id_b));
    ASSERT_EQ((uint32_t)id_a, a.ui_call(90)) << a.log();

    ASSERT_TRUE(a.transfer(id_a, "1003"));
    uint32_t id_c = c.ui_call(95);
    ASSERT_NE(0u, id_c) << a.log() << b.log() << c.log() << kamailio.log();
    ASSERT_TRUE(c.key(KEY_ANSWER, (int32_t)id_c));
    EXPECT_EQ((uint32_t)id_a, a.ui_call(92)) << a.log() << b.log();
    EXPECT_EQ("0", a.query("monitoring.db", "SELECT count(*) FROM Calls;"));
    ASSERT_TRUE(waitFor([&] { return b.query("monitoring.db", "SELECT count(*) FROM Calls;") == "1"; }, 10000))
        << b.log();
    // B's call to C is a new call, which carries the number of the party that referred it.
    int id_bc = std::stoi("0" + b.query("monitoring.db", "SELECT id FROM Calls;"));
    ASSERT_GT(id_bc, 0) << b.log();
    EXPECT_NE((int)id_b, id_bc);

    EXPECT_TRUE(waitFor([&] {
        return b.query("monitoring.db", "SELECT status FROM Calls;") == "talking" &&
               c.query("monitoring.db", "SELECT status FROM Calls;") == "talking";
    }, 10000)) << b.query("monitoring.db", "SELECT * FROM Calls;") << "\n" << c.query("monitoring.db", "SELECT * FROM Calls;");
    EXPECT_GT(c.hears(kMicB, kHeard), kHeard) << "B's microphone at C";
    EXPECT_GT(b.hears(kMicC, kHeard), kHeard) << "C's microphone at B";
    EXPECT_LT(strongest([&](int ms) { return b.listen(ms); }, kMicA, kRate, kNever, 2), kSilent)
        << "A is gone from B's call";
    if (HasFailure())
        ADD_FAILURE() << "RTP at B: " << b.query("monitoring.db", "SELECT * FROM RTP;") << "\nRTP at C: "
                      << c.query("monitoring.db", "SELECT * FROM RTP;") << "\nA:\n" << a.log() << "\nB:\n" << b.log()
                      << "\nC:\n" << c.log();

    ASSERT_TRUE(b.key(KEY_END_CALL, id_bc));
    EXPECT_EQ(id_c, c.ui_call(92)) << c.log();
    ASSERT_TRUE(waitFor([&] { return b.query("monitoring.db", "SELECT count(*) FROM Calls;") == "0"; }, 10000))
        << b.log();
    EXPECT_EQ("0", c.query("monitoring.db", "SELECT count(*) FROM Calls;"));
    EXPECT_EQ("1002|outgoing", a.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
    EXPECT_EQ("2", b.query("history.db", "SELECT count(*) FROM HistoryCalls;")) << "the call from A and the one to C";
    EXPECT_EQ("1002|incoming", c.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
}
