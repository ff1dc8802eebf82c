// Packet loss concealment.
#include "plc.h"

#include <algorithm>
#include <cstring>

namespace mediakit {
namespace {
// Fixes the history size, 320 samples at 8000 Hz, and with it how far back a period can be looked
// for.
constexpr int kHistoryMs = 40;
constexpr int kMinPitchHz = 66;   // longest period looked for (about 15 ms)
constexpr int kMaxPitchHz = 400;  // shortest (2.5 ms)
constexpr int kFullLevelMs = 10;  // the first 10 ms of a loss keep their level
constexpr int kSilentAfterMs = 60;
constexpr int kFadeInMs = 2;
}  // namespace

// The history starts as silence and keeps its size, so a loss before any audio repeats zeros.
Plc::Plc(int sampleRate) : m_rate(sampleRate), m_history(static_cast<size_t>(sampleRate * kHistoryMs / 1000), 0) {}

void Plc::remember(const int16_t *pcm, int samples)
{
    int size = static_cast<int>(m_history.size());
    // A block at least as long as the history replaces it whole; only the block's newest samples
    // are kept.
    if (samples >= size) {
        std::memcpy(m_history.data(), pcm + samples - size, sizeof(int16_t) * size);
        return;
    }
    std::memmove(m_history.data(), m_history.data() + samples, sizeof(int16_t) * (size - samples));
    std::memcpy(m_history.data() + size - samples, pcm, sizeof(int16_t) * samples);
}

int Plc::estimatePitch() const
{
    // The lag whose shifted copy of the recent audio matches best (least mean difference).
    const int size = static_cast<int>(m_history.size());
    const int minLag = m_rate / kMaxPitchHz;
    const int maxLag = std::min(m_rate / kMinPitchHz, size / 2);
    // The window is what remains after the longest lag, so recent[i - lag] never reaches before
    // the history. At 8000 Hz: 320 samples, lags 20 to 121, window 199.
    const int window = size - maxLag;
    const int16_t *recent = m_history.data() + size - window;
    int best = maxLag;
    int64_t bestScore = INT64_MAX;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        int64_t score = 0;
        // Stops adding once a lag can no longer win. On a tie the shorter lag, tried first, stays.
        for (int i = 0; i < window && score < bestScore; ++i)
            score += std::abs(recent[i] - recent[i - lag]);
        if (score < bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

void Plc::conceal(int16_t *pcm, int samples)
{
    // The period is chosen once per loss. The history does not change until received() runs, so
    // later calls repeat the same stretch, and m_offset carries on where the last call ended.
    if (m_lostSamples == 0) {
        m_pitch = estimatePitch();
        m_offset = 0;
    }
    const int size = static_cast<int>(m_history.size());
    const int fullLevel = m_rate * kFullLevelMs / 1000;
    const int silentAfter = m_rate * kSilentAfterMs / 1000;
    const int16_t *period = m_history.data() + size - m_pitch;
    for (int i = 0; i < samples; ++i, ++m_lostSamples) {
        // Gain is in 1/256 steps. At 8000 Hz the fade runs from sample 80 to 480; at 280 it is 256
        // * 200 / 400 = 128, half level.
        int gain = 256;
        if (m_lostSamples >= silentAfter)
            gain = 0;
        else if (m_lostSamples > fullLevel)
            gain = 256 * (silentAfter - m_lostSamples) / (silentAfter - fullLevel);
        pcm[i] = static_cast<int16_t>(period[m_offset] * gain / 256);
        if (++m_offset >= m_pitch)
            m_offset = 0;
    }
}

void Plc::received(int16_t *pcm, int samples)
{
    if (m_lostSamples > 0) {
        // At 8000 Hz the fade covers 16 samples, rising from 1/17 to 16/17 of their level.
        int fade = std::min(samples, m_rate * kFadeInMs / 1000);
        for (int i = 0; i < fade; ++i)
            pcm[i] = static_cast<int16_t>(pcm[i] * (i + 1) / (fade + 1));
        m_lostSamples = 0;
    }
    // Comes after the fade, so the history holds the audio as it was handed on.
    remember(pcm, samples);
}

}  // namespace mediakit
