// RTP streams on loopback, driven by the test's own clock: audio through every codec, SRTP,
// RFC 2833 events, the receive time-out, DSCP, directions and refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_probe.h"
#include "mediakit/g711.h"
#include "mediakit/log_bridge.h"
#include "mediakit/rtp_stream.h"
#include "testing/Deadline.h"
#include "testing/Ports.h"
#include "testing/RtpTap.h"
#include "udp_transport.h"

using namespace mediakit;
using mediakit_test::ToneSource;
using mediakit_test::toneShare;
using namespace std::chrono_literals;

namespace {

const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";
const char kKeyB[] = "oD3GqIRHprjpXlifNKycnjyWKLILKUHaCxXCqk0w";
const char kKeyC[] = "n2c0x9U0oVqg3oGcO0Xl3Q8q0B9KQ2pF8m4Hk8cZ";

RtpStreamConfig baseConfig(int codec, int pt)
{
    RtpStreamConfig c;
    c.codecNumber = codec;
    c.payloadType = pt;
    c.ptimeMs = 20;
    c.telephoneEventPt = 101;
    c.localAddress = "127.0.0.1";
    c.remoteAddress = "127.0.0.1";
    c.rtcpIntervalMs = 100;
    return c;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 2000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Two streams sending to each other; the test plays the mixer's clock.
struct StreamPair {
    std::unique_ptr<RtpStream> a;
    std::unique_ptr<RtpStream> b;
    std::mutex mutex;
    std::string digitsAtA;
    std::string digitsAtB;

    bool open(RtpStreamConfig ca, RtpStreamConfig cb, std::string *error)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            int portB = phone_test::freeUdpPortPair();
            ca.localPort = 0;
            ca.remotePort = portB;
            a = RtpStream::create(ca, error);
            if (!a)
                return false;
            cb.localPort = portB;
            cb.remotePort = a->localPort();
            b = RtpStream::create(cb, error);
            if (b)
                break;
        }
        if (!b)
            return false;
        a->setDtmfCallback([this](char d) { std::lock_guard<std::mutex> l(mutex); digitsAtA += d; });
        b->setDtmfCallback([this](char d) { std::lock_guard<std::mutex> l(mutex); digitsAtB += d; });
        return a->start(error) && b->start(error);
    }

    static uint64_t seen(const RtpStreamStats &s)
    {
        return s.packetsReceived + s.srtpAuthFailures + s.srtpReplays + s.malformed + s.strangers;
    }

    // One 10 ms tick: both take a frame, what they sent arrives, both give a frame.
    void tick(ToneSource *toneA, ToneSource *toneB, std::vector<int16_t> *heardAtA, std::vector<int16_t> *heardAtB)
    {
        std::vector<int16_t> fa(a->samplesPerFrame(), 0), fb(b->samplesPerFrame(), 0);
        if (toneA)
            toneA->fill(fa.data(), a->samplesPerFrame());
        if (toneB)
            toneB->fill(fb.data(), b->samplesPerFrame());
        // Counted from before the frame, so that earlier strangers cannot stand in for it.
        const uint64_t seenA = seen(a->stats()), seenB = seen(b->stats());
        const uint64_t sentA = a->stats().packetsSent, sentB = b->stats().packetsSent;
        a->putFrame(fa.data());
        b->putFrame(fb.data());
        const uint64_t newA = a->stats().packetsSent - sentA, newB = b->stats().packetsSent - sentB;
        EXPECT_TRUE(waitFor([&] { return seen(b->stats()) >= seenB + newA && seen(a->stats()) >= seenA + newB; }));
        if (a->getFrame(fa.data()) && heardAtA)
            heardAtA->insert(heardAtA->end(), fa.begin(), fa.end());
        if (b->getFrame(fb.data()) && heardAtB)
            heardAtB->insert(heardAtB->end(), fb.begin(), fb.end());
    }

    std::string digits(bool atA)
    {
        std::lock_guard<std::mutex> l(mutex);
        return atA ? digitsAtA : digitsAtB;
    }
};

struct AudioCase {
    int codec;
    int pt;
    int ptime;
    double minShare;  // narrowband Opus at its own constant rate (about 11 kbit/s) blurs pure tones
};

