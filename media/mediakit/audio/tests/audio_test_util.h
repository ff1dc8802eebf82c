// Helpers shared by the audio tests: signal measurement, simple ports, WAV writing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/Tone.h"

#include "mediakit/conference_bridge.h"
#include "mediakit/media_port.h"

namespace audiotest {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the freq component of samples (Goertzel), in sample units.
inline double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate)
{
    return phone_test::toneAmplitude(samples, count, freq, rate);
}

inline double toneAmplitude(const std::vector<int16_t> &samples, double freq, int rate)
{
    return toneAmplitude(samples.data(), samples.size(), freq, rate);
}

inline double rms(const int16_t *samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count ? std::sqrt(sum / count) : 0;
}

inline std::vector<int16_t> sine(double freq, int rate, size_t count, double amplitude, double phase = 0)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase + 2 * kPi * freq * i / rate)));
    return out;
}

// A port that gives a continuous sine (or a constant) and records what it receives.
class TestPort : public mediakit::MediaPort {
public:
    explicit TestPort(int rate = mediakit::kMixRate, int frame = mediakit::kMixFrameSamples)
        : m_rate(rate), m_frame(frame) {}

    void giveConstant(int16_t value) { m_constant = value; m_freq = 0; m_gives = true; }
    void giveSine(double freq, double amplitude) { m_freq = freq; m_amplitude = amplitude; m_gives = true; }
    void giveNothing() { m_gives = false; }

    int clockRate() const override { return m_rate; }
    int samplesPerFrame() const override { return m_frame; }
    bool getFrame(int16_t *samples) override
    {
        ++gets;
        if (!m_gives)
            return false;
        for (int i = 0; i < m_frame; ++i, ++m_n)
            samples[i] = m_freq > 0 ? static_cast<int16_t>(std::lround(
                                          m_amplitude * std::sin(2 * kPi * m_freq * m_n / m_rate)))
                                    : m_constant;
        return true;
    }
    bool putFrame(const int16_t *samples) override
    {
        ++puts;
        received.insert(received.end(), samples, samples + m_frame);
        lastFrame.assign(samples, samples + m_frame);
        return true;
    }

    // Counters are read by tests while a clock thread runs; the sample vectors only after.
    std::atomic<int> gets{0};
    std::atomic<int> puts{0};
    std::vector<int16_t> received;
    std::vector<int16_t> lastFrame;

private:
    int m_rate, m_frame;
    bool m_gives = false;
    int16_t m_constant = 0;
    double m_freq = 0, m_amplitude = 0;
    long m_n = 0;
};

// What source gives in ms milliseconds, mixed by a bridge into a sink on the manual clock.
inline std::vector<int16_t> playThroughBridge(mediakit::MediaPort &source, int ms)
{
    mediakit::ConferenceBridge bridge;
    TestPort sink;
    EXPECT_EQ(bridge.addPort(&sink, "sink", 0), 0);
    EXPECT_EQ(bridge.addPort(&source, "source", 3), 3);
    EXPECT_TRUE(bridge.connect(3, 0));
    for (int t = 0; t < ms / 10; ++t)
        bridge.tick();
    return sink.received;
}

// A WAV file: tag 1 (16-bit PCM) or 6/7 (8-bit G.711), samples interleaved (16-bit values
// for PCM, one byte each for G.711). dataSize overrides the data chunk size when >= 0.
inline void writeWav(const std::string &path, int tag, int rate, int channels,
                     const std::vector<uint8_t> &data, long dataSize = -1)
{
    const int bits = tag == 1 ? 16 : 8;
    const int block = channels * bits / 8;
    auto le = [](std::vector<uint8_t> &v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    le(f, static_cast<uint32_t>(36 + data.size()), 4);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(f, 16, 4);
    le(f, tag, 2);
    le(f, channels, 2);
    le(f, rate, 4);
    le(f, rate * block, 4);
    le(f, block, 2);
    le(f, bits, 2);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    le(f, dataSize >= 0 ? static_cast<uint32_t>(dataSize) : static_cast<uint32_t>(data.size()), 4);
    f.insert(f.end(), data.begin(), data.end());
    std::FILE *out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
}

inline std::vector<uint8_t> pcmBytes(const std::vector<int16_t> &samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

}  // namespace audiotest
