// Goertzel measure of one frequency in 16-bit audio.
#include "testing/Tone.h"

#include <algorithm>
#include <cmath>

namespace phone_test {

double goertzelPower(const int16_t *samples, size_t count, double freq, int rate)
{
    const double coeff = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0);
}

double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate)
{
    if (count == 0)
        return 0;
    return 2.0 * std::sqrt(goertzelPower(samples, count, freq, rate)) / count;
}

}  // namespace phone_test