std::string caseName(const ::testing::TestParamInfo<AudioCase> &info)
{
    return "codec" + std::to_string(info.param.codec) + "_ptime" + std::to_string(info.param.ptime);
}

}  // namespace

class StreamAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(StreamAudio, EachSideHearsTheOthersToneOnly)
{
    const AudioCase &c = GetParam();
    RtpStreamConfig cfg = baseConfig(c.codec, c.pt);
    cfg.ptimeMs = c.ptime;
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(cfg, cfg, &error)) << error;
    const int rate = pair.a->clockRate();
    EXPECT_EQ(pair.a->samplesPerFrame(), rate / 100);

    ToneSource toneA(700, rate), toneB(1100, rate);
    std::vector<int16_t> atA, atB;
    for (int i = 0; i < 30; ++i)
        pair.tick(&toneA, &toneB, nullptr, nullptr);
    for (int i = 0; i < 60; ++i)
        pair.tick(&toneA, &toneB, &atA, &atB);

    ASSERT_GE(atB.size(), static_cast<size_t>(rate / 2));
    ASSERT_GE(atA.size(), static_cast<size_t>(rate / 2));
    EXPECT_GT(toneShare(atB, 700, rate), c.minShare);
    EXPECT_LT(toneShare(atB, 1100, rate), 0.05);
    EXPECT_GT(toneShare(atA, 1100, rate), c.minShare);
    EXPECT_LT(toneShare(atA, 700, rate), 0.05);

    RtpStreamStats sa = pair.a->stats(), sb = pair.b->stats();
    EXPECT_EQ(sb.packetsReceived, sa.packetsSent);
    EXPECT_EQ(sb.remoteSsrc, sa.ssrc);
    EXPECT_EQ(sb.packetsLost, 0);
    EXPECT_EQ(sb.malformed, 0u);
    EXPECT_EQ(sb.concealedMs, 0u);
    EXPECT_EQ(sa.concealedMs, 0u);
    EXPECT_EQ(sa.packetsSent, static_cast<uint64_t>(90 * 10 / c.ptime));
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamAudio,
                         ::testing::Values(AudioCase{1, 8, 20, 0.9}, AudioCase{2, 0, 20, 0.9},
                                           AudioCase{1, 8, 30, 0.9}, AudioCase{2, 0, 10, 0.9},
                                           AudioCase{3, 18, 20, 0.5}, AudioCase{6, 18, 40, 0.5},
                                           AudioCase{8, 111, 20, 0.7}, AudioCase{9, 112, 20, 0.8},
                                           AudioCase{15, 107, 20, 0.5}, AudioCase{16, 107, 20, 0.7},
                                           AudioCase{17, 107, 20, 0.7}, AudioCase{18, 107, 60, 0.7},
                                           AudioCase{20, 9, 20, 0.8}, AudioCase{23, 9, 20, 0.8}),
                         caseName);

class StreamSrtp : public ::testing::TestWithParam<const char *> {};

TEST_P(StreamSrtp, AudioPassesBothWaysAndAWrongKeyFailsAuthentication)
{
    RtpStreamConfig ca = baseConfig(1, 8), cb = ca;
    ca.srtpEnabled = cb.srtpEnabled = true;
    ca.srtpSuite = cb.srtpSuite = GetParam();
    ca.srtpTxKey = kKeyA;
    ca.srtpRxKey = kKeyB;
    cb.srtpTxKey = kKeyB;
    cb.srtpRxKey = kKeyA;
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(ca, cb, &error)) << error;
    ToneSource toneA(700, 8000), toneB(1100, 8000);
    std::vector<int16_t> atA, atB;
    for (int i = 0; i < 60; ++i)
        pair.tick(&toneA, &toneB, i >= 20 ? &atA : nullptr, i >= 20 ? &atB : nullptr);
    EXPECT_GT(toneShare(atB, 700, 8000), 0.9);
    EXPECT_GT(toneShare(atA, 1100, 8000), 0.9);
    EXPECT_EQ(pair.b->stats().srtpAuthFailures, 0u);
    // SRTCP reports get through too.
    EXPECT_TRUE(waitFor([&] { return pair.a->stats().rtcpReceived > 0 && pair.b->stats().rtcpReceived > 0; }));

    // B expects another key from A: nothing A sends is played, every packet is counted.
    cb.srtpRxKey = kKeyC;
    StreamPair wrong;
    ASSERT_TRUE(wrong.open(ca, cb, &error)) << error;
    std::vector<int16_t> heard;
    for (int i = 0; i < 40; ++i)
        wrong.tick(&toneA, &toneB, nullptr, &heard);
    EXPECT_TRUE(heard.empty());
    RtpStreamStats sb = wrong.b->stats();
    EXPECT_EQ(sb.packetsReceived, 0u);
    // Every RTP packet fails, and so may an SRTCP report.
    EXPECT_GE(sb.srtpAuthFailures, wrong.a->stats().packetsSent);
    EXPECT_GT(sb.srtpAuthFailures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Suites, StreamSrtp,
                         ::testing::Values("AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"),
                         [](const auto &info) { return std::string(info.index == 0 ? "Tag80" : "Tag32"); });

