// Test audio: a sine source and a Goertzel measure of how much of a signal is one tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "testing/Tone.h"

namespace mediakit_test {

class ToneSource {
public:
    ToneSource(double frequency, int rate, double amplitude = 8000)
        : m_step(2 * M_PI * frequency / rate), m_amplitude(amplitude) {}
    void fill(int16_t *out, int samples)
    {
        for (int i = 0; i < samples; ++i) {
            out[i] = static_cast<int16_t>(m_amplitude * std::sin(m_phase));
            m_phase += m_step;
        }
        m_phase = std::fmod(m_phase, 2 * M_PI);
    }

private:
    double m_step;
    double m_amplitude;
    double m_phase = 0;
};

// Share of the signal's energy at `frequency`: about 1 for a clean tone there, near 0 elsewhere.
inline double toneShare(const std::vector<int16_t> &x, double frequency, int rate)
{
    if (x.empty())
        return 0;
    double energy = 0;
    for (int16_t v : x)
        energy += static_cast<double>(v) * v;
    if (energy <= 0)
        return 0;
    const double power = phone_test::goertzelPower(x.data(), x.size(), frequency, rate);
    return 2 * power / (static_cast<double>(x.size()) * energy);
}

inline double rms(const std::vector<int16_t> &x)
{
    double e = 0;
    for (int16_t v : x)
        e += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(e / x.size());
}

}  // namespace mediakit_test
