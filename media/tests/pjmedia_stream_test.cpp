// Voice streams of the back-end against a peer on loopback made of the media layer alone:
// audio both ways per codec, SRTP, refused streams, directions, digits, RTCP time-out and a
// conference of two streams. The back-end's microphone is a file of 1 kHz; the peer sends
// its own tone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <mutex>
#include <ostream>
#include <vector>

#include <phone/parley.h>

#include "PJMedia/PJMedia.h"
#include "PJMediaTestSupport.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/RtpTap.h"
#include "testing/RunRoot.h"

using namespace pjmedia_test;
using Mirth::PJMedia;
using Mirth::RtpStreamParams;

namespace {

const char kKeyA[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e";  // 30 bytes: key and salt
const char kKeyB[] = "ZWZnaGlqa2xtbm9wcXJzdHV2d3h5ent8fX5/gIGC";
const double kPeerTone = 425;
const int kCallId = 42;

std::mutex g_dropMutex;
std::vector<uint32_t> g_dropped;

void recordDrop(uint32_t callId)
{
    std::lock_guard<std::mutex> lock(g_dropMutex);
    g_dropped.push_back(callId);
}

std::vector<uint32_t> dropped()
{
    std::lock_guard<std::mutex> lock(g_dropMutex);
    return g_dropped;
}

// One call: the back-end's record and the peer's stream settings, mirrored.
struct Call {
    RtpStreamParams params;
    mediakit::RtpStreamConfig peer;
};

Call makeCall(int codec, int payloadType, int ptime = 20)
{
    Call c;
    c.params.callId = kCallId;
    c.params.account = 1;
    c.params.remoteAddress = "127.0.0.1";
    c.params.localPort = phone_test::freeUdpPortPair();
    c.params.codec = codec;
    c.params.payloadType = payloadType;
    c.params.packetTime = ptime;
    c.params.telephoneEventPayloadType = 101;
    c.params.rtcpEnabled = 1;
    c.params.rtcpTxInterval = 1;
    c.params.direction = Mirth::RTP_DIRECTION_RXTX;
    c.peer.codecNumber = codec;
    c.peer.payloadType = payloadType;
    c.peer.ptimeMs = ptime;
    c.peer.telephoneEventPt = 101;
    c.peer.localAddress = "127.0.0.1";
    c.peer.remoteAddress = "127.0.0.1";
    c.peer.remotePort = c.params.localPort;
    c.peer.rtcpIntervalMs = 300;
    return c;
}

class PJMediaStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_alsa = new AlsaFiles(); }
    static void TearDownTestSuite()
    {
        delete s_alsa;
        s_alsa = nullptr;
    }

    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_dropMutex);
            g_dropped.clear();
        }
        PJMedia::setDropCallSender(recordDrop);
        m_media = std::make_unique<PJMedia>();
        ASSERT_EQ(m_media->init(), 0);
        ASSERT_EQ(m_media->portSlot(PJMedia::PORT_ZERO), 0);
        // The device's first second decides how it keeps time; a stream started meanwhile
        // reaches the peer with gaps when the device was opened before in this process.
        sleepMs(1100);
        m_log.take();
    }

    void TearDown() override
    {
        m_media.reset();
        PJMedia::setDropCallSender(nullptr);
    }

    // Starts the peer, then the back-end's stream in slot on the peer's port.
    void connect(int slot, Call &call, Peer &peer, double toneHz = kPeerTone)
    {
        std::string error;
        ASSERT_TRUE(peer.start(call.peer, toneHz, &error)) << error;
        call.params.remotePort = peer.stream->localPort();
        m_media->setStreamParams(slot, call.params);
        ASSERT_EQ(m_media->startStream(slot), 0) << m_log.take();
        ASSERT_NE(m_media->stream(slot), nullptr);
    }

    static AlsaFiles *s_alsa;
    mirth_test::ProcAudio m_proc;
    mirth_test::LogCapture m_log;
    std::unique_ptr<PJMedia> m_media;
};