TEST(StreamEvents, DigitsArriveOnceEachWayWithOrWithoutTheClock)
{
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(baseConfig(2, 0), baseConfig(2, 0), &error)) << error;
    ToneSource toneA(700, 8000);
    ASSERT_TRUE(pair.a->sendDtmf('5'));
    ASSERT_TRUE(pair.a->sendDtmf('*', 60));
    ASSERT_TRUE(pair.b->sendDtmf('#'));
    for (int i = 0; i < 80; ++i)
        pair.tick(&toneA, nullptr, nullptr, nullptr);
    EXPECT_TRUE(waitFor([&] { return pair.digits(false) == "5*" && pair.digits(true) == "#"; }))
        << pair.digits(false) << " / " << pair.digits(true);
    // Each event: packets until its duration, then three end packets.
    EXPECT_EQ(pair.a->stats().dtmfSent, 2u);
    EXPECT_EQ(pair.b->stats().dtmfReceived, 2u);
    EXPECT_EQ(pair.b->stats().packetsLost, 0);

    // The clock is quiet (no putFrame, no getFrame): the stream's own thread sends the event,
    // and the receiver's own thread, no longer left the packets by a clock, takes it in.
    ASSERT_TRUE(pair.b->sendDtmf('9', 100));
    EXPECT_TRUE(waitFor([&] { return pair.digits(true) == "#9"; })) << pair.digits(true);
    EXPECT_TRUE(waitFor([&] { return pair.b->stats().dtmfSent == 2u; }));

    EXPECT_FALSE(pair.a->sendDtmf('x'));
    RtpStreamConfig none = baseConfig(2, 0);
    none.telephoneEventPt = 0;
    none.remotePort = 9;
    auto quiet = RtpStream::create(none, &error);
    ASSERT_NE(quiet, nullptr) << error;
    EXPECT_FALSE(quiet->sendDtmf('1'));
}

TEST(StreamTimeout, FiresOnceWithTheUserValueAfterTrafficStops)
{
    RtpStreamConfig ca = baseConfig(1, 8), cb = ca;
    ca.rxTimeoutMs = 400;
    ca.userValue = 4242;
    StreamPair pair;
    std::string error;
    std::atomic<int> fired{0};
    std::atomic<int32_t> value{0};
    // Set before start: open() starts the streams, so build them by hand here.
    int portB = phone_test::freeUdpPortPair();
    ca.localPort = 0;
    ca.remotePort = portB;
    pair.a = RtpStream::create(ca, &error);
    ASSERT_NE(pair.a, nullptr) << error;
    cb.localPort = portB;
    cb.remotePort = pair.a->localPort();
    pair.b = RtpStream::create(cb, &error);
    ASSERT_NE(pair.b, nullptr) << error;
    pair.a->setRxTimeoutCallback([&](int32_t v) { value = v; ++fired; });
    ASSERT_TRUE(pair.a->start(&error));
    ASSERT_TRUE(pair.b->start(&error));

    // B's RTCP every 100 ms keeps A alive: six reports span more than the time-out.
    EXPECT_TRUE(waitFor([&] { return pair.a->stats().rtcpReceived >= 6; }, 5000ms));
    EXPECT_EQ(fired.load(), 0);

    pair.b.reset();
    EXPECT_TRUE(waitFor([&] { return fired.load() > 0; }, 3000ms));
    EXPECT_EQ(value.load(), 4242);
    // A's own reports, sent by the same loop that checks the time-out: once six more went
    // out (600 ms of its time), a second firing would have come.
    const uint64_t sent = pair.a->stats().rtcpSent;
    EXPECT_TRUE(waitFor([&] { return pair.a->stats().rtcpSent >= sent + 6; }, 5000ms));
    EXPECT_EQ(fired.load(), 1);
}

