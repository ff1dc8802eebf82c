// A call's voice end to end: two media engines, each in its own run root with its broker,
// configuration daemon, databases and a sound device made of files, stream to each other on
// loopback. The frame tool plays the SIP program (module 5) and the UI program (module 6);
// what each phone's microphone file holds is looked for in the other's speaker file.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "MirthTestSupport.h"
#include "PJMediaTestSupport.h"
#include "MirthPhone.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/ProcessStats.h"
#include "testing/RunRoot.h"

using namespace phone_test;
using calls_test::rtpStatusLine;
using pjmedia_test::kRate;
using pjmedia_test::sineBytes;
using pjmedia_test::fallsSilent;
using pjmedia_test::kNever;
using pjmedia_test::sleepMs;
using pjmedia_test::strongest;
using pjmedia_test::toneAmplitude;

namespace {

const double kMicA = 1000;
const double kMicB = 1600;
const double kPeerTone = 2200;
const double kDialTone = 425;
const double kRingFile = 800;
const double kMicAmplitude = 6000;
const int kRtcpRxTimeoutS = 4;

// Heard: well above what leaks between frequencies and codecs.
const double kHeard = 1000;
const double kSilent = 250;

// Account 1 sends digits in band and watches RTCP; account 2 sends RFC 2833 events.
std::string configTree()
{
    std::string tree = "config.Trace.Common Enable true\n"
                       "config.Trace.Common Mode Console\n"
                       "config.Trace.Mirth Error true\n"
                       "config.Trace.Mirth Warning true\n"
                       "config.Trace.Mirth Info true\n"
                       "config.Trace.Mirth Debug true\n"
                       "config.Trace.Mirth PJLevel 0\n"
                       "config.UserInterface.Audio.SpeakerVolume Ringtone 5\n"
                       "config.UserInterface.Audio.SpeakerVolume Handsfree 5\n"
                       "config.UserInterface.Audio.MicGain Handsfree 0\n"
                       "config.UserInterface.Audio.EchoCancellation Enable false\n"
                       "config.VoIP.Accounts.Account1.DTMF Method Inband\n"
                       "config.VoIP.Accounts.Account2.DTMF Method RFC2833\n";
    for (const char *account : {"Account1", "Account2"}) {
        const std::string node = std::string("config.VoIP.Accounts.") + account + ".RTP.RTCP ";
        tree += node + "Enable true\n" + node + "TxInterval 1\n" + node + "EnableDropCall true\n" + node +
                "RxTimeout " + std::to_string(kRtcpRxTimeoutS) + "\n" + node + "XR false\n";
    }
    return tree;
}

// The largest amplitude of freq over 40 ms windows: finds a short digit in a long recording.
double peakAmplitude(const std::vector<int16_t> &x, double freq)
{
    const size_t window = kRate / 25;
    double peak = 0;
    for (size_t at = 0; at + window <= x.size(); at += window / 2)
        peak = std::max(peak, toneAmplitude(x.data() + at, window, freq));
    return peak;
}

// One phone with the microphone of micHz (0: silent), and what its speaker got lately.
class Phone : public calls_test::MirthPhone {
public:
    std::string start(double micHz)
    {
        return MirthPhone::start(configTree(), sineBytes(micHz > 0 ? micHz : 1000, kRate, 60 * kRate,
                                                         micHz > 0 ? kMicAmplitude : 0));
    }

    // The speaker's position, for since().
    size_t mark() const { return speakerSamples(); }
    std::vector<int16_t> since(size_t mark) const
    {
        std::vector<int16_t> all = speaker();
        return mark < all.size() ? std::vector<int16_t>(all.begin() + static_cast<long>(mark), all.end())
                                 : std::vector<int16_t>();
    }

