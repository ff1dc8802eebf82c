// Voice end to end: kamailio and two phones, each in its own run root with its broker,
// configuration and network daemons, SIP program and media engine on a sound device made of
// files. The test plays each phone's UI program. A calls B through kamailio; what each
// microphone file holds is looked for in the other phone's speaker file.
#include <sys/stat.h>

#include <cmath>

#include "sip_account_tree.h"
#include "testing/BusRecorder.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/SoundPhone.h"
#include "testing/Tone.h"

using namespace glue;

namespace {

const int kRate = 16000;
const double kMicA = 1000;
const double kMicB = 1600;
const double kMicC = 2400;
const double kHeard = 1000; // well above what leaks between frequencies through G.711
const double kSilent = 250;
enum key { KEY_HOLD = 3, KEY_TRANSFER = 4, KEY_ANSWER = 6, KEY_MAKE_CALL = 7, KEY_END_CALL = 8 };

std::vector<uint8_t> sine(double freq, int seconds)
{
    std::vector<uint8_t> out(2 * (size_t)kRate * seconds);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        int16_t v = (int16_t)std::lround(6000 * std::sin(2 * M_PI * freq * (double)i / kRate));
        out[2 * i] = (uint8_t)(v & 0xff);
        out[2 * i + 1] = (uint8_t)((uint16_t)v >> 8);
    }
    return out;
}

// One phone: the device with its media engine, the network daemon, the SIP program and the
// test as its UI program.
struct voice_phone {
    phone_test::SoundPhone device{"voice-phone"};
    phone_test::BusRecorder ui{MODULE_PHONE};
    int port = phone_test::freeUdpTcpPort();

    // Registers number at registrar with password; mic: the microphone's tone.
    std::string start(const std::string &number, const std::string &registrar, const std::string &password,
                      double mic, bool notify_events = false)
    {
        std::string tree = register_tree(port, "udp", registrar, password);
        // A transfer's progress comes in NOTIFYs, which the account takes only with events on.
        if (notify_events)
            tree = tree_set(tree, "config.VoIP.Accounts.Account1.SupplementaryServices.NotifyEvents Enable", "true");
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.Common Number", number);
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.SIP.Common AuthUsername", number);
        tree = tree_set(tree, "config.UserInterface.Audio.EchoCancellation Enable", "false");
        // Both phones live on one host: their RTP ports must differ.
        int rtp = phone_test::freeUdpPortPair();
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.RTP.Common LocalPortMin", std::to_string(rtp));
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.RTP.Common LocalPortMax", std::to_string(rtp + 10));
        std::string why = device.start(tree, sine(mic, 60));
        if (!why.empty())
            return why;
        // The password was encrypted under this process's device key.
        mkdir(device.path("/etc/cloak").c_str(), 0700);
        phone_test::writeFile(device.path("/etc/cloak/device.key"),
                              phone_test::readFile(core_test::root() + "/etc/cloak/device.key"));
        why = device.startNetworkDaemon();
        if (!why.empty())
            return why;
        static const std::vector<uint8_t> ui_groups = {0x80, 0x8A, 0x89, 0x85, 0x8B, 0x81, 0x96, 0x97, 0xFE};
        if (!ui.start(device.brokerSocket(MODULE_PHONE), ui_groups))
            return "UI stand-in";
        return device.startProgram("voip", {"voip/voip"}, true);
    }

    std::string query(const std::string &db, const std::string &statement)
    {
        std::string path = db == "history.db" ? device.path("/mnt/nand/phone_data/call_history/history.db")
                                              : device.path("/var/lib/databases/" + db);
        std::string out = device.path("/var/log/sqlite.out");
        phone_test::ChildProcess q;
        q.start({"sqlite3", path, statement}, out);
        q.exitCode(5000);
        std::string v = phone_test::readFile(out);
        unlink(out.c_str());
        while (!v.empty() && v.back() == '\n')
            v.pop_back();
        return v;
    }

    bool registered()
    {
        return waitFor([&] {
            return query("monitoring.db", "SELECT registration FROM Accounts WHERE account_id = 1;") == "done";
        }, 15000, 100);
    }

