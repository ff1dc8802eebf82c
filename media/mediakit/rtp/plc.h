// Packet loss concealment for the waveform codecs: the last pitch period repeated, fading to
// silence over 60 ms, and a short fade back in when audio returns.
#pragma once

#include <cstdint>
#include <vector>

namespace mediakit {

class Plc {
public:
    explicit Plc(int sampleRate);

    // Records received audio; right after a concealed stretch it is faded in, in place.
    void received(int16_t *pcm, int samples);
    // Writes audio standing in for a lost stretch.
    void conceal(int16_t *pcm, int samples);

private:
    void remember(const int16_t *pcm, int samples);
    int estimatePitch() const;

    int m_rate;
    std::vector<int16_t> m_history;  // the most recent audio, oldest first
    int m_pitch = 0;                 // period repeated during the current loss
    int m_offset = 0;                // position inside the repeated period
    int m_lostSamples = 0;           // concealed so far in the current loss
};

}  // namespace mediakit
