// Echo canceller: a simulated echo path is removed, the near end is kept.
#include <gtest/gtest.h>

#include <random>

#include "audio_test_util.h"
#include "mediakit/echo_canceller.h"

using mediakit::EchoCanceller;

namespace {

// Feeds an echo canceller synthetic 16 kHz signals frame by frame and compares loudness before and
// after. Seeded noise plays the speaker, echoOf() derives the microphone signal from it, and run()
// passes both through process() in step. Levels are taken over the last second, which gives the
// filter the earlier seconds to adapt.
constexpr int kFrame = mediakit::kMixFrameSamples;

// Speech-like far end: noise whose loudness changes every 100 ms.
std::vector<int16_t> farEnd(int seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> level(500, 5000);
    std::vector<int16_t> out(static_cast<size_t>(seconds) * 16000);
    double gain = level(rng);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 1600 == 0)
            gain = level(rng);
        // At a gain of 5000 a draw beyond 6.4 deviations passes 32000; converting a double outside
        // the int16_t range is undefined, so clamp first.
        out[i] = static_cast<int16_t>(std::clamp(noise(rng) * gain, -32000.0, 32000.0));
    }
    return out;
}

// The microphone hears the speaker 24 ms later at half strength, plus near.
std::vector<int16_t> echoOf(const std::vector<int16_t> &speaker, const std::vector<int16_t> &near)
{
    std::vector<int16_t> mic(speaker.size());
    for (size_t i = 0; i < mic.size(); ++i) {
        const int echo = i >= 384 ? speaker[i - 384] / 2 : 0;
        // An empty near means no near end; otherwise it must be at least as long as speaker. The
        // sum is an int and can reach -16384 - 32768, hence the clamp.
        mic[i] = static_cast<int16_t>(std::clamp(echo + (near.empty() ? 0 : near[i]), -32768, 32767));
    }
    return mic;
}

std::vector<int16_t> run(EchoCanceller &ec, const std::vector<int16_t> &mic, const std::vector<int16_t> &speaker)
{
    std::vector<int16_t> out(mic.size());
    // Whole frames only: a shorter rest would stay zero in out.
    for (size_t f = 0; f + kFrame <= mic.size(); f += kFrame)
        ec.process(&mic[f], &speaker[f], &out[f]);
    return out;
}

double rmsOfLastSecond(const std::vector<int16_t> &s)
{
    // Needs at least 16000 samples, or the pointer would start before the buffer.
    return audiotest::rms(s.data() + s.size() - 16000, 16000);
}

TEST(AudioEchoCanceller, RemovesTheEchoOfTheSpeaker)
{
    EchoCanceller ec;
    ASSERT_TRUE(ec.valid());
    EXPECT_EQ(ec.tailMs(), 128);
    const std::vector<int16_t> speaker = farEnd(6, 1);
    const std::vector<int16_t> mic = echoOf(speaker, {});
    const std::vector<int16_t> out = run(ec, mic, speaker);
    // At least 20 dB less echo once the filter has converged.
    EXPECT_LT(rmsOfLastSecond(out), rmsOfLastSecond(mic) / 10) << rmsOfLastSecond(out) << " vs " << rmsOfLastSecond(mic);
}

TEST(AudioEchoCanceller, KeepsTheNearEndWhileTheSpeakerIsSilent)
{
    EchoCanceller ec;
    const std::vector<int16_t> silence(6 * 16000, 0);
    const std::vector<int16_t> near = farEnd(6, 2);
    // With a silent speaker echoOf() returns near unchanged, so a drop in level comes from the
    // canceller.
    const std::vector<int16_t> out = run(ec, echoOf(silence, near), silence);
    EXPECT_GT(rmsOfLastSecond(out), rmsOfLastSecond(near) * 0.5);
}

TEST(AudioEchoCanceller, WorksInPlace)
{
    EchoCanceller ec;
    const std::vector<int16_t> speaker = farEnd(4, 3);
    std::vector<int16_t> mic = echoOf(speaker, {});
    // Measured before the loop, which overwrites mic.
    const double before = rmsOfLastSecond(mic);
    for (size_t f = 0; f + kFrame <= mic.size(); f += kFrame)
        ec.process(&mic[f], &speaker[f], &mic[f]);  // output over the input
    EXPECT_LT(rmsOfLastSecond(mic), before / 10);
}

TEST(AudioEchoCanceller, RefusesBadParameters)
{
    EXPECT_FALSE(EchoCanceller(0).valid());
    EXPECT_FALSE(EchoCanceller(128, true, 16000, 0).valid());
}

}  // namespace