TEST(StreamTimeout, RtpCountsOnlyWhenAsked)
{
    // A peer that sends RTP but no RTCP: the default time-out fires, the RTP-counting one not.
    for (bool countsRtp : {false, true}) {
        RtpStreamConfig ca = baseConfig(1, 8), cb = ca;
        ca.rxTimeoutMs = 300;
        ca.rxTimeoutCountsRtp = countsRtp;
        cb.rtcpEnabled = false;
        int portB = phone_test::freeUdpPortPair();
        ca.remotePort = portB;
        std::string error;
        auto a = RtpStream::create(ca, &error);
        ASSERT_NE(a, nullptr) << error;
        cb.localPort = portB;
        cb.remotePort = a->localPort();
        auto b = RtpStream::create(cb, &error);
        ASSERT_NE(b, nullptr) << error;
        std::atomic<int> fired{0};
        a->setRxTimeoutCallback([&](int32_t) { ++fired; });
        ASSERT_TRUE(a->start() && b->start());
        std::vector<int16_t> frame(80, 0);
        for (int i = 0; i < 80; ++i) {
            b->putFrame(frame.data());
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(fired.load() > 0, !countsRtp) << countsRtp;
    }
}

TEST(StreamSockets, DscpIsSetOnBothSockets)
{
    for (int dscp : {0, 10, 46, 63}) {
        RtpStreamConfig c = baseConfig(1, 8);
        c.dscp = dscp;
        c.remotePort = 9;
        std::string error;
        auto s = RtpStream::create(c, &error);
        ASSERT_NE(s, nullptr) << error;
        for (int fd : {s->rtpSocket(), s->rtcpSocket()}) {
            int tos = -1;
            socklen_t len = sizeof(tos);
            ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &len), 0);
            EXPECT_EQ(tos, dscp << 2) << dscp;
        }
        sockaddr_in rtcp{};
        socklen_t len = sizeof(rtcp);
        getsockname(s->rtcpSocket(), reinterpret_cast<sockaddr *>(&rtcp), &len);
        EXPECT_EQ(ntohs(rtcp.sin_port), s->localPort() + 1);
    }
}

// Bytes the kernel holds in a socket's receive queue: it grows once a datagram is queued,
// which is after the datagram was stamped.
uint32_t queuedBytes(int fd)
{
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof(info);
    getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len);
    return info[SK_MEMINFO_RMEM_ALLOC];
}

