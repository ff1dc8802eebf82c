// The media engine killed while it streams and started again, many times over: each new
// engine answers the stream start of a new call, whether the request meets it while it is
// still starting or once it is ready.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "MirthPhone.h"
#include "PJMediaTestSupport.h"
#include "testing/BusClient.h"
#include "testing/Ports.h"

using calls_test::CallRows;
using calls_test::MirthPhone;
using phone_test::BusClient;
using phone_test::freeUdpPortPair;

namespace {

const char kTree[] = "config.Trace.Common Enable true\n"
                     "config.Trace.Common Mode Console\n"
                     "config.Trace.Mirth Error true\n"
                     "config.Trace.Mirth Warning true\n"
                     "config.Trace.Mirth Info true\n"
                     "config.Trace.Mirth PJLevel 0\n"
                     "config.UserInterface.Audio.SpeakerVolume Handsfree 5\n";

// Two calls of this engine on ports of their own that stream to each other (RTP flows both
// ways); second 0 adds only the first.
void addLoopedCalls(const MirthPhone &phone, int first, int second = 0)
{
    const int portA = freeUdpPortPair();
    const int portB = freeUdpPortPair();
    ASSERT_GT(portA, 0);
    ASSERT_GT(portB, 0);
    CallRows a;
    a.id = first;
    a.localPort = portA;
    a.remotePort = portB;
    ASSERT_EQ("", phone.addCall(a));
    if (second == 0)
        return;
    CallRows b = a;
    b.id = second;
    b.localPort = portB;
    b.remotePort = portA;
    ASSERT_EQ("", phone.addCall(b));
}

std::string startPhone(MirthPhone &phone)
{
    return phone.start(kTree, pjmedia_test::sineBytes(1000, pjmedia_test::kRate, 30 * pjmedia_test::kRate, 6000));
}

TEST(MirthRestartTest, EveryStreamStartAfterAKillIsAnswered)
{
    MirthPhone phone;
    const std::string why = startPhone(phone);
    ASSERT_EQ("", why) << why;

    const int rounds = 24;
    int call = 1;
    for (int round = 0; round < rounds; ++round) {
        // Both stream slots busy with calls that send to each other.
        const int first = call++;
        const int second = call++;
        addLoopedCalls(phone, first, second);
        ASSERT_TRUE(phone.startRtp(static_cast<uint32_t>(first)));
        ASSERT_TRUE(phone.startRtp(static_cast<uint32_t>(second)));
        ASSERT_TRUE(phone.waitRtpStatus(static_cast<uint32_t>(first), 1, 8000)) << "round " << round << "\n"
                                                                               << phone.log();
        ASSERT_TRUE(phone.waitRtpStatus(static_cast<uint32_t>(second), 1, 8000)) << "round " << round;

        ASSERT_TRUE(phone.killProgram("mirth", SIGKILL));
        const size_t starts = static_cast<size_t>(round) + 2;
        // Every other round the request meets an engine that is still fetching its settings.
        const bool whileStarting = round % 2 == 0;
        ASSERT_EQ("", phone.startProgram("mirth", {"media/mirth"}, !whileStarting)) << "round " << round;
        if (whileStarting) {
            ASSERT_TRUE(phone.waitLog("Mirth starting...", 15000, starts)) << "round " << round << "\n"
                                                                            << phone.log();
        }

        const int fresh = call++;
        addLoopedCalls(phone, fresh);
        ASSERT_TRUE(phone.startRtp(static_cast<uint32_t>(fresh)));
        ASSERT_TRUE(phone.waitRtpStatus(static_cast<uint32_t>(fresh), 1, 8000))
            << "round " << round << (whileStarting ? " (while starting)" : " (ready)") << "\n"
            << phone.uiFrames() << "\n" << phone.log();
        ASSERT_TRUE(phone.stopRtp(static_cast<uint32_t>(fresh)));
        ASSERT_TRUE(phone.waitRtpStatus(static_cast<uint32_t>(fresh), 0, 8000)) << "round " << round;
    }
}

// A start that meets the engine before it has its settings and its back-end waits for them:
// it is answered once, with the stream running.
TEST(MirthRestartTest, StreamStartWhileTheEngineAwaitsItsFirstSettingsRunsOnceItHasThem)
{
    MirthPhone phone;
    const std::string why = startPhone(phone);
    ASSERT_EQ("", why) << why;

    // The test stands in for the configuration daemon and leaves the engine's request open.
    ASSERT_TRUE(phone.killProgram("configd", SIGTERM));
    BusClient config(MODULE_CONFIG);
    ASSERT_TRUE(config.connect(phone.brokerSocket(MODULE_CONFIG)));
    ASSERT_TRUE(phone.killProgram("mirth", SIGKILL));
    ASSERT_EQ("", phone.startProgram("mirth", {"media/mirth"}));
    std::vector<uint8_t> request;
    ASSERT_TRUE(config.recv(request, 15000)) << phone.log();
    ASSERT_EQ(MODULE_MEDIA, request[2]) << "the engine is served and waits for its trace settings";

    const uint32_t call = 5;
    addLoopedCalls(phone, static_cast<int>(call));
    ASSERT_TRUE(phone.startRtp(call));
    ASSERT_TRUE(phone.waitLog("Get message 'eStartRTP'", 15000)) << phone.log();

    // The daemon back: the engine asks again, gets its settings, and starts the stream.
    config.close();
    ASSERT_EQ("", phone.startProgram("configd", {"sim/configd/sim-configd", phone.path("/etc/phone.conf")}));
    ASSERT_TRUE(phone.waitRtpStatus(call, 1, 20000)) << phone.uiFrames() << "\n" << phone.log();
    EXPECT_EQ(std::string::npos, phone.uiFrames().find(calls_test::rtpStatusLine(call, 0)))
        << "the start was answered before the engine could run it\n"
        << phone.uiFrames();
}

// The phone's end of a call with the peer's tone, heard through the codec chip's stand-ins.
class ChipPhone : public MirthPhone {
public:
    std::vector<int16_t> listen(int ms) const { return pjmedia_test::listenNext(*this, ms); }
};

// The stand-ins of the codec chip killed mid-call (the speaker's reader, the microphone's
// writer) and started again, as the service manager does: the engine runs on, the same engine,
// and the call is heard both ways again.
TEST(MirthRestartTest, SoundStandInsKilledMidCallAndTheCallIsHeardAgain)
{
    const double kPeerTone = 2200, kMic = 1000, kHeard = 1000;
    ChipPhone phone;
    phone.useChip();
    // The media layer's lines too: the device's failure and its reopening.
    std::string tree = kTree;
    tree.replace(tree.find("PJLevel 0"), 9, "PJLevel 3");
    const std::string why =
        phone.start(tree, pjmedia_test::sineBytes(kMic, pjmedia_test::kRate, 30 * pjmedia_test::kRate, 6000));
    ASSERT_EQ("", why) << why;
    const pid_t engine = phone.mirthPid();

    const int port = freeUdpPortPair();
    ASSERT_GT(port, 0);
    pjmedia_test::Peer peer;
    std::string error;
    ASSERT_TRUE(peer.start(pjmedia_test::peerConfig(port), kPeerTone, &error)) << error;
    ASSERT_EQ("", phone.startCallWith(3, port, peer.stream->localPort()));
    EXPECT_GT(pjmedia_test::strongest(phone, kPeerTone, kHeard), kHeard) << "the peer at the speaker";
    EXPECT_GT(pjmedia_test::strongest(peer.recorder, kMic, kHeard), kHeard) << "the microphone at the peer";

    ASSERT_TRUE(phone.killProgram("speaker", SIGKILL));
    ASSERT_TRUE(phone.waitLog("playback failed", 10000)) << phone.log();
    // Meanwhile the engine serves its calls.
    ASSERT_TRUE(phone.stopRtp(3));
    ASSERT_TRUE(phone.waitRtpStatus(3, 0, 8000)) << phone.log();
    ASSERT_TRUE(phone.startRtp(3));
    ASSERT_TRUE(phone.waitRtpStatus(3, 1, 8000, 2)) << phone.log();
    ASSERT_EQ("", phone.startChip("speaker"));
    ASSERT_TRUE(phone.waitLog("opened again after a failure", 10000)) << phone.log();
    EXPECT_GT(pjmedia_test::strongest(phone, kPeerTone, kHeard), kHeard) << "the peer at the speaker again";

    ASSERT_TRUE(phone.killProgram("microphone", SIGKILL));
    ASSERT_EQ("", phone.startChip("microphone"));
    EXPECT_GT(pjmedia_test::strongest(peer.recorder, kMic, kHeard), kHeard) << "the microphone at the peer again";

    EXPECT_EQ(engine, phone.mirthPid());
    EXPECT_EQ(1u, phone_test::countOf(phone.log(), "Mirth starting...")) << "the same engine all along";
    EXPECT_EQ(1u, phone_test::countOf(phone.log(), "playback failed")) << "logged once, not per frame";
    ASSERT_TRUE(phone.stopRtp(3));
    ASSERT_TRUE(phone.waitRtpStatus(3, 0, 8000));
}

}  // namespace
