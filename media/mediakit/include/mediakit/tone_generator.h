// Tone and DTMF generator: a source port playing queued one- or two-frequency tones.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/media_port.h"

namespace mediakit {

// One tone: freq2 0 for a single frequency; offMs of silence follow onMs of sound.
// amplitude is the peak of each frequency (1..32767); 0 takes kDefaultToneAmplitude.
struct ToneSegment {
    int freq1 = 0;
    int freq2 = 0;
    int onMs = 0;
    int offMs = 0;
    int amplitude = 0;
};

constexpr int kDefaultToneAmplitude = 8000;  // about -12 dBFS per frequency

class ToneGenerator : public MediaPort {
public:
    // loop: when the queue has played out it starts again from its first tone (until
    // stop()); otherwise played tones leave the queue and the port falls silent.
    explicit ToneGenerator(bool loop = false, int rate = kMixRate,
                           int samplesPerFrame = kMixFrameSamples);

    // Appends tones to the queue; any thread. False (nothing queued) when a segment is
    // invalid: a frequency outside 0..rate/2, a negative time, onMs + offMs == 0, or an
    // amplitude outside 0..32767.
    bool play(const std::vector<ToneSegment> &tones);

    // Appends DTMF digits (0-9, *, #, A-D, a-d), each onMs of its two frequencies then offMs
    // of silence. False (nothing queued) when a character is not a digit or the times are
    // invalid as for play().
    bool playDigits(const std::string &digits, int onMs, int offMs, int amplitude = 0);

    // Drops the queue and falls silent at once; any thread.
    void stop();
    bool isBusy() const;

    // The low and high frequency of a DTMF digit; false for any other character.
    static bool dtmfFrequencies(char digit, int *low, int *high);

    int clockRate() const override { return m_rate; }
    int samplesPerFrame() const override { return m_frame; }
    // False while the queue is empty.
    bool getFrame(int16_t *samples) override;
    bool idle() const override { return !isBusy(); }
    // A source only: refuses every frame.
    bool putFrame(const int16_t *) override { return false; }

private:
    struct Segment {
        double step1, step2;  // phase increment per sample (radians)
        int freq1, freq2;
        long onSamples, offSamples;
        double amplitude;
    };

    bool toSegment(const ToneSegment &tone, Segment *out) const;
    void startSegmentLocked();

    const bool m_loop;
    const int m_rate;
    const int m_frame;
    mutable std::mutex m_mutex;  // guards everything below
    std::vector<Segment> m_queue;
    size_t m_index = 0;       // segment playing
    long m_position = 0;      // samples played of it
    double m_phase1 = 0, m_phase2 = 0;
    int m_lastFreq1 = -1, m_lastFreq2 = -1;
    long m_rampIn = 0;        // samples of fade-in at the start of the current segment
};

}  // namespace mediakit