    // What the speaker got during the next ms milliseconds, without the edges.
    std::vector<int16_t> listen(int ms) const { return pjmedia_test::listenNext(*this, ms); }
    // What the speaker plays next, ms of it however long that takes.
    std::vector<int16_t> record(int ms) const { return pjmedia_test::recordNext(*this, ms); }
};

// Phone A's call 7 and phone B's call 17 are the two ends of one call.
const uint32_t kCallA = 7;
const uint32_t kCallB = 17;

class CallsVoiceTest : public ::testing::Test {
protected:
    // Starts both phones with their microphones and the call between them.
    void startCall(double micA, double micB)
    {
        std::string why = m_a.start(micA);
        ASSERT_EQ("", why) << "phone A: " << why;
        why = m_b.start(micB);
        ASSERT_EQ("", why) << "phone B: " << why;

        const int portA = freeUdpPortPair();
        const int portB = freeUdpPortPair();
        ASSERT_GT(portA, 0);
        ASSERT_GT(portB, 0);
        ASSERT_NE(portA, portB);
        calls_test::CallRows a;
        a.id = static_cast<int>(kCallA);
        a.localPort = portA;
        a.remotePort = portB;
        ASSERT_EQ("", m_a.addCall(a));
        calls_test::CallRows b = a;
        b.id = static_cast<int>(kCallB);
        b.localPort = portB;
        b.remotePort = portA;
        ASSERT_EQ("", m_b.addCall(b));
        m_portA = portA;

        // B's end runs before A's starts: A's RTCP receive clock starts with its stream, and a
        // slow start of B (an emulated or loaded machine) must not spend A's time-out.
        ASSERT_TRUE(m_b.startRtp(kCallB));
        ASSERT_TRUE(m_b.waitRtpStatus(kCallB, 1, 8000)) << m_b.uiFrames() << m_b.log();
        ASSERT_TRUE(m_a.startRtp(kCallA));
        ASSERT_TRUE(m_a.waitRtpStatus(kCallA, 1, 8000)) << m_a.uiFrames() << m_a.log();
    }

    Phone m_a;
    Phone m_b;
    int m_portA = 0;
};

TEST_F(CallsVoiceTest, VoiceCrossesBothWaysAndRtcpSilenceDropsTheCall)
{
    startCall(kMicA, kMicB);
    // Heard once the jitter buffers filled.
    EXPECT_GT(strongest(m_b, kMicA, kHeard), kHeard) << "A's microphone at B";
    EXPECT_GT(strongest(m_a, kMicB, kHeard), kHeard) << "B's microphone at A";
    EXPECT_LT(strongest(m_b, kMicB, kNever, 2), kSilent) << "B does not hear itself";

    // A start that cannot bind its port is reported as not running.
    int busy = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const int busyPort = freeUdpPortPair();
    addr.sin_port = htons(static_cast<uint16_t>(busyPort));
    ASSERT_EQ(0, bind(busy, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    calls_test::CallRows blocked;
    blocked.id = 9;
    blocked.localPort = busyPort;
    blocked.remotePort = m_portA;
    ASSERT_EQ("", m_b.addCall(blocked));
    ASSERT_TRUE(m_b.startRtp(9));
    EXPECT_TRUE(m_b.waitRtpStatus(9, 0, 8000)) << m_b.uiFrames() << m_b.log();
    EXPECT_FALSE(m_b.uiFrames().find(rtpStatusLine(9, 1)) != std::string::npos);
    close(busy);

    // B stops sending: A's stream misses its RTCP and asks the SIP program to drop the call.
    EXPECT_EQ(std::string::npos, m_a.log().find("Send RTCP drop call")) << m_a.log();
    ChildProcess listener;
    ASSERT_TRUE(m_a.startVoipListener(listener, "134", 20000)) << listener.output();
    ASSERT_TRUE(m_b.stopRtp(kCallB));
    EXPECT_TRUE(m_b.waitRtpStatus(kCallB, 0, 8000)) << m_b.uiFrames();
    const int status = listener.wait(25000);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listener.output() << m_a.log();
    EXPECT_NE(std::string::npos, listener.output().find("cmd=134 hex=860700000000000000")) << listener.output();
    // The drop follows the engine's own time-out step (its timing: bench/media/rtcp_timeout_bench).
    const std::string logA = m_a.log();
    const size_t expired = logA.find("RTCP receive timeout has expired. Connection (call id 7)");
    ASSERT_NE(std::string::npos, expired) << logA;
    EXPECT_LT(expired, logA.find("Send RTCP drop call, call_id 7")) << logA;

    // The SIP program ends the call: the stream stops and says so.
    ASSERT_TRUE(m_a.stopRtp(kCallA));
    EXPECT_TRUE(m_a.waitRtpStatus(kCallA, 0, 8000)) << m_a.uiFrames();
    EXPECT_EQ(1u, countOf(m_a.log(), "Send RTCP drop call")) << m_a.log();
}

TEST_F(CallsVoiceTest, TonesAndRingToneReachTheSpeaker)
{
    ASSERT_EQ("", m_a.start(0));
    pjmedia_test::writeWav(m_a.path("/usr/sound/ringtones/ring.wav"), kRate,
                           sineBytes(kRingFile, kRate, kRate, kMicAmplitude));
    const std::string state = m_a.path("/tmp/.sound_playback_state");
    EXPECT_EQ(std::string("stopped\0\n", 9), readFile(state));

    // The listening starts once the device has played ten frames since the command: the idle
    // device restarts first, and a tone replaced at once may still fill a frame or two.
    auto played = [&](size_t from) {
        return waitFor([&] { return m_a.speakerSamples() >= from + 10 * pjmedia_test::kFrame; }, 5000);
    };

    // Dial: continuous.
    size_t from = m_a.speakerSamples();
    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "130", "--u8", "1", "--u8", "0"}));
    ASSERT_TRUE(m_a.waitLog("Play tone: Dial", 5000));
    ASSERT_TRUE(played(from));
    std::vector<int16_t> heard = m_a.listen(1000);
    ASSERT_FALSE(heard.empty());
    const size_t half = heard.size() / 2;
    EXPECT_GT(toneAmplitude(heard.data(), half, kDialTone), kHeard);
    EXPECT_GT(toneAmplitude(heard.data() + half, heard.size() - half, kDialTone), kHeard);

