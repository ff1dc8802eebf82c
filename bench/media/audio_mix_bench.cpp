// CPU time of the five-slot mix and of the echo canceller per 10 ms frame, against real time.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "mediakit/conference_bridge.h"
#include "mediakit/echo_canceller.h"
#include "mediakit/tone_generator.h"

namespace {

// Runs the conference bridge and the echo canceller on one thread as fast as they go and prints
// the CPU time each 10 ms frame costs. benchMix() wires noise and tone ports to a bridge and times
// its ticks; benchEcho() times the canceller on a made-up echo. Both prepare their noise before
// the clock starts and hand the difference of two threadCpuSeconds() readings to report().
constexpr int kFrames = 20000;  // 200 s of audio
constexpr double kFrameSeconds = mediakit::kFrameMs / 1000.0;

double threadCpuSeconds()
{
    // Counts only the time this thread spends on a CPU, not waiting or preemption. It covers the
    // mix because benchMix() calls tick() itself.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Stands for a voice stream or the sound device: gives noise, takes frames.
class NoisePort : public mediakit::MediaPort {
public:
    NoisePort(int rate, int frame) : m_rate(rate), m_frame(frame), m_noise(frame * 64)
    {
        // Made beforehand, so the benchmark measures the mixer and not the random numbers.
        std::mt19937 rng(7);
        std::normal_distribution<double> dist(0, 3000);
        for (int16_t &s : m_noise)
            s = static_cast<int16_t>(std::clamp(dist(rng), -32000.0, 32000.0));
    }
    int clockRate() const override { return m_rate; }
    int samplesPerFrame() const override { return m_frame; }
    bool getFrame(int16_t *samples) override
    {
        // The 64 frames are replayed as a ring: with 160-sample frames, m_next 65 copies from
        // offset 160 again.
        std::copy_n(&m_noise[static_cast<size_t>(m_next++ % 64) * m_frame], m_frame, samples);
        return true;
    }
    bool putFrame(const int16_t *samples) override
    {
        m_sink += samples[0];
        return true;
    }

private:
    int m_rate, m_frame;
    std::vector<int16_t> m_noise;
    long m_next = 0;
    long m_sink = 0;
};

void report(const char *what, double cpuSeconds)
{
    // 0.2 s of CPU over 20000 frames is 10 us a frame, which prints as 0.00100 of real time.
    const double perFrame = cpuSeconds / kFrames;
    std::printf("%-52s %8.2f us/frame  %.5f of real time\n", what, perFrame * 1e6, perFrame / kFrameSeconds);
}

// A two-party conference with the microphone, a tone and a digit playing: every slot busy.
void benchMix(const char *what, int voice1Rate, int voice1Frame, int voice2Rate, int voice2Frame)
{
    mediakit::ConferenceBridge bridge;
    NoisePort device(mediakit::kMixRate, mediakit::kMixFrameSamples);
    NoisePort voice1(voice1Rate, voice1Frame), voice2(voice2Rate, voice2Frame);
    mediakit::ToneGenerator tone(true), dtmf(true);
    tone.play({{425, 0, 20, 0, 0}});
    dtmf.playDigits("159#", 100, 50);
    bridge.addPort(&device, "Zero", 0);
    bridge.addPort(&voice1, "Voice 1", 1);
    bridge.addPort(&voice2, "Voice 2", 2);
    bridge.addPort(&tone, "Tone", 3);
    bridge.addPort(&dtmf, "DTMF", 4);
    // Pairs are source, then sink: slot 0 hears all four others, slot 1 hears 0, 2 and 4, and slot
    // 2 hears 0 and 1.
    const int links[][2] = {{0, 1}, {0, 2}, {1, 0}, {2, 0}, {1, 2}, {2, 1}, {3, 0}, {4, 0}, {4, 1}};
    for (const auto &l : links)
        bridge.connect(l[0], l[1]);

    // One second of untimed ticks, so that start-up work stays out of the figure.
    for (int i = 0; i < 100; ++i)
        bridge.tick();
    const double start = threadCpuSeconds();
    for (int i = 0; i < kFrames; ++i)
        bridge.tick();
    report(what, threadCpuSeconds() - start);
}

void benchEcho()
{
    mediakit::EchoCanceller ec;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 3000);
    const int n = mediakit::kMixFrameSamples;
    std::vector<int16_t> speaker(n * 1000), mic(n * 1000), out(n);
    for (size_t i = 0; i < speaker.size(); ++i) {
        speaker[i] = static_cast<int16_t>(std::clamp(noise(rng), -32000.0, 32000.0));
        // The echo is the speaker at half level, 384 samples (24 ms) late, well inside the 128 ms
        // tail. Halving bounds it to 16000, which leaves room in 16 bits for the added noise.
        mic[i] = static_cast<int16_t>((i >= 384 ? speaker[i - 384] / 2 : 0) + noise(rng) / 30);
    }
    const double start = threadCpuSeconds();
    for (int f = 0; f < kFrames; ++f) {
        const size_t at = static_cast<size_t>(f % 1000) * n;
        ec.process(&mic[at], &speaker[at], out.data());
    }
    report("echo canceller, 128 ms tail, noise suppression", threadCpuSeconds() - start);
}

}  // namespace

int main()
{
    std::printf("CPU time per 10 ms frame over %d frames (real time = 1.0)\n", kFrames);
    benchMix("five-slot mix, all ports at 16 kHz", 16000, 160, 16000, 160);
    benchMix("five-slot mix, voice at 8 kHz/20 ms and 48 kHz", 8000, 160, 48000, 480);
    benchEcho();
    return 0;
}