AlsaFiles *PJMediaStreamTest::s_alsa = nullptr;

struct CodecCase {
    int codec;
    int payloadType;
    int ptime;
    const char *id;
};

void PrintTo(const CodecCase &c, std::ostream *os)
{
    *os << c.id << " (" << c.codec << ")";
}

class PJMediaCodecTest : public PJMediaStreamTest, public ::testing::WithParamInterface<CodecCase> {};

// The microphone reaches the peer and the peer's tone reaches the speaker.
TEST_P(PJMediaCodecTest, AudioBothWays)
{
    const CodecCase &c = GetParam();
    Call call = makeCall(c.codec, c.payloadType, c.ptime);
    Peer peer;
    connect(0, call, peer);
    const std::string log = m_log.take();
    char line[160];
    snprintf(line, sizeof line, "setCodecParam(): %s, PT: %d, ptime: %d", c.id, c.payloadType, c.ptime);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    snprintf(line, sizeof line, "Voice stream 0 is active. Local port %d <---> 127.0.0.1:%d", call.params.localPort,
             call.params.remotePort);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("Port #"), std::string::npos);  // the bridge dump

    const double atPeer = strongest(peer.recorder, kMicFrequency, kMicAmplitude * 0.6);
    const mediakit::RtpStreamStats ps = peer.stream->stats();
    EXPECT_GT(atPeer, kMicAmplitude * 0.6)
        << c.id << " concealed " << ps.concealedMs << " underruns " << ps.underruns << " late " << ps.late
        << " lost " << ps.packetsLost << " received " << ps.packetsReceived;
    const double atSpeaker = strongest(*s_alsa, kPeerTone, 8000 * 0.6);
    const mediakit::RtpStreamStats ours = m_media->stream(0)->stats();  // what the listening met
    EXPECT_GT(atSpeaker, 8000 * 0.6)
        << c.id << " concealed " << ours.concealedMs << " underruns " << ours.underruns << " late " << ours.late
        << " lost " << ours.packetsLost << " received " << ours.packetsReceived;
    // No loop-back of our own microphone.
    EXPECT_LT(strongest(*s_alsa, kMicFrequency, kNever, 1), 300) << c.id;

    EXPECT_EQ(m_media->stopStream(0), 0);
    EXPECT_EQ(m_media->stream(0), nullptr);
    EXPECT_EQ(m_media->portSlot(PJMedia::PORT_VOICE_1), -1);
    EXPECT_NE(m_log.take().find("Voice stream 0 is stopped"), std::string::npos);
    EXPECT_TRUE(phone_test::udpPortFree(call.params.localPort));
}

INSTANTIATE_TEST_SUITE_P(Codecs, PJMediaCodecTest,
                         ::testing::Values(CodecCase{1, 8, 20, "PCMA"}, CodecCase{2, 0, 30, "PCMU"},
                                           CodecCase{3, 18, 20, "G729"}, CodecCase{8, 97, 20, "G726_24"},
                                           CodecCase{9, 98, 20, "G726_32"}, CodecCase{15, 111, 20, "OPUS"},
                                           CodecCase{18, 111, 20, "OPUS"}, CodecCase{20, 9, 20, "G722"}),
                         [](const ::testing::TestParamInfo<CodecCase> &info) {
                             return "Codec" + std::to_string(info.param.codec);
                         });