// The clock thread reads a frame's packets together: each keeps the time it arrived, which
// the jitter figures and the source checks are computed from.
TEST(StreamSockets, DatagramsReadTogetherKeepTheirOwnArrivalTimes)
{
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr *>(&from), sizeof(from)), 0);
    socklen_t len = sizeof(from);
    getsockname(sender, reinterpret_cast<sockaddr *>(&from), &len);

    UdpTransport::Config c;
    c.localAddress = c.remoteAddress = "127.0.0.1";
    c.remoteRtpPort = ntohs(from.sin_port);
    std::string error;
    auto transport = UdpTransport::open(c, &error);
    ASSERT_NE(transport, nullptr) << error;
    const int fd = transport->rtpSocket();
    sockaddr_in to = from;
    to.sin_port = htons(static_cast<uint16_t>(transport->localPort()));

    const uint8_t datagram[4] = {1, 2, 3, 4};
    std::vector<uint8_t> buffers(2 * 64);
    int lens[2] = {0, 0};
    std::chrono::steady_clock::time_point arrivals[2];
    // Sends one datagram and returns once it is queued, stamped.
    auto sendQueued = [&] {
        const uint32_t before = queuedBytes(fd);
        return sendto(sender, datagram, sizeof(datagram), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == 4 &&
               phone_test::waitFor([&] { return queuedBytes(fd) > before; }, 5000, 1);
    };

    // The kernel turns arrival stamps on for all sockets some time after the first one asks
    // (a deferred work item, late on a loaded machine); until then a datagram is stamped when
    // read. Wait until a datagram queued before a pause is stamped before it.
    const auto pause = 5ms;
    ASSERT_TRUE(phone_test::waitFor(
        [&] {
            if (!sendQueued())
                return false;
            std::this_thread::sleep_for(pause);
            const auto readAt = std::chrono::steady_clock::now();
            return transport->receiveBatch(fd, buffers.data(), 64, 1, lens, arrivals) == 1 &&
                   readAt - arrivals[0] >= pause - 1ms;
        },
        10000, 1));

    // Lower bounds: the first was stamped before it was queued, the second after it was sent
    // (1 ms for the clock reads).
    const auto gap = 30ms;
    ASSERT_TRUE(sendQueued());
    std::this_thread::sleep_for(gap);
    ASSERT_TRUE(sendQueued());
    std::this_thread::sleep_for(gap);
    const auto readAt = std::chrono::steady_clock::now();
    ASSERT_EQ(transport->receiveBatch(fd, buffers.data(), 64, 2, lens, arrivals), 2);
    EXPECT_EQ(lens[0], 4);
    EXPECT_EQ(lens[1], 4);
    EXPECT_GE(arrivals[1] - arrivals[0], gap - 1ms);
    EXPECT_GE(readAt - arrivals[1], gap - 1ms);
    close(sender);
}

TEST(StreamSockets, Ipv6LoopbackCarriesAudioWithTrafficClass)
{
    RtpStreamConfig c = baseConfig(2, 0);
    c.localAddress = "::1";
    c.remoteAddress = "::1";
    c.dscp = 46;
    c.remotePort = 9;
    std::string error;
    auto probe = RtpStream::create(c, &error);
    if (!probe)
        GTEST_SKIP() << "no IPv6 loopback: " << error;
    int tclass = -1;
    socklen_t len = sizeof(tclass);
    ASSERT_EQ(getsockopt(probe->rtcpSocket(), IPPROTO_IPV6, IPV6_TCLASS, &tclass, &len), 0);
    EXPECT_EQ(tclass, 46 << 2);
    probe.reset();

    // Ports come from the IPv4 helper; on a clash the pair just tries again.
    StreamPair pair;
    ASSERT_TRUE(pair.open(c, c, &error)) << error;
    ToneSource toneA(700, 8000);
    std::vector<int16_t> atB;
    for (int i = 0; i < 40; ++i)
        pair.tick(&toneA, nullptr, nullptr, i >= 10 ? &atB : nullptr);
    EXPECT_GT(toneShare(atB, 700, 8000), 0.9);
}

