// An independent softphone as the peer: kamailio, one phone (its own run root, SIP program
// and media engine on a sound device of files) and baresip registered beside it. Calls both
// ways, each side's tone in the other's received audio, hold and resume by the phone, BYE
// from each side. A fault that both ends of our own make alike cannot hide here.
#include "testing/Baresip.h"
#include "testing/Kamailio.h"
#include "voice_phone.h"

using namespace glue;

namespace {

const int kSoftphoneTone = 1600;

// How strongly freq sounds in what the softphone's speaker plays from now on.
double softphone_hears(const phone_test::Baresip &softphone, double freq, double enough)
{
    double best = 0;
    for (int i = 0; i < 8 && best < enough; ++i) {
        std::vector<int16_t> heard = softphone.hear(500);
        best = std::max(best, phone_test::toneAmplitude(heard.data(), heard.size(), freq,
                                                        phone_test::Baresip::kSpeakerRate));
    }
    return best;
}

// Whether freq goes quiet in what the softphone plays, and stays quiet for a second.
bool softphone_falls_silent(const phone_test::Baresip &softphone, double freq)
{
    auto level = [&](int ms) {
        std::vector<int16_t> heard = softphone.hear(ms);
        return phone_test::toneAmplitude(heard.data(), heard.size(), freq, phone_test::Baresip::kSpeakerRate);
    };
    for (int i = 0; i < 8; ++i)
        if (level(500) < kSilent)
            return level(1000) < kSilent;
    return false;
}

std::string calls_status(voice_phone &p, int id)
{
    return p.query("monitoring.db", "SELECT status FROM Calls WHERE id = " + std::to_string(id) + ";");
}

}  // namespace

TEST(SipSoftphone, CallsBothWaysWithAudioHoldResumeAndByeFromEachSide)
{
    phone_test::Kamailio kamailio;
    const int registrar_port = phone_test::freeUdpTcpPort();
    ASSERT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar_port,
                               {{"1001", "secret-a"}, {"1003", "secret-c"}}))
        << kamailio.log();
    const std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
    voice_phone phone;
    ASSERT_EQ("", phone.start("1001", registrar, "secret-a", kMicA)) << phone.log();
    phone_test::Baresip softphone;
    ASSERT_TRUE(softphone.start(core_test::root() + "/baresip", "sip:1003@" + registrar, "secret-c", kSoftphoneTone))
        << softphone.log();
    ASSERT_TRUE(softphone.waitRegistered(15000)) << softphone.log() << kamailio.log();
    ASSERT_TRUE(phone.registered()) << phone.log() << kamailio.log();

    // The phone calls the softphone.
    const int id = phone.dial("1003");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(softphone.waitEvent("CALL_INCOMING", 15000)) << softphone.log() << phone.log();
    ASSERT_TRUE(softphone.command("accept")) << softphone.log();
    ASSERT_EQ((uint32_t)id, phone.ui_call(90)) << phone.log();
    EXPECT_GT(softphone_hears(softphone, kMicA, kHeard), kHeard) << "the phone at the softphone";
    EXPECT_GT(phone.hears(kSoftphoneTone, kHeard), kHeard) << "the softphone at the phone";

    // The phone holds and resumes: its stream stops and starts again, and must go on as the
    // same RTP source. A new source, or timestamps out of step with the old one, make the
    // softphone drop what it receives, which its speaker and its log show. The speaker falls
    // silent while the call is held, so what it plays after the resume is the resumed stream.
    ASSERT_TRUE(phone.key(KEY_HOLD, id));
    ASSERT_TRUE(waitFor([&] { return calls_status(phone, id) == "holded"; }, 10000)) << phone.log();
    EXPECT_TRUE(softphone_falls_silent(softphone, kMicA)) << "the phone at the softphone while held";
    ASSERT_TRUE(phone.key(KEY_HOLD, id));
    ASSERT_TRUE(waitFor([&] { return calls_status(phone, id) == "talking"; }, 10000)) << phone.log();
    EXPECT_GT(phone.hears(kSoftphoneTone, kHeard), kHeard) << "the softphone at the phone after the resume";
    EXPECT_GT(softphone_hears(softphone, kMicA, kHeard), kHeard) << "the phone at the softphone after the resume";
    const std::string resumed = softphone.log();
    for (const char *dropped : {"SSRC changed", "discard old frame", "wraps backwards"})
        EXPECT_EQ(std::string::npos, resumed.find(dropped)) << dropped << "\n" << resumed;
    if (HasFailure())
        ADD_FAILURE() << phone.log();

    // BYE from the phone.
    ASSERT_TRUE(phone.key(KEY_END_CALL, id));
    EXPECT_EQ((uint32_t)id, phone.ui_call(92)) << phone.log();
    EXPECT_TRUE(softphone.waitEvent("CALL_CLOSED", 10000)) << softphone.log();

    // The softphone calls the phone, and hangs up.
    const size_t mark = phone.ui.count();
    ASSERT_TRUE(softphone.command("dial", "sip:1001@" + registrar)) << softphone.log();
    const uint32_t incoming = phone.ui_call(95, 15000, mark);
    ASSERT_NE(0u, incoming) << phone.log() << softphone.log() << kamailio.log();
    ASSERT_TRUE(phone.key(KEY_ANSWER, (int32_t)incoming));
    ASSERT_TRUE(softphone.waitEvent("CALL_ESTABLISHED", 10000)) << softphone.log() << phone.log();
    EXPECT_GT(phone.hears(kSoftphoneTone, kHeard), kHeard) << "the softphone at the phone";
    EXPECT_GT(softphone_hears(softphone, kMicA, kHeard), kHeard) << "the phone at the softphone";
    ASSERT_TRUE(softphone.command("hangup")) << softphone.log();
    EXPECT_EQ(incoming, phone.ui_call(92, 15000, mark)) << phone.log();
    EXPECT_TRUE(softphone.waitEvent("CALL_CLOSED", 10000)) << softphone.log();

    EXPECT_TRUE(waitFor([&] { return phone.query("monitoring.db", "SELECT count(*) FROM Calls;") == "0"; }, 5000));
    EXPECT_EQ("1003|outgoing\n1003|incoming",
              phone.query("history.db", "SELECT number, direction FROM HistoryCalls ORDER BY id;"));
}
