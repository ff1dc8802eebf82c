// Goertzel measure of one frequency in 16-bit audio.
#include "testing/Tone.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "testing/Files.h"

namespace phone_test {

// Measures how strongly one frequency sounds in 16-bit audio, and makes sines to compare with. The
// base is a Goertzel filter, whose power is scaled to an amplitude in sample units. Recordings are
// read as headerless little-endian samples, whole from an offset or just the tail. The frame-based
// measures cut them into 25 ms pieces and either pick a ranked level or count the loud pieces.
double goertzelPower(const int16_t *samples, size_t count, double freq, int rate)
{
    const double coeff = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can leave a tiny negative result, which would turn the caller's square root into
    // NaN.
    return std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0);
}

double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate)
{
    if (count == 0)
        return 0;
    // Over whole periods a sine of amplitude A gives power (A * count / 2)^2. With A = 1000 and
    // 200 samples the root is 100000, and 2 * 100000 / 200 is 1000 again.
    return 2.0 * std::sqrt(goertzelPower(samples, count, freq, rate)) / count;
}

std::vector<int16_t> readRawSamples(const std::string &path, size_t first)
{
    const std::string bytes = readFile(path);
    std::vector<int16_t> samples;
    // An odd last byte is dropped, and a first beyond the end gives an empty result.
    for (size_t i = 2 * first; i + 1 < bytes.size(); i += 2)
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return samples;
}

size_t rawSampleCount(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 2 : 0;
}

std::vector<int16_t> lastRawSamples(const std::string &path, size_t count)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    // A file still too short gives nothing rather than fewer samples.
    if (count == 0 || size < static_cast<std::streamoff>(2 * count))
        return {};
    std::vector<int16_t> samples(count);
    // Rounding down to an even size keeps the byte pairs aligned while a writer is mid-sample:
    // size 101 and count 10 seek to 80.
    in.seekg((size / 2) * 2 - static_cast<std::streamoff>(2 * count));
    in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(2 * count));
    return in ? samples : std::vector<int16_t>();
}

namespace {

// The amplitude of freq that the given share (0..1) of the 25 ms frames of samples stays
// below; 0 for fewer samples than a frame. Frames short enough that a gap or a phase jump in
// received sound (a jitter buffer's correction, a loaded machine) spoils few of them.
double frameToneAmplitude(const std::vector<int16_t> &samples, double freq, int rate, double share)
{
    const size_t frame = static_cast<size_t>(rate / 40);
    std::vector<double> levels;
    for (size_t at = 0; frame && at + frame <= samples.size(); at += frame)
        levels.push_back(toneAmplitude(samples.data() + at, frame, freq, rate));
    if (levels.empty())
        return 0;
    // Of 40 frames, share 0.5 picks index 20 and 0.9 index 36; the minimum keeps share 1 in range.
    const size_t at = std::min(levels.size() - 1, static_cast<size_t>(static_cast<double>(levels.size()) * share));
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
    return levels[at];
}

}  // namespace

double recentToneAmplitude(const std::string &path, double freq, int rate, double seconds)
{
    return frameToneAmplitude(lastRawSamples(path, static_cast<size_t>(seconds * rate)), freq, rate, 0.5);
}

double playingToneAmplitude(const std::vector<int16_t> &samples, double freq, int rate)
{
    // Near the top of the ranking, so a tone that fills only some of the frames still shows its
    // level.
    return frameToneAmplitude(samples, freq, rate, 0.9);
}

size_t toneFrames(const std::vector<int16_t> &samples, double freq, int rate, double level)
{
    const size_t frame = static_cast<size_t>(rate / 40);
    size_t count = 0;
    for (size_t at = 0; frame && at + frame <= samples.size(); at += frame)
        if (toneAmplitude(samples.data() + at, frame, freq, rate) > level)
            ++count;
    return count;
}

std::vector<uint8_t> rawSine(double freq, int rate, double seconds, int amplitude)
{
    const size_t count = static_cast<size_t>(seconds * rate);
    std::vector<uint8_t> bytes(2 * count);
    for (size_t i = 0; i < count; ++i) {
        // The amplitude must stay within 32767 to fit the sample.
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
        bytes[2 * i] = static_cast<uint8_t>(v & 0xff);
        bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
    return bytes;
}

}  // namespace phone_test
