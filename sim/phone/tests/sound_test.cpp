// "Try it" heard through the codec chip: in a call with the peer, the mute key silences the
// phone at the peer until it is pressed again, and the volume keys scale what the phone's
// speaker records. The same run (the UI on the default display, offscreen) shows run-phone.sh
// as the service manager: the UI program killed in a call or idle comes back with the call's
// sound and its keys, the peer phone's own run killed is swept before it starts again, and
// Ctrl-C (SIGINT to the run's process group, as a terminal sends it) leaves no process behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>
#include <utility>
#include <string>
#include <vector>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"
#include "testing/Tone.h"
#include "run_steps.h"

using namespace phone_test;
using namespace run_steps;

namespace {

const int kRate = PhoneRun::kRate;
const double kPhoneTone = PhoneRun::kPhoneTone;
const double kPeerTone = PhoneRun::kPeerTone;
const double kHeard = PhoneRun::kHeard;
// A silent path gives a few units at most.
const double kSilent = 20;
// Half a second of the recording: about 25 frames.
const double kWindow = 0.5;

TEST(TryItSound, MuteIsHeardAtThePeerTheVolumeKeysScaleTheSpeakerAndKilledUiAndPeerRunsComeBack)
{
    PhoneRun run("try-it-sound");
    ASSERT_EQ("", run.startAndRegister({"PHONE_UI=offscreen"}));
    const std::string phoneSpeaker = run.root().path("/alsa/speaker.raw");
    const std::string peerSpeaker = run.root().path("/peer/alsa/speaker.raw");
    const std::string chip = run.root().path("/proc/audio");
    const auto peerHears = [&] { return run.peerHearsPhone(); };
    // Silence holds in nearly every frame of the window, not only in most of them.
    const auto peerStillHears = [&] {
        return playingToneAmplitude(lastRawSamples(peerSpeaker, static_cast<size_t>(kWindow * kRate)), kPhoneTone,
                                    kRate);
    };

    PhoneRun::ToolResult r = run.phone({"dial", "1002"});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(waitFor([&] { return run.statusShows("outgoing 1002, talking", "incoming 1001 (Line 1), talking"); },
                        60000, 200))
        << run.phone({"status"}).out << run.logs();
    ASSERT_TRUE(waitFor([&] { return peerHears() > kHeard; }, 20000, 100))
        << "the phone's tone does not reach the peer's speaker";

    // Mute: the chip's microphone paths go off and the peer hears nothing of the phone.
    const size_t before = readFile(chip).size();
    r = run.phone({"key", "mute"});
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_TRUE(waitFor([&] { return peerStillHears() < kSilent; }, 20000, 100))
        << "muted, the peer still hears " << peerStillHears() << "\nchip since the key:\n"
        << readFile(chip).substr(before);
    // The mute holds: a whole window later it is still silent.
    const size_t mutedAt = rawSampleCount(peerSpeaker);
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(peerSpeaker) >= mutedAt + kWindow * kRate; }, 20000, 50));
    EXPECT_LT(peerStillHears(), kSilent);

    // Unmute: the tone is back.
    r = run.phone({"key", "mute"});
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_TRUE(waitFor([&] { return peerHears() > kHeard; }, 20000, 100))
        << "unmuted, the peer hears " << peerHears() << "\nchip:\n"
        << readFile(chip);

    // Volume: the handsfree call plays at the stored step 5; four steps down it is 1, 6 dB
    // (half) quieter in the recording. The peer's tone is steady where it plays: two seconds
    // of the recording before and after show that drop, within a quarter of it.
    const size_t twoSeconds = 2 * kRate;
    const auto phoneHears = [&] { return run.phoneHearsPeer(); };
    ASSERT_TRUE(waitFor([&] { return phoneHears() > kHeard; }, 20000, 100))
        << "the peer's tone does not reach the phone's speaker";
    const size_t loudAt = rawSampleCount(phoneSpeaker);
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(phoneSpeaker) >= loudAt + twoSeconds; }, 20000, 50));
    const double loud = playingToneAmplitude(lastRawSamples(phoneSpeaker, twoSeconds), kPeerTone, kRate);
    // The first press shows the volume pop-up, each one while it is up takes a step, and no
    // step goes below 1 in a call: more presses than steps reach 1 however slowly they come.
    for (int i = 0; i < 8; ++i) {
        r = run.phone({"key", "vol-"});
        ASSERT_EQ(0, r.code) << r.out;
    }
    ASSERT_TRUE(waitFor([&] { return readFile(chip).find("\n1 2 1\n") != std::string::npos; }, 20000, 50))
        << readFile(chip);
    // Sound the recorder took in before it read the step may still be written after it:
    // a second more leaves that out of the two seconds measured.
    const size_t quietAt = rawSampleCount(phoneSpeaker);
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(phoneSpeaker) >= quietAt + twoSeconds + kRate; }, 30000, 50));
    const double quiet = playingToneAmplitude(lastRawSamples(phoneSpeaker, twoSeconds), kPeerTone, kRate);
    EXPECT_LT(quiet, loud * 0.62) << "at step 1 the phone records " << quiet << ", at step 5 " << loud;
    EXPECT_GT(quiet, loud * 0.38) << "at step 1 the phone records " << quiet << ", at step 5 " << loud;
    std::cout << "the peer's tone at the phone's speaker: " << loud << " at step 5, " << quiet << " at step 1\n";

    // The UI program killed during the call and started again by the run: the call keeps its
    // audio mode, volume and gain, so both ends hear each other as loud as before.
    const auto levels = [&] {
        const size_t phoneAt = rawSampleCount(phoneSpeaker), peerAt = rawSampleCount(peerSpeaker);
        EXPECT_TRUE(waitFor([&] { return rawSampleCount(phoneSpeaker) >= phoneAt + twoSeconds &&
                                         rawSampleCount(peerSpeaker) >= peerAt + twoSeconds; },
                            30000, 50));
        return std::make_pair(playingToneAmplitude(lastRawSamples(phoneSpeaker, twoSeconds), kPeerTone, kRate),
                              playingToneAmplitude(lastRawSamples(peerSpeaker, twoSeconds), kPhoneTone, kRate));
    };
    const auto heard = levels();
    const pid_t ui = run.programPid("quillon");
    ASSERT_GT(ui, 0);
    ASSERT_EQ(0, kill(ui, SIGKILL));
    ASSERT_TRUE(run.run().waitOutput("started quillon (pid ", 30000, 2)) << run.run().output();
    const std::string uiLog = run.root().path("/var/log/quillon.out");
    ASSERT_TRUE(waitFor([&] { return countOf(readFile(uiLog), " Started #") >= 2; }, 60000, 100)) << readFile(uiLog);
    const auto again = levels();
    std::cout << "before and after the UI's restart: the peer at the phone " << heard.first << ", " << again.first
              << "; the phone at the peer " << heard.second << ", " << again.second << "\n";
    EXPECT_NEAR(1.0, again.first / heard.first, 0.15)
        << "the peer at the phone: " << heard.first << ", then " << again.first << "\nchip:\n" << readFile(chip);
    EXPECT_NEAR(1.0, again.second / heard.second, 0.15)
        << "the phone at the peer: " << heard.second << ", then " << again.second;
    r = run.phone({"status"});
    EXPECT_NE(std::string::npos, r.out.find("talking")) << r.out;
    ASSERT_EQ(0, run.phone({"peer", "hangup"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("no call", "no call"); }, 30000, 200)) << run.phone({"status"}).out;

    // The UI program killed while idle: the next call is answered by its keys.
    killAndSeeRestart(run, "quillon", 2);
    ASSERT_TRUE(waitFor([&] { return countOf(readFile(uiLog), " Started #") >= 3; }, kProgramStartMs, 100))
        << run.logs({"quillon"});
    peerCallIsAnswered(run, "after the UI program was killed");

    // The peer phone's own run killed: each of its processes (by pid and start time, a pid may
    // come again) goes before it starts again and registers.
    const std::string peerRoot = run.root().path("/peer");
    std::vector<std::pair<pid_t, std::string>> peerProcesses;
    for (pid_t pid : processesOfRoot(run.root().path()))
        if (readFile("/proc/" + std::to_string(pid) + "/environ").find(std::string("PHONE_ROOT=") + peerRoot + '\0') !=
            std::string::npos)
            peerProcesses.emplace_back(pid, startTime(pid));
    ASSERT_GE(peerProcesses.size(), 6u);
    killAndSeeRestart(run, "peer", 1);
    const auto alive = [&] {
        std::vector<pid_t> left;
        for (const auto &p : peerProcesses)
            if (startTime(p.first) == p.second)
                left.push_back(p.first);
        return left;
    };
    EXPECT_TRUE(waitFor([&] { return alive().empty(); }, 5000, 50)) << "left of the killed run:" << commandLines(alive());
    ASSERT_TRUE(waitFor([&] { return run.statusShows("registration done", "registration done"); }, 90000, 250))
        << run.phone({"status"}).out << run.logs({"peer", "peer/voip"});

    stopsAndLeavesNothing(run, SIGINT);
}

}  // namespace