TEST(StreamRefusals, CodecsKeysAndSettingsThatCannotWork)
{
    int port = phone_test::freeUdpPortPair();
    struct Case {
        const char *name;
        void (*change)(RtpStreamConfig &);
        const char *error;
    } cases[] = {
        {"iLBC", [](RtpStreamConfig &c) { c.codecNumber = 19; }, "codec 19 not available"},
        {"G.723", [](RtpStreamConfig &c) { c.codecNumber = 7; }, "codec 7 not available"},
        {"G.723 high rate", [](RtpStreamConfig &c) { c.codecNumber = 13; }, "codec 13 not available"},
        {"plain Opus number", [](RtpStreamConfig &c) { c.codecNumber = 14; }, "codec 14 not available"},
        {"G.729B", [](RtpStreamConfig &c) { c.codecNumber = 4; }, "codec 4 not available"},
        {"short SRTP key",
         [](RtpStreamConfig &c) {
             c.srtpEnabled = true;
             c.srtpSuite = "AES_CM_128_HMAC_SHA1_80";
             c.srtpTxKey = kKeyA;
             c.srtpRxKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
         },
         "wrong length"},
        {"empty SRTP receive key",
         [](RtpStreamConfig &c) {
             c.srtpEnabled = true;
             c.srtpSuite = "AES_CM_128_HMAC_SHA1_80";
             c.srtpTxKey = kKeyA;
         },
         "must be set"},
        {"unknown suite",
         [](RtpStreamConfig &c) {
             c.srtpEnabled = true;
             c.srtpSuite = "AES_CM_128_NULL_AUTH";
             c.srtpTxKey = c.srtpRxKey = kKeyA;
         },
         "unsupported"},
        {"DSCP above 63", [](RtpStreamConfig &c) { c.dscp = 64; }, "DSCP"},
        {"remote address", [](RtpStreamConfig &c) { c.remoteAddress = "phone.example"; }, "remote address"},
        {"packet time", [](RtpStreamConfig &c) { c.ptimeMs = 150; }, "packet time"},
        {"event type equals the codec's", [](RtpStreamConfig &c) { c.telephoneEventPt = 8; }, "payload type"},
    };
    for (const Case &c : cases) {
        RtpStreamConfig cfg = baseConfig(1, 8);
        cfg.localPort = port;
        cfg.remotePort = 9;
        c.change(cfg);
        std::string error;
        EXPECT_EQ(RtpStream::create(cfg, &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(kKeyA), std::string::npos) << c.name;
    }
    // Nothing stayed bound: the port pair is free for a good configuration.
    RtpStreamConfig good = baseConfig(1, 8);
    good.localPort = port;
    good.remotePort = 9;
    std::string error;
    auto s = RtpStream::create(good, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->localPort(), port);
    // And now it is taken.
    EXPECT_EQ(RtpStream::create(good, &error), nullptr);
    EXPECT_NE(error.find("cannot bind"), std::string::npos) << error;
}

TEST(StreamDirections, ReceiveOnlySendsNothingSendOnlyPlaysNothing)
{
    RtpStreamConfig ca = baseConfig(2, 0), cb = ca;
    ca.direction = StreamDirection::RecvOnly;
    cb.direction = StreamDirection::SendOnly;
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(ca, cb, &error)) << error;
    ToneSource toneA(700, 8000), toneB(1100, 8000);
    std::vector<int16_t> atA, atB;
    for (int i = 0; i < 40; ++i)
        pair.tick(&toneA, &toneB, &atA, &atB);
    EXPECT_EQ(pair.a->stats().packetsSent, 0u);
    EXPECT_TRUE(atB.empty());
    EXPECT_GT(toneShare(atA, 1100, 8000), 0.9);

    // Switching A to both directions starts its audio.
    pair.a->setDirection(StreamDirection::SendRecv);
    pair.b->setDirection(StreamDirection::SendRecv);
    for (int i = 0; i < 40; ++i)
        pair.tick(&toneA, &toneB, nullptr, &atB);
    EXPECT_GT(pair.a->stats().packetsSent, 0u);
    EXPECT_GT(toneShare(atB, 700, 8000), 0.8);
}

TEST(StreamRtcp, ReportsGiveRoundTripAndLoss)
{
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(baseConfig(1, 8), baseConfig(1, 8), &error)) << error;
    ToneSource toneA(700, 8000), toneB(1100, 8000);
    // Keep the audio going in real time long enough for reports both ways.
    EXPECT_TRUE(waitFor(
        [&] {
            pair.tick(&toneA, &toneB, nullptr, nullptr);
            std::this_thread::sleep_for(9ms);
            return pair.a->stats().rttMs >= 0 && pair.b->stats().rttMs >= 0;
        },
        3000ms));
    // How short the round trip is belongs to the media timing benchmark.
    RtpStreamStats sa = pair.a->stats();
    EXPECT_EQ(sa.remoteCumulativeLost, 0);
    EXPECT_GT(sa.rtcpSent, 0u);
}