TEST_F(PJMediaStreamTest, SrtpBothWaysWithoutKeysInTheLog)
{
    Call call = makeCall(1, 8);
    call.params.srtpEnabled = 1;
    call.params.srtpCryptoSuite = "AES_CM_128_HMAC_SHA1_80";
    call.params.srtpTxKey = kKeyA;
    call.params.srtpRxKey = kKeyB;
    call.peer.srtpEnabled = true;
    call.peer.srtpSuite = "AES_CM_128_HMAC_SHA1_80";
    call.peer.srtpTxKey = kKeyB;
    call.peer.srtpRxKey = kKeyA;
    Peer peer;
    m_media->setMediaLogLevel(4);
    connect(0, call, peer);
    EXPECT_GT(strongest(peer.recorder, kMicFrequency, kMicAmplitude * 0.6), kMicAmplitude * 0.6);
    EXPECT_GT(strongest(*s_alsa, kPeerTone, 8000 * 0.6), 8000 * 0.6);
    EXPECT_EQ(peer.stream->stats().srtpAuthFailures, 0u);
    EXPECT_EQ(m_media->stream(0)->stats().srtpAuthFailures, 0u);
    m_media->stopStream(0);
    m_media->setMediaLogLevel(0);
    const std::string log = m_log.take();
    for (const char *key : {kKeyA, kKeyB})
        EXPECT_EQ(log.find(std::string(key).substr(0, 12)), std::string::npos);
}

TEST_F(PJMediaStreamTest, RefusedStreamsLeaveNothingBehind)
{
    struct Case {
        const char *what;
        void (*change)(RtpStreamParams &);
        const char *logged;
    };
    auto srtp = [](RtpStreamParams &p) {
        p.srtpEnabled = 1;
        p.srtpCryptoSuite = "AES_CM_128_HMAC_SHA1_80";
        p.srtpTxKey = kKeyA;
        p.srtpRxKey = kKeyB;
    };
    static decltype(srtp) s_srtp = srtp;
    const Case cases[] = {
        {"G.729 annex B", [](RtpStreamParams &p) { p.codec = 4; }, "fromVoipToPJMediaCodec: Codec 4 not exist!"},
        {"G.729 annex B, 16", [](RtpStreamParams &p) { p.codec = 5; }, "fromVoipToPJMediaCodec: Codec 5 not exist!"},
        {"G.723", [](RtpStreamParams &p) { p.codec = 7; }, "fromVoipToPJMediaCodec: Codec 7 not exist!"},
        {"T.38", [](RtpStreamParams &p) { p.codec = 10; }, "fromVoipToPJMediaCodec: Codec 10 not exist!"},
        {"G.723 high rate", [](RtpStreamParams &p) { p.codec = 13; }, "fromVoipToPJMediaCodec: Codec 13 not exist!"},
        {"plain Opus", [](RtpStreamParams &p) { p.codec = 14; }, "fromVoipToPJMediaCodec: Codec 14 not exist!"},
        {"iLBC", [](RtpStreamParams &p) { p.codec = 19; }, "fromVoipToPJMediaCodec: Codec 19 not exist!"},
        {"unknown number", [](RtpStreamParams &p) { p.codec = 77; }, "fromVoipToPJMediaCodec: Codec 77 not exist!"},
        {"remote host name", [](RtpStreamParams &p) { p.remoteAddress = "peer.example"; }, "Invalid remote address"},
        {"empty receive key",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpRxKey.clear();
         },
         "createVoiceStream: Key or crypto suite for each SRTP stream direction must be set"},
        {"empty suite",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpCryptoSuite.clear();
         },
         "createVoiceStream: Key or crypto suite for each SRTP stream direction must be set"},
        {"transmit key not base64",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpTxKey = "@@not base64@@";
         },
         "createVoiceStream: Convert base64 to SRTP tx key: -1"},
        {"receive key longer than 128 bytes",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpRxKey = std::string(200, 'A');
         },
         "createVoiceStream: Convert base64 to SRTP rx key: -1"},
        {"key of the wrong length",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpTxKey = "AAECAwQFBgcICQoLDA0ODw==";  // 16 bytes
         },
         "Error creating stream: "},
        {"unknown suite",
         [](RtpStreamParams &p) {
             s_srtp(p);
             p.srtpCryptoSuite = "AES_256_CM_HMAC_SHA1_80";
         },
         "Error creating stream: "},
    };
    for (const Case &c : cases) {
        Call call = makeCall(1, 8);
        call.params.remotePort = 40000;
        c.change(call.params);
        m_media->setStreamParams(0, call.params);
        m_log.take();
        EXPECT_EQ(m_media->startStream(0), -1) << c.what;
        const std::string log = m_log.take();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find(std::string(kKeyA).substr(0, 12)), std::string::npos) << c.what;
        EXPECT_EQ(m_media->stream(0), nullptr) << c.what;
        EXPECT_EQ(m_media->portSlot(PJMedia::PORT_VOICE_1), -1) << c.what;
        EXPECT_TRUE(phone_test::udpPortFree(call.params.localPort)) << c.what;
    }
}

