// Goertzel measure of one frequency in 16-bit audio, for tests that listen to what was played.
#pragma once

#include <cstddef>
#include <cstdint>

namespace phone_test {

// Goertzel power of freq over count samples at rate (s1^2 + s2^2 - coeff*s1*s2).
double goertzelPower(const int16_t *samples, size_t count, double freq, int rate);

// Amplitude of the freq component, in sample units (a full-scale sine of amplitude A gives
// about A); 0 for no samples.
double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate);

}  // namespace phone_test