namespace {

// A bare RTP sender on its own socket: PCMU packets of a tone to one port of 127.0.0.1, as a
// forger or a new source behind the same address would send them.
class RawRtpSender {
public:
    RawRtpSender(double frequency, uint32_t ssrc) : m_tone(frequency, 8000), m_ssrc(ssrc)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof(local));
    }
    ~RawRtpSender() { close(m_fd); }

    void setSsrc(uint32_t ssrc) { m_ssrc = ssrc; }

    // One 20 ms packet; the sequence and timestamp run on whatever the source is.
    void send(int port)
    {
        int16_t pcm[160];
        m_tone.fill(pcm, 160);
        // Written out by hand, not by the code under test: V=2, no marker, PT 0.
        uint8_t packet[12 + 160] = {
            0x80, 0x00, static_cast<uint8_t>(m_seq >> 8), static_cast<uint8_t>(m_seq),
            static_cast<uint8_t>(m_timestamp >> 24), static_cast<uint8_t>(m_timestamp >> 16),
            static_cast<uint8_t>(m_timestamp >> 8), static_cast<uint8_t>(m_timestamp),
            static_cast<uint8_t>(m_ssrc >> 24), static_cast<uint8_t>(m_ssrc >> 16),
            static_cast<uint8_t>(m_ssrc >> 8), static_cast<uint8_t>(m_ssrc),
        };
        ++m_seq;
        m_timestamp += 160;
        for (int i = 0; i < 160; ++i)
            packet[12 + i] = linearToUlaw(pcm[i]);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(m_fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        ++m_sent;
    }
    uint64_t sent() const { return m_sent; }

private:
    int m_fd = -1;
    ToneSource m_tone;
    uint32_t m_ssrc;
    uint16_t m_seq = 1000;
    uint32_t m_timestamp = 90000;
    uint64_t m_sent = 0;
};

std::atomic<int> g_strangerLines{0};

void countStrangerLines(int, const char *, int, const char *text)
{
    if (std::strstr(text, "packets from strangers dropped"))
        ++g_strangerLines;
}

}  // namespace