    // Busy: 400 ms on, 400 ms off, so some 100 ms windows are silent and some are not.
    from = m_a.speakerSamples();
    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "130", "--u8", "2", "--u8", "0"}));
    ASSERT_TRUE(m_a.waitLog("Play tone: Busy", 5000));
    ASSERT_TRUE(played(from));
    heard = m_a.record(1600);  // whole cadences, however slowly the device plays them
    const size_t window = kRate / 10;
    int loud = 0, quiet = 0;
    for (size_t at = 0; at + window <= heard.size(); at += window) {
        const double level = toneAmplitude(heard.data() + at, window, kDialTone);
        loud += level > kHeard;
        quiet += level < kSilent;
    }
    EXPECT_GE(loud, 4) << "busy tone on";
    EXPECT_GE(quiet, 4) << "busy tone off";

    // Ring tone: a file of the ring-tone directory, named in the playback state.
    from = m_a.speakerSamples();
    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "130", "--u8", "0", "--str", "ring.wav"}));
    ASSERT_TRUE(m_a.waitLog("Play sound: /usr/sound/ringtones/ring.wav", 5000)) << m_a.log();
    EXPECT_EQ(std::string("playing ring.wav\0\n", 18), readFile(state));
    ASSERT_TRUE(played(from));
    heard = m_a.listen(1000);
    EXPECT_GT(toneAmplitude(heard, kRingFile), kHeard);
    EXPECT_LT(toneAmplitude(heard, kDialTone), kSilent) << "the busy tone was replaced";

    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "132", "--u8", "0"}));
    // The file is rewritten just after the log line.
    EXPECT_TRUE(waitFor([&] { return readFile(state) == std::string("stopped\0\n", 9); }, 5000)) << readFile(state);
    EXPECT_TRUE(fallsSilent(m_a, kRingFile, kSilent));
}

// An idle engine keeps its device stopped and hardly wakes up; a tone or a digit started after
// that is in the speaker file from the first frame after the device's restart (which writes
// two frames of silence ahead).
TEST_F(CallsVoiceTest, IdleEngineSleepsAndATonePlaysFromTheFirstFrameAfterWaking)
{
    ASSERT_EQ("", m_a.start(0));
    const struct {
        const char *name;
        std::vector<std::string> command;
        double frequency;
    } cases[] = {
        {"Dial tone", {"--cmd", "130", "--u8", "1", "--u8", "0"}, kDialTone},
        {"digit 5 heard locally", {"--cmd", "131", "--u8", "53", "--u8", "0"}, 770},
    };
    for (const auto &c : cases) {
        // Asleep: the speaker file stops growing.
        size_t before = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                before = m_a.speakerSamples();
                sleepMs(100);
                return m_a.speakerSamples() == before;
            },
            5000))
            << c.name;
        const ProcessSample idleFrom = sampleProcess(m_a.mirthPid());
        const long long from = nowMs();
        sleepMs(1000);
        const ProcessCost idle = costBetween(idleFrom, sampleProcess(m_a.mirthPid()), (nowMs() - from) / 1000.0);
        EXPECT_EQ(m_a.speakerSamples(), before) << c.name << ": the device played while idle";
        EXPECT_LE(idle.threads, 4) << c.name;  // how often it wakes: bench/media/call_cost

        ASSERT_TRUE(m_a.sendAsVoip(c.command)) << c.name;
        ASSERT_TRUE(waitFor([&] { return m_a.speakerSamples() >= before + 10 * pjmedia_test::kFrame; }, 5000))
            << c.name;
        const std::vector<int16_t> woke = m_a.since(before);
        const int16_t *third = woke.data() + 2 * pjmedia_test::kFrame;
        EXPECT_GT(toneAmplitude(third, pjmedia_test::kFrame, c.frequency), kHeard) << c.name;
        ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "132", "--u8", "0"}));
    }
}

