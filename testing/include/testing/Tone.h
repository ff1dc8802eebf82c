// Goertzel measure of one frequency in 16-bit audio, for tests that listen to what was played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phone_test {

// Goertzel power of freq over count samples at rate (s1^2 + s2^2 - coeff*s1*s2).
double goertzelPower(const int16_t *samples, size_t count, double freq, int rate);

// Amplitude of the freq component, in sample units (a full-scale sine of amplitude A gives
// about A); 0 for no samples.
double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate);

// The 16-bit little-endian samples of a raw sound file from sample first on; empty when it
// cannot be read.
std::vector<int16_t> readRawSamples(const std::string &path, size_t first = 0);
// Samples in a raw sound file so far.
size_t rawSampleCount(const std::string &path);
// The last count samples of a raw sound file that is being written (a speaker's recording);
// empty while it holds fewer.
std::vector<int16_t> lastRawSamples(const std::string &path, size_t count);
// Amplitude of freq through the last seconds of such a file: the median over 25 ms frames,
// so the gaps and phase jumps of sound received on a loaded machine do not lower it as they
// lower one measure over the whole stretch; 0 while the file holds less.
double recentToneAmplitude(const std::string &path, double freq, int rate, double seconds);
// Amplitude of freq where it plays: a high percentile (90th) of its amplitude over 25 ms
// frames, so the gaps a loaded machine leaves in received sound do not lower it. 0 for fewer
// samples than a frame.
double playingToneAmplitude(const std::vector<int16_t> &samples, double freq, int rate);
// How many 25 ms frames of samples hold freq above level: a tone's burst of 200 ms gives 8,
// a click of a loaded machine's received sound one or two.
size_t toneFrames(const std::vector<int16_t> &samples, double freq, int rate, double level);
// A sine of freq and amplitude, seconds long at rate, as the bytes of a raw sound file.
std::vector<uint8_t> rawSine(double freq, int rate, double seconds, int amplitude);

}  // namespace phone_test
