// Mirth on the bus: the real program with the broker and the configuration daemon; frames
// from the UI program (this test, as module 6) and from the SIP program (the frame tool).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <alsa/asoundlib.h>

#include <phone/parley.h>

#include "MirthTestSupport.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/ParleyFrames.h"
#include "testing/RunRoot.h"

using namespace phone_test;

namespace {

// The starting values that the tests count from: volumes of 5 and gains of 0. The trace levels are
// on because the tests follow Mirth by its log lines, and Account1 has RFC2833 so that a digit
// sent for account 1 can be told from one for account 0.
const char kTree[] = "config.Trace.Common Enable true\n"
                     "config.Trace.Common Mode Console\n"
                     "config.Trace.Mirth Error true\n"
                     "config.Trace.Mirth Warning true\n"
                     "config.Trace.Mirth Info true\n"
                     "config.Trace.Mirth Debug true\n"
                     "config.Trace.Mirth PJLevel 0\n"
                     "config.UserInterface.Audio.SpeakerVolume Ringtone 5\n"
                     "config.UserInterface.Audio.SpeakerVolume GroupListening 5\n"
                     "config.UserInterface.Audio.SpeakerVolume Handset 5\n"
                     "config.UserInterface.Audio.SpeakerVolume Handsfree 5\n"
                     "config.UserInterface.Audio.SpeakerVolume Headset 5\n"
                     "config.UserInterface.Audio.MicGain Handset 0\n"
                     "config.UserInterface.Audio.MicGain Handsfree 0\n"
                     "config.UserInterface.Audio.MicGain Headset 0\n"
                     "config.UserInterface.Audio.EchoCancellation Enable true\n"
                     "config.VoIP.Accounts.Account1.DTMF Method RFC2833\n";

// Runs Mirth as a separate process, so a test sees it only through frames, its log output, the
// chip file and the configuration tree. Everything it does is asynchronous to the test, which is
// why the checks wait with a time limit.
class MirthBusTest : public ::testing::Test {
protected:
    // The order matters: the broker carries the frames, the configuration daemon needs its tree
    // file before it starts, and Mirth comes after both. The test joins the bus last, as the phone
    // module. A failed assertion here skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_broker.start());
        mirth_test::ProcAudio proc;
        writeFile(treeFile(), kTree);
        ASSERT_TRUE(m_configd.start({buildPath("sim/configd/sim-configd"), treeFile()}, rootPath("/var/log/configd.out")));
        ASSERT_TRUE(m_mirth.start({buildPath("media/mirth")}, rootPath("/var/log/mirth.out"),
                                  {m_notify.env(), "ALSA_CONFIG_PATH=" + alsaConfig()}));
        // Waits for Mirth's own report that it is ready, for up to 8 seconds, so that no test
        // sends a command to a program still starting.
        ASSERT_EQ("READY=1", m_notify.receive(8000)) << m_mirth.output();
        ASSERT_EQ(0, InitLibParams(MODULE_PHONE, nullptr, 0, "/var/run/phone.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }
    void TearDown() override { ModulePeerStop(); }

    static std::string treeFile() { return rootPath("/etc/phone.conf"); }

    // A back-end with a sound device gets one that needs no hardware: silence in, a file out.
    static std::string alsaConfig()
    {
        // ALSA_CONFIG_PATH replaces the standard configuration, so the file first includes the
        // standard one and then overrides sysdefault, which the "!" does. The asym type splits the
        // directions: playback goes to speaker.raw and capture reads zeros, each over the null
        // device.
        std::string path = rootPath("/etc/asound.conf");
        writeFile(path, std::string("<") + snd_config_topdir() + "/alsa.conf>\n" +
                            "pcm.!sysdefault {\n  type asym\n"
                            "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" +
                            rootPath("/tmp/speaker.raw") +
                            "\" }\n"
                            "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"/dev/null\" "
                            "infile \"/dev/zero\" }\n}\n");
        return path;
    }

    // The first byte is the command and the rest its arguments; ints allow numbers and characters
    // to be mixed. A failed assertion ends this helper but not the calling test.
    static void send(std::initializer_list<int> bytes)
    {
        std::vector<uint8_t> payload;
        for (int b : bytes)
            payload.push_back(static_cast<uint8_t>(b));
        ASSERT_EQ(0, MsgSend(payload.data(), MODULE_MEDIA, static_cast<uint32_t>(payload.size())));
    }

    // Runs the frame tool with args; true when it exits with status 0.
    static bool frametool(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{buildPath("sim/frametool/frametool")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess tool;
        // A tool that does not start, exits with another status or takes longer than 10 seconds
        // gives false.
        return tool.start(argv, rootPath("/var/log/frametool.out")) && tool.exitCode(10000) == 0;
    }

    // The next frame from Mirth with command cmd, as its payload ("" after the time-out).
    static std::string nextFromMirth(uint8_t cmd, int timeoutMs)
    {
        // The check for an empty payload comes before its first byte is read.
        std::optional<BusFrame> f = nextParleyFrame(
            [cmd](const BusFrame &m) { return m.src == MODULE_MEDIA && !m.payload.empty() && m.payload[0] == cmd; },
            timeoutMs);
        // Built from the whole range, not from a C string, so the zero bytes inside the payload
        // survive and the comparison covers its full length.
        return f ? std::string(f->payload.begin(), f->payload.end()) : std::string();
    }

    // The expected volume report of 9 bytes: command 145, then the setting and the volume, each
    // with its low byte first in four bytes. Handset at 6 gives 145, 2 0 0 0, 6 0 0 0.
    static std::string volumeInfo(int setting, int volume)
    {
        std::string p(9, '\0');
        p[0] = static_cast<char>(145);
        p[1] = static_cast<char>(setting);
        p[5] = static_cast<char>(volume);
        return p;
    }

    bool treeHas(const std::string &line, int timeoutMs)
    {
        // The newline is part of the search, so a wanted value of 1 is not found in a line that
        // ends in 16.
        return waitFor([&] { return readFile(treeFile()).find(line + "\n") != std::string::npos; }, timeoutMs);
    }

    // The broker is declared first and therefore destroyed last, after the objects of the programs
    // that talk through it.
    BrokerProcess m_broker;
    ChildProcess m_configd;
    ChildProcess m_mirth;
    NotifySocket m_notify{rootPath("/tmp/notify.sock")};
};

TEST_F(MirthBusTest, CommandsOfBothSendersReachTheController)
{
    send({123, 2});
    // The mode must be in place before the other sender starts, since frames from two programs
    // have no fixed order and the mute line below is expected with "[Handset]".
    ASSERT_TRUE(m_mirth.waitOutput("Set audio mode: Not initialized --> Handset", 3000)) << m_mirth.output();
    EXPECT_TRUE(waitFor(
        [] { return readFile(rootPath("/proc/audio")).find("21 5 1\n21 1 1\n") != std::string::npos; }, 3000))
        << readFile(rootPath("/proc/audio"));

    // Each "--to" opens another frame. The digit 53 is the character '5', and its account 0 has no
    // method in the tree, hence "Local method" below.
    ASSERT_TRUE(frametool({"--as", "voip",
                           "--to", "media", "--cmd", "127", "--str", "123",
                           "--to", "media", "--cmd", "128", "--fixed", "14:123",
                           "--to", "media", "--cmd", "130", "--u8", "2", "--u8", "0",
                           "--to", "media", "--cmd", "131", "--u8", "53", "--u8", "0",
                           "--to", "media", "--cmd", "132", "--u8", "0",
                           "--to", "media", "--cmd", "150", "--u8", "0", "--u32", "7", "--u32", "9", "--zero", "6"}));
    // The call id travels as text in a field of 14 bytes: "42" and 12 zeros, with the command
    // making the msg_len of 15 expected below.
    send({127, '4', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    send({130, 0, '.', '.', '/', 'x', 0});
    // The account follows the digit as a four-byte number, low byte first; account 1 has RFC2833
    // in the tree.
    send({131, '#', 1, 0, 0, 0});
    send({126, 1});
    send({153, 1});
    // No database rows in this run root: the starts find no stream parameters.
    const char *lines[] = {
        "startRTP: Request RTP params failed",
        "RTP stop failed for 123",
        "Play tone: Busy",
        "Play DTMF: DTMF5 with Local method",
        "Get message 'eStopTone' from queue, 'VOIP module' --> 'Media module' msg_len: 2",
        "Unable to start conference for calls: 7 <-> 9",
        "Get message 'eStartRTP' from queue, 'Phone module' --> 'Media module' msg_len: 15",
        "Ring-tone name refused",
        "Play DTMF: Hash with RFC 2833 method",
        "[Handset] Set microphone mute: On",
        "Echo canceller off: 1",
    };
    // Each line is awaited by itself, so the test does not depend on how the frames of the two
    // senders interleave.
    for (const char *line : lines)
        EXPECT_TRUE(m_mirth.waitOutput(line, 3000)) << line << "\n" << m_mirth.output();
    // Two starts were sent, one for call 123 and one for call 42, and each must fail on its own.
    EXPECT_EQ(2u, countOf(m_mirth.output(), "startRTP: Request RTP params failed")) << m_mirth.output();
    EXPECT_EQ(std::string::npos, m_mirth.output().find("ignored"));
    EXPECT_EQ(std::string::npos, m_mirth.output().find("Unknown message id"));

    m_mirth.signal(SIGTERM);
    int status = m_mirth.wait(3000);
    // True only for a normal exit: a process ended by SIGTERM itself would fail here, so Mirth has
    // to handle the signal.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, m_mirth.output().find("[Mirth] Exit by signal"));
}

// The save waits on the restartable timer (its steps: timer_test; its real delay:
// bench/media/timer_bench): the second step restarts it, so only the last value is saved.
TEST_F(MirthBusTest, VolumeStepsAreReportedAtOnceAndOnlyTheLastIsSavedLater)
{
    send({123, 2});
    send({124, 0});
    // Waiting for the report of the first step proves that it was handled before the second is
    // sent: 5 becomes 6, then 7.
    EXPECT_EQ(volumeInfo(2, 6), nextFromMirth(145, 3000));
    send({124, 0});
    EXPECT_EQ(volumeInfo(2, 7), nextFromMirth(145, 3000));

    ASSERT_TRUE(treeHas("config.UserInterface.Audio.SpeakerVolume Handset 7", 10000)) << m_configd.output();
    // The search text leaves out the value, so a save of the intermediate 6 would also be counted
    // and make it 2.
    EXPECT_EQ(1u, countOf(m_configd.output(), "set config.UserInterface.Audio.SpeakerVolume Handset"))
        << m_configd.output();
}

TEST_F(MirthBusTest, GainStepsAndModeSwitchesSaveAtOnce)
{
    send({123, 4});
    send({125, 1});
    // The wait of 1.5 seconds is much shorter than the 10 allowed for a delayed volume save, as a
    // gain is saved without the timer.
    ASSERT_TRUE(treeHas("config.UserInterface.Audio.MicGain Headset -1", 1500)) << m_configd.output();

    // A mode switch writes the pending volume save without waiting for the timer.
    send({124, 1});
    EXPECT_EQ(volumeInfo(4, 4), nextFromMirth(145, 3000));
    send({123, 3});
    EXPECT_TRUE(treeHas("config.UserInterface.Audio.SpeakerVolume Headset 4", 1200)) << m_configd.output();
}

}  // namespace