// Receive-only plays the peer and sends no microphone; send-only sends the microphone and
// plays nothing; none does neither.
TEST_F(PJMediaStreamTest, DirectionDecidesWhatIsHeardAndSent)
{
    const struct {
        uint8_t direction;
        bool peerHearsMicrophone;
        bool speakerHearsPeer;
    } cases[] = {{Mirth::RTP_DIRECTION_RX, false, true},
                 {Mirth::RTP_DIRECTION_TX, true, false},
                 {Mirth::RTP_DIRECTION_NONE, false, false}};
    for (const auto &c : cases) {
        Call call = makeCall(2, 0);
        call.params.direction = c.direction;
        Peer peer;
        connect(0, call, peer);
        // A direction that carries sound is heard within a few windows; one that does not
        // stays silent from the start.
        const double atPeer = c.peerHearsMicrophone ? strongest(peer.recorder, kMicFrequency, kMicAmplitude * 0.6)
                                                    : strongest(peer.recorder, kMicFrequency, kNever, 2);
        const double atSpeaker =
            c.speakerHearsPeer ? strongest(*s_alsa, kPeerTone, 8000 * 0.6) : strongest(*s_alsa, kPeerTone, kNever, 2);
        EXPECT_EQ(atPeer > kMicAmplitude * 0.6, c.peerHearsMicrophone) << int(c.direction) << " " << atPeer;
        EXPECT_EQ(atSpeaker > 8000 * 0.6, c.speakerHearsPeer) << int(c.direction) << " " << atSpeaker;
        if (!c.peerHearsMicrophone) {
            EXPECT_LT(atPeer, 100);
        }
        if (!c.speakerHearsPeer) {
            EXPECT_LT(atSpeaker, 100);
        }
        m_media->stopStream(0);
    }
}

TEST_F(PJMediaStreamTest, DigitsBothWays)
{
    Call call = makeCall(1, 8);
    Peer peer;
    connect(0, call, peer, 0);  // the peer sends silence
    // Our jitter buffer holds the peer's stream before its event comes.
    ASSERT_TRUE(phone_test::waitFor([&] { return m_media->stream(0)->stats().packetsReceived >= 15; }, 5000));

    // A telephone event from the peer is played on the local speaker.
    ASSERT_TRUE(peer.stream->sendDtmf('5', 400));
    std::vector<int16_t> heard = s_alsa->listen(300);
    EXPECT_GT(toneAmplitude(heard, 770), 2000);
    EXPECT_GT(toneAmplitude(heard, 1336), 2000);

    // RFC 2833 to the peer.
    EXPECT_EQ(m_media->sendRfc2833Digit(0, '7'), 0);
    EXPECT_TRUE(phone_test::waitFor([&] { return peer.digits() == "7"; }, 2000)) << peer.digits();

    // In-band: the DTMF generator is mixed into the stream as well as the speaker.
    ASSERT_EQ(m_media->startInbandDigit(0), 0);
    ASSERT_EQ(m_media->playDigit('9', 2000), 0);
    // Past the peer's jitter buffer the digit fills whole windows; both tones in one.
    double low = 0, high = 0;
    for (int i = 0; i < 6 && (low <= 1500 || high <= 1500); ++i) {
        heard = peer.recorder.listen(300);
        low = toneAmplitude(heard, 852);
        high = toneAmplitude(heard, 1477);
    }
    EXPECT_GT(low, 1500);
    EXPECT_GT(high, 1500);
    EXPECT_EQ(m_media->stopInbandDigit(0), 0);
    EXPECT_EQ(m_media->stopDigit(), 0);
    EXPECT_EQ(m_media->stopInbandDigit(0), 0);  // again: nothing linked, no error
    EXPECT_EQ(m_log.take().find("Unable to disconnect"), std::string::npos);
    EXPECT_EQ(peer.digits(), "7");  // in-band digits are not events
}

