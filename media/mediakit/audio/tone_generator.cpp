// Tone and DTMF generator.
#include "mediakit/tone_generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mediakit {
namespace {
// Turns a queue of tone segments, each up to two sine waves followed by silence, into 16-bit
// frames. play() checks and converts tones and appends them to the queue; playDigits() first
// builds them from the DTMF table. getFrame() walks the queue sample by sample, dropping finished
// segments or, when looping, going round them. Queue, position and phases are shared by the
// callers and the reading thread under m_mutex.
constexpr double kTwoPi = 6.283185307179586;
constexpr int kRampMs = 2;  // fade in and out, against clicks at tone edges
}  // namespace

ToneGenerator::ToneGenerator(bool loop, int rate, int samplesPerFrame)
    : m_loop(loop), m_rate(rate), m_frame(samplesPerFrame)
{
}

bool ToneGenerator::dtmfFrequencies(char digit, int *low, int *high)
{
    static const char kKeys[] = "123A456B789C*0#D";
    static const int kRows[] = {697, 770, 852, 941};
    static const int kColumns[] = {1209, 1336, 1477, 1633};
    const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    // The index gives row and column: '5' is at 5, so row 1 and column 1, which are 770 and 1336
    // Hz.
    for (int i = 0; i < 16; ++i) {
        if (key == kKeys[i] && key != '\0') {
            *low = kRows[i / 4];
            *high = kColumns[i % 4];
            return true;
        }
    }
    return false;
}

bool ToneGenerator::toSegment(const ToneSegment &tone, Segment *out) const
{
    const int nyquist = m_rate / 2;
    if (tone.freq1 < 0 || tone.freq1 > nyquist || tone.freq2 < 0 || tone.freq2 > nyquist)
        return false;
    if (tone.onMs < 0 || tone.offMs < 0 || tone.onMs + tone.offMs == 0)
        return false;
    if (tone.amplitude < 0 || tone.amplitude > 32767)
        return false;
    out->freq1 = tone.freq1;
    out->freq2 = tone.freq2;
    // Phase advance in radians per sample: 1000 Hz at a rate of 8000 gives 2 pi / 8, about 0.785.
    out->step1 = kTwoPi * tone.freq1 / m_rate;
    out->step2 = kTwoPi * tone.freq2 / m_rate;
    out->onSamples = static_cast<long>(tone.onMs) * m_rate / 1000;
    out->offSamples = static_cast<long>(tone.offMs) * m_rate / 1000;
    out->amplitude = tone.amplitude ? tone.amplitude : kDefaultToneAmplitude;
    // Times round down, so a tone of 1 ms at a rate below 1000 Hz comes to no samples and is
    // refused.
    return out->onSamples + out->offSamples > 0;
}

bool ToneGenerator::play(const std::vector<ToneSegment> &tones)
{
    // All tones are converted before the queue is touched, so one bad tone leaves it as it was.
    std::vector<Segment> segments(tones.size());
    for (size_t i = 0; i < tones.size(); ++i)
        if (!toSegment(tones[i], &segments[i]))
            return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasIdle = m_queue.empty();
        m_queue.insert(m_queue.end(), segments.begin(), segments.end());
        // A segment already sounding goes on undisturbed. An empty list on an idle queue stops
        // here too, as startSegmentLocked() needs a segment at m_index.
        if (!wasIdle || m_queue.empty())
            return true;
        m_index = 0;
        startSegmentLocked();
    }
    // Called with m_mutex released: it is not recursive, and isBusy() and getFrame() take it as
    // well.
    wakeClock();
    return true;
}

bool ToneGenerator::playDigits(const std::string &digits, int onMs, int offMs, int amplitude)
{
    std::vector<ToneSegment> tones;
    for (char digit : digits) {
        ToneSegment tone;
        if (!dtmfFrequencies(digit, &tone.freq1, &tone.freq2))
            return false;
        tone.onMs = onMs;
        tone.offMs = offMs;
        tone.amplitude = amplitude;
        tones.push_back(tone);
    }
    return play(tones);
}

void ToneGenerator::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_index = 0;
    m_position = 0;
    // toSegment() refuses negative frequencies, so -1 matches no segment and the next tone starts
    // at phase 0 with a fade in.
    m_lastFreq1 = m_lastFreq2 = -1;
}

bool ToneGenerator::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_queue.empty();
}

void ToneGenerator::startSegmentLocked()
{
    const Segment &seg = m_queue[m_index];
    m_position = 0;
    // The same frequencies straight after sound continue in phase: a tone with no off time
    // that loops is then one continuous tone.
    if (seg.freq1 != m_lastFreq1 || seg.freq2 != m_lastFreq2) {
        m_phase1 = m_phase2 = 0;
        m_rampIn = static_cast<long>(m_rate) * kRampMs / 1000;
    } else {
        m_rampIn = 0;
    }
    m_lastFreq1 = seg.freq1;
    m_lastFreq2 = seg.freq2;
}

// False only if the queue is empty on entry; when it runs out within a frame, the rest is zeros
// and the result is still true.
bool ToneGenerator::getFrame(int16_t *samples)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty())
        return false;
    const long ramp = static_cast<long>(m_rate) * kRampMs / 1000;
    for (int i = 0; i < m_frame; ++i) {
        if (m_queue.empty()) {
            samples[i] = 0;
            continue;
        }
        const Segment &seg = m_queue[m_index];
        double value = 0;
        if (m_position < seg.onSamples) {
            double gain = seg.amplitude;
            // At 8000 Hz the ramp is 16 samples, with gains from 1/17 up to 16/17.
            if (m_position < m_rampIn)
                gain *= static_cast<double>(m_position + 1) / (m_rampIn + 1);
            const long left = seg.onSamples - m_position;
            // Fades out only ahead of silence, so that segments that join directly have no dip
            // between them.
            if (seg.offSamples > 0 && left <= ramp)
                gain *= static_cast<double>(left) / (ramp + 1);
            value = gain * std::sin(m_phase1);
            if (seg.freq2)
                value += gain * std::sin(m_phase2);
            // Wrapping keeps the phase small, so a long tone does not lose precision.
            m_phase1 = std::fmod(m_phase1 + seg.step1, kTwoPi);
            m_phase2 = std::fmod(m_phase2 + seg.step2, kTwoPi);
        }
        // Both frequencies get the full amplitude, so their sum can reach twice that and must be
        // clipped.
        samples[i] = static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));

        if (++m_position >= seg.onSamples + seg.offSamples) {
            if (seg.offSamples > 0)
                m_lastFreq1 = m_lastFreq2 = -1;  // after silence a tone starts afresh
            if (m_loop) {
                m_index = (m_index + 1) % m_queue.size();
                startSegmentLocked();
            } else {
                m_queue.erase(m_queue.begin());
                m_index = 0;
                if (!m_queue.empty())
                    startSegmentLocked();
                else
                    m_lastFreq1 = m_lastFreq2 = -1;
            }
        }
    }
    return true;
}

}  // namespace mediakit
