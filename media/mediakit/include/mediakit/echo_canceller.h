// Acoustic echo canceller with noise suppression for one microphone and one speaker.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mediakit/media_port.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace mediakit {

constexpr int kDefaultEchoTailMs = 128;

class EchoCanceller {
public:
    // Check valid() after construction.
    explicit EchoCanceller(int tailMs = kDefaultEchoTailMs, bool noiseSuppression = true,
                           int rate = kMixRate, int samplesPerFrame = kMixFrameSamples);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller &) = delete;
    EchoCanceller &operator=(const EchoCanceller &) = delete;

    bool valid() const { return m_echo != nullptr && m_preprocess != nullptr; }
    int tailMs() const { return m_tailMs; }

    // One frame: mic as captured, speaker as played during the same period (or the period
    // before). out receives the cleaned microphone frame and may be mic itself. Call once per
    // frame in order, including frames where the speaker is silent.
    void process(const int16_t *mic, const int16_t *speaker, int16_t *out);

    // Forgets what was learned of the echo path.
    void reset();

private:
    struct EchoDeleter {
        void operator()(SpeexEchoState_ *state) const;
    };
    struct PreprocessDeleter {
        void operator()(SpeexPreprocessState_ *state) const;
    };

    int m_tailMs;
    int m_frame;
    std::unique_ptr<SpeexEchoState_, EchoDeleter> m_echo;
    std::unique_ptr<SpeexPreprocessState_, PreprocessDeleter> m_preprocess;
    std::vector<int16_t> m_input;
};

}  // namespace mediakit