    bool key(int ev, int32_t call_id)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(ev).i32(call_id).i32(0).pad_to(530).bytes);
    }

    // The blind transfer key: call_id to number.
    bool transfer(int32_t call_id, const std::string &number)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(KEY_TRANSFER).i32(call_id).i32(-1).text(number, 256).pad_to(530).bytes);
    }

    // Dials number as the UI program does: the Calls row first, then the key; the call id.
    int dial(const std::string &number)
    {
        int id = std::stoi("0" + query("monitoring.db", "INSERT INTO Calls (account, number, direction, status) "
                                                        "VALUES (1, '" + number + "', 'outgoing', 'trying'); "
                                                        "SELECT last_insert_rowid();"));
        return id > 0 && key(KEY_MAKE_CALL, id) ? id : 0;
    }

    // The call id of IPC cmd to the UI, 0 when none came.
    uint32_t ui_call(uint8_t cmd, int timeout_ms = 15000)
    {
        std::vector<uint8_t> p;
        return ui.waitCommand(cmd, &p, timeout_ms) && p.size() >= 5 ? (uint32_t)i32_at(p, 1) : 0;
    }

    // What the speaker got during the next ms milliseconds.
    std::vector<int16_t> listen(int ms)
    {
        size_t from = device.speakerSamples();
        usleep(ms * 1000);
        std::vector<int16_t> all = device.speaker();
        return from < all.size() ? std::vector<int16_t>(all.begin() + (long)from, all.end()) : std::vector<int16_t>();
    }

    std::string log() const
    {
        return device.output("voip") + phone_test::readFile(device.path("/var/log/voip.trace")) + device.log();
    }
};

double amplitude(const std::vector<int16_t> &x, double freq)
{
    return phone_test::toneAmplitude(x.data(), x.size(), freq, kRate);
}

}  // namespace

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
    usleep(1500 * 1000);
    std::vector<int16_t> at_b = b.listen(1500), at_a = a.listen(1500);
    EXPECT_GT(amplitude(at_b, kMicA), kHeard) << "A's microphone at B";
    EXPECT_GT(amplitude(at_a, kMicB), kHeard) << "B's microphone at A";
    EXPECT_LT(amplitude(at_b, kMicB), kSilent) << "B does not hear itself";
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
            usleep(1000 * 1000);
            std::vector<int16_t> at_b = b.listen(1000), at_a = a.listen(1000);
            if (strcmp(state, "holded") == 0) {
                EXPECT_LT(amplitude(at_b, kMicA), kSilent) << "A's microphone at B while held";
                EXPECT_LT(amplitude(at_a, kMicB), kSilent) << "B's microphone at A while held";
            } else {
                EXPECT_GT(amplitude(at_b, kMicA), kHeard) << "A's microphone at B after the resume";
                EXPECT_GT(amplitude(at_a, kMicB), kHeard) << "B's microphone at A after the resume";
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
    usleep(1500 * 1000);
    std::vector<int16_t> at_c = c.listen(1500), at_b = b.listen(1500);
    EXPECT_GT(amplitude(at_c, kMicB), kHeard) << "B's microphone at C";
    EXPECT_GT(amplitude(at_b, kMicC), kHeard) << "C's microphone at B";
    EXPECT_LT(amplitude(at_b, kMicA), kSilent) << "A is gone from B's call";
    if (HasFailure())
        ADD_FAILURE() << "RTP at B: " << b.query("monitoring.db", "SELECT * FROM RTP;") << "\nRTP at C: "
                      << c.query("monitoring.db", "SELECT * FROM RTP;");

    ASSERT_TRUE(b.key(KEY_END_CALL, id_bc));
    EXPECT_EQ(id_c, c.ui_call(92)) << c.log();
    ASSERT_TRUE(waitFor([&] { return b.query("monitoring.db", "SELECT count(*) FROM Calls;") == "0"; }, 10000))
        << b.log();
    EXPECT_EQ("0", c.query("monitoring.db", "SELECT count(*) FROM Calls;"));
    EXPECT_EQ("1002|outgoing", a.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
    EXPECT_EQ("2", b.query("history.db", "SELECT count(*) FROM HistoryCalls;")) << "the call from A and the one to C";
    EXPECT_EQ("1002|incoming", c.query("history.db", "SELECT number, direction FROM HistoryCalls;"));
}