// Only a stream with the drop-call flag reports RTCP silence, once, with its call id.
TEST_F(PJMediaStreamTest, RtcpSilenceReportsTheCall)
{
    const struct {
        const char *what;
        bool dropFlag;
        bool peerSendsRtcp;
        bool reported;
    } cases[] = {{"silent peer", true, false, true},
                 {"peer sends RTCP", true, true, false},
                 {"drop-call flag off", false, false, false}};
    for (const auto &c : cases) {
        {
            std::lock_guard<std::mutex> lock(g_dropMutex);
            g_dropped.clear();
        }
        Call call = makeCall(1, 8);
        call.params.dropCallOnRtcpTimeout = c.dropFlag ? 1 : 0;
        call.params.rtcpRxTimeout = 1;
        call.peer.rtcpEnabled = c.peerSendsRtcp;
        Peer peer;
        m_media->setMediaLogLevel(0);
        connect(0, call, peer);
        m_log.take();
        // Our stream sends a report a second from the loop that checks the time-out, so its
        // count marks how long that loop ran: a second drop, or a first in the cases without
        // one, would have come by then.
        auto reports = [&] { return m_media->stream(0)->stats().rtcpSent; };
        uint64_t until = 2;
        if (c.reported) {
            EXPECT_TRUE(phone_test::waitFor([] { return !dropped().empty(); }, 3000)) << c.what;
            until = reports() + 2;  // fires once, not once a second
        }
        EXPECT_TRUE(phone_test::waitFor([&] { return reports() >= until; }, 10000)) << c.what;
        const std::vector<uint32_t> calls = dropped();
        if (c.reported) {
            EXPECT_EQ(calls, std::vector<uint32_t>{kCallId}) << c.what;
            EXPECT_NE(m_log.take().find("RTCP receive timeout has expired. Connection (call id 42) will be dropped"),
                      std::string::npos);
            EXPECT_NE(m_media->stream(0), nullptr);  // the SIP program ends the call
        } else {
            EXPECT_TRUE(calls.empty()) << c.what;
        }
        m_media->stopStream(0);
    }
}

// Two calls joined: each peer hears the other and the microphone; apart again, they don't.
TEST_F(PJMediaStreamTest, ConferenceJoinsTwoStreams)
{
    Call first = makeCall(1, 8);
    Call second = makeCall(2, 0);
    second.params.callId = 43;
    Peer peer1, peer2;
    connect(0, first, peer1, 425);
    connect(1, second, peer2, 600);
    ASSERT_EQ(m_media->connectStreams(0, 1), 0);
    EXPECT_GT(strongest(peer1.recorder, 600, 8000 * 0.5), 8000 * 0.5);
    EXPECT_GT(strongest(peer2.recorder, 425, 8000 * 0.5), 8000 * 0.5);
    EXPECT_GT(strongest(peer1.recorder, kMicFrequency, kMicAmplitude * 0.5), kMicAmplitude * 0.5);
    EXPECT_GT(strongest(peer2.recorder, kMicFrequency, kMicAmplitude * 0.5), kMicAmplitude * 0.5);

    ASSERT_EQ(m_media->disconnectStreams(0, 1), 0);
    EXPECT_TRUE(fallsSilent(peer1.recorder, 600, 200));
    EXPECT_GT(strongest(peer1.recorder, kMicFrequency, kMicAmplitude * 0.5), kMicAmplitude * 0.5);
}