TEST_F(CallsVoiceTest, DigitsReachThePeerInBandAndAsEvents)
{
    startCall(0, 0);
    // '5' (770 + 1336 Hz) in band with account 1, '9' (852 + 1477 Hz) as an event with account 2.
    const struct {
        char digit;
        int account;
        double low, high;
        const char *method;
    } cases[] = {
        {'5', 1, 770, 1336, "Play DTMF: DTMF5 with Inband method"},
        {'9', 2, 852, 1477, "Play DTMF: DTMF9 with RFC 2833 method"},
    };
    for (const auto &c : cases) {
        const size_t markA = m_a.mark();
        const size_t markB = m_b.mark();
        ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "131", "--u8", std::to_string(c.digit), "--i32",
                                    std::to_string(c.account)}));
        ASSERT_TRUE(m_a.waitLog(c.method, 3000)) << m_a.log();
        // At the far end once past its jitter buffer.
        waitFor([&] {
            const std::vector<int16_t> a = m_a.since(markA), b = m_b.since(markB);
            return peakAmplitude(a, c.low) > kHeard && peakAmplitude(a, c.high) > kHeard &&
                   peakAmplitude(b, c.low) > kHeard && peakAmplitude(b, c.high) > kHeard;
        }, 5000, 100);
        const std::vector<int16_t> atA = m_a.since(markA);
        const std::vector<int16_t> atB = m_b.since(markB);
        EXPECT_GT(peakAmplitude(atA, c.low), kHeard) << c.method << ": heard locally";
        EXPECT_GT(peakAmplitude(atA, c.high), kHeard) << c.method << ": heard locally";
        EXPECT_GT(peakAmplitude(atB, c.low), kHeard) << c.method << ": at the far end";
        EXPECT_GT(peakAmplitude(atB, c.high), kHeard) << c.method << ": at the far end";
        ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "132", "--u8", "0"}));
        ASSERT_TRUE(m_a.waitLog("Stop DTMF", 3000, static_cast<size_t>(&c - cases + 1)));
    }
}

TEST_F(CallsVoiceTest, ConferenceJoinsAndSplitsTwoCalls)
{
    startCall(kMicA, kMicB);

    // A's second call goes to a third party made of the media layer alone.
    const int portA2 = freeUdpPortPair();
    ASSERT_GT(portA2, 0);
    pjmedia_test::Peer peer;
    std::string error;
    ASSERT_TRUE(peer.start(pjmedia_test::peerConfig(portA2), kPeerTone, &error)) << error;
    ASSERT_EQ("", m_a.startCallWith(8, portA2, peer.stream->localPort()));

    // Each sound is heard within a few windows (streams restart, jitter buffers fill). What
    // must not be heard: never, before the join; gone within a few windows after the split,
    // since what was in flight may still play.
    enum class State { before, joined, split };
    auto hear = [&](const char *when, State state) {
        EXPECT_GT(strongest(peer.recorder, kMicA, kHeard), kHeard) << when << ": A's microphone at the third party";
        EXPECT_GT(strongest(m_b, kMicA, kHeard), kHeard) << when << ": A's microphone at B";
        if (state == State::joined) {
            EXPECT_GT(strongest(peer.recorder, kMicB, kHeard), kHeard) << when << ": B at the third party";
            EXPECT_GT(strongest(m_b, kPeerTone, kHeard), kHeard) << when << ": the third party at B";
        } else if (state == State::before) {
            EXPECT_LT(strongest(peer.recorder, kMicB, kNever, 2), kSilent) << when << ": B at the third party";
            EXPECT_LT(strongest(m_b, kPeerTone, kNever, 2), kSilent) << when << ": the third party at B";
        } else {
            EXPECT_TRUE(fallsSilent(peer.recorder, kMicB, kSilent)) << when << ": B at the third party";
            EXPECT_TRUE(fallsSilent(m_b, kPeerTone, kSilent)) << when << ": the third party at B";
        }
    };
    hear("before", State::before);

    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "150", "--u8", "0", "--u32", "7", "--u32", "8", "--zero", "6"}));
    ASSERT_TRUE(m_a.waitLog("Start conference for call_id 7 and call_id 8", 5000));
    hear("joined", State::joined);

    ASSERT_TRUE(m_a.sendAsVoip({"--cmd", "150", "--u8", "1", "--u32", "7", "--u32", "8", "--zero", "6"}));
    ASSERT_TRUE(m_a.waitLog("Stop conference for call_id 7 and call_id 8", 5000));
    hear("split", State::split);

    // The conference changed no call's stream for the UI program.
    EXPECT_EQ(1u, countOf(m_a.uiFrames(), rtpStatusLine(kCallA, 1)));
    EXPECT_EQ(0u, countOf(m_a.uiFrames(), rtpStatusLine(kCallA, 0)));
}

}  // namespace
