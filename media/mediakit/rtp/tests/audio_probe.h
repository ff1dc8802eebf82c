// Test audio: a sine source and a Goertzel measure of how much of a signal is one tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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
    double coeff = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t v : x) {
        double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(v) * v;
    }
    if (energy <= 0)
        return 0;
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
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