// The time-out as the SIP program sees it: frame 134 with the call id, through the broker.
TEST_F(PJMediaStreamTest, RtcpTimeOutFrameReachesTheSipProgram)
{
    phone_test::BrokerProcess broker;
    phone_test::ChildProcess sip;
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(sip.start({phone_test::buildPath("sim/frametool/frametool"), "--as", "voip", "--wait-cmd", "134",
                           "--timeout", "10000", "--verbose"},
                          phone_test::rootPath("/var/log/voip.out")));
    ASSERT_TRUE(sip.waitOutput("frametool: ready as", 5000)) << sip.output();
    ASSERT_EQ(0, InitLibParams(MODULE_MEDIA, nullptr, 0, "/var/run/media.sock"));
    ASSERT_EQ(0, ModulePeerStart());
    ASSERT_EQ(0, ModulePeerWaitReady(5000));
    PJMedia::setDropCallSender(nullptr);  // the program's own sender

    Call call = makeCall(1, 8);
    call.params.callId = 4660;  // 0x1234
    call.params.dropCallOnRtcpTimeout = 1;
    call.params.rtcpRxTimeout = 1;
    call.peer.rtcpEnabled = false;
    Peer peer;
    connect(0, call, peer);
    const int status = sip.wait(8000);
    m_media->stopStream(0);
    ModulePeerStop();
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << sip.output();
    const std::string out = sip.output();
    EXPECT_NE(out.find("src=7"), std::string::npos) << out;
    EXPECT_NE(out.find("len=9"), std::string::npos) << out;
    EXPECT_NE(out.find("hex=863412000000000000"), std::string::npos) << out;
}

}  // namespace

// One call is one RTP source for its whole life: a restart of its stream (resume, re-offer)
// keeps the SSRC and continues the sequence and the timestamp, advanced by the pause at
// 8 kHz; another call's stream in the same slot meanwhile is a source of its own.
TEST_F(PJMediaStreamTest, ACallKeepsOneRtpSourceAcrossRestartsAndAnotherCallHasItsOwn)
{
    using Clock = std::chrono::steady_clock;
    phone_test::RtpTap tap;
    ASSERT_GT(tap.port(), 0);
    auto start = [&](int32_t callId) {
        Call call = makeCall(2, 0);
        call.params.callId = callId;
        call.params.remotePort = tap.port();
        m_media->setStreamParams(0, call.params);
        ASSERT_EQ(m_media->startStream(0), 0) << m_log.take();
    };
    phone_test::RtpSeen seen, last;
    start(kCallId);
    ASSERT_TRUE(tap.next(&seen, std::chrono::seconds(3)));
    const uint32_t callSsrc = seen.ssrc;
    const Clock::time_point stopCalled = Clock::now();
    m_media->stopStream(0);
    const Clock::time_point stopped = Clock::now();
    last = seen;  // it may have sent nothing more before the stop
    tap.drain(&last);

    start(kCallId + 1);
    ASSERT_TRUE(tap.next(&seen, std::chrono::seconds(3)));
    EXPECT_NE(seen.ssrc, callSsrc);
    m_media->stopStream(0);
    tap.drain(&seen);

    const Clock::time_point restartCalled = Clock::now();
    start(kCallId);
    const Clock::time_point restarted = Clock::now();
    ASSERT_TRUE(tap.next(&seen, std::chrono::seconds(3)));
    EXPECT_EQ(seen.ssrc, callSsrc);
    EXPECT_EQ(seen.sequence, static_cast<uint16_t>(last.sequence + 1));
    auto units = [](Clock::duration d) {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count() * 8 / 1000);
    };
    const uint32_t advanced = seen.timestamp - (last.timestamp + 160);
    EXPECT_GE(advanced, units(restartCalled - stopped));
    EXPECT_LE(advanced, units(restarted - stopCalled) + 1);
    m_media->stopStream(0);
}