TEST(StreamSources, AnInterleavedStrangerIsNotHeardButANewSourceTakesOverOnceTheOldIsQuiet)
{
    StreamPair pair;
    std::string error;
    ASSERT_TRUE(pair.open(baseConfig(2, 0), baseConfig(2, 0), &error)) << error;
    const int portB = pair.b->localPort();
    ToneSource toneA(700, 8000);
    RawRtpSender forger(1100, 0x5eed0000);
    setLogFunction(countStrangerLines);
    setLogLevel(kLogWarning);

    // After each of A's packets the forger sends one packet under a new SSRC, from another
    // port of A's address, as fast as A sends.
    std::vector<int16_t> atB;
    for (int i = 0; i < 80; ++i) {
        pair.tick(&toneA, nullptr, nullptr, i >= 20 ? &atB : nullptr);
        if (i % 2 == 1) {
            forger.setSsrc(0x5eed0000 + static_cast<uint32_t>(i));
            forger.send(portB);
            uint64_t expected = pair.a->stats().packetsSent + forger.sent();
            ASSERT_TRUE(waitFor([&] { return StreamPair::seen(pair.b->stats()) >= expected; }));
        }
    }
    RtpStreamStats sb = pair.b->stats();
    EXPECT_EQ(sb.remoteSsrc, pair.a->stats().ssrc);
    EXPECT_EQ(sb.strangers, forger.sent());
    EXPECT_EQ(sb.packetsReceived, pair.a->stats().packetsSent);
    EXPECT_EQ(sb.concealedMs, 0u);
    ASSERT_EQ(atB.size(), 60u * 80u);
    EXPECT_GT(toneShare(atB, 700, 8000), 0.9);
    EXPECT_LT(toneShare(atB, 1100, 8000), 0.05);
    // Logged once per interval, not per packet.
    EXPECT_TRUE(waitFor([] { return g_strangerLines.load() > 0; }));
    EXPECT_EQ(g_strangerLines.load(), 1);
    setLogLevel(0);
    setLogFunction(nullptr);

    // A falls silent (a transfer): the new source, sending in time, takes over and is heard.
    const uint32_t newSsrc = 0x0badcafe;
    forger.setSsrc(newSsrc);
    std::this_thread::sleep_for(100ms);
    std::vector<int16_t> afterChange;
    for (int i = 0; i < 30; ++i) {
        forger.send(portB);
        uint64_t expected = sb.packetsReceived + sb.strangers + static_cast<uint64_t>(i) + 1;
        ASSERT_TRUE(waitFor([&] { return StreamPair::seen(pair.b->stats()) >= expected; }));
        std::vector<int16_t> frame(80);
        for (int f = 0; f < 2; ++f)
            if (i >= 5 && pair.b->getFrame(frame.data()))
                afterChange.insert(afterChange.end(), frame.begin(), frame.end());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(pair.b->stats().remoteSsrc, newSsrc);
    ASSERT_GE(afterChange.size(), 20u * 160u);
    EXPECT_GT(toneShare(afterChange, 1100, 8000), 0.9);
}

// A call's stream started again (resume, re-offer) goes on as the same RTP source: its
// SSRC, the next sequence number, the timestamp advanced by the pause at the new codec's RTP
// clock (8 kHz for G.722 though it samples at 16 kHz). A stream without a source to continue
// is a source of its own.
TEST(StreamSources, AStreamStartedAgainContinuesItsSourceAcrossThePause)
{
    phone_test::RtpTap tap;
    ASSERT_GT(tap.port(), 0);
    auto sendPackets = [](RtpStream &s, int packets) {
        std::vector<int16_t> frame(static_cast<size_t>(s.samplesPerFrame()), 0);
        for (int i = 0; i < packets * 2; ++i)
            s.putFrame(frame.data());
    };
    RtpStreamConfig config = baseConfig(2, 0);
    config.telephoneEventPt = 0;
    config.remotePort = tap.port();
    std::string error;
    auto first = RtpStream::create(config, &error);
    ASSERT_TRUE(first && first->start(&error)) << error;
    sendPackets(*first, 3);
    first->stop();
    phone_test::RtpSeen last;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tap.next(&last, 2000ms)) << i;
    const RtpSourceState left = first->sourceState();
    EXPECT_EQ(left.ssrc, last.ssrc);
    EXPECT_EQ(left.nextSequence, static_cast<uint16_t>(last.sequence + 1));
    EXPECT_EQ(left.nextTimestamp, last.timestamp + 160);
    first.reset();

    const struct {
        const char *what;
        int codec;
        int pt;
        int clock;
    } cases[] = {{"same codec", 2, 0, 8000}, {"G.722 after G.711", 20, 9, 8000}, {"Opus after G.711", 15, 111, 48000}};
    for (const auto &c : cases) {
        // The pause is counted from before: whatever runs until the creation reads the clock
        // (a preempted thread on a loaded machine) is part of extra.
        const auto before = std::chrono::steady_clock::now();
        RtpSourceState paused = left;
        paused.stoppedAt = before - 2s;  // as if stopped two seconds ago
        RtpStreamConfig again = baseConfig(c.codec, c.pt);
        again.telephoneEventPt = 0;
        again.remotePort = tap.port();
        again.continueSource = paused;
        auto resumed = RtpStream::create(again, &error);
        const auto after = std::chrono::steady_clock::now();
        ASSERT_TRUE(resumed && resumed->start(&error)) << c.what << ": " << error;
        sendPackets(*resumed, 1);
        phone_test::RtpSeen seen;
        ASSERT_TRUE(tap.next(&seen, 2000ms)) << c.what;
        EXPECT_EQ(seen.ssrc, left.ssrc) << c.what;
        EXPECT_EQ(seen.sequence, left.nextSequence) << c.what;
        // Two seconds, plus however long the setting up and the creation took.
        const auto extra = std::chrono::duration_cast<std::chrono::microseconds>(after - before).count();
        const uint32_t advanced = seen.timestamp - left.nextTimestamp;
        EXPECT_GE(advanced, static_cast<uint32_t>(2 * c.clock)) << c.what;
        EXPECT_LE(advanced, static_cast<uint32_t>(2 * c.clock + (extra * c.clock) / 1000000 + 1)) << c.what;
        resumed->stop();
        tap.drain(&seen);
    }

    auto other = RtpStream::create(config, &error);
    ASSERT_TRUE(other && other->start(&error)) << error;
    sendPackets(*other, 1);
    phone_test::RtpSeen fresh;
    ASSERT_TRUE(tap.next(&fresh, 2000ms));
    EXPECT_NE(fresh.ssrc, left.ssrc);
}
