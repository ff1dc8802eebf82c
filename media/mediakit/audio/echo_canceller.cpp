// Acoustic echo canceller with noise suppression.
#include "mediakit/echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace mediakit {

// Removes the speaker's echo from microphone frames with the Speex library. The constructor builds
// an echo state and a preprocessor tied to it; process() runs each frame through the first, then
// the second. Both states belong to the object and are freed by these deleters.
void EchoCanceller::EchoDeleter::operator()(SpeexEchoState_ *state) const
{
    speex_echo_state_destroy(state);
}

void EchoCanceller::PreprocessDeleter::operator()(SpeexPreprocessState_ *state) const
{
    speex_preprocess_state_destroy(state);
}

EchoCanceller::EchoCanceller(int tailMs, bool noiseSuppression, int rate, int samplesPerFrame)
    : m_tailMs(tailMs), m_frame(samplesPerFrame)
{
    if (tailMs <= 0 || rate <= 0 || samplesPerFrame <= 0)
        return;
    // The tail is given to Speex in samples: 100 ms at 8000 Hz is 800.
    const int tailSamples = static_cast<int>(static_cast<long>(rate) * tailMs / 1000);
    m_echo.reset(speex_echo_state_init(samplesPerFrame, tailSamples));
    m_preprocess.reset(speex_preprocess_state_init(samplesPerFrame, rate));
    if (!valid())
        return;
    speex_echo_ctl(m_echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    // The preprocessor also removes what the adaptive filter leaves of the echo.
    speex_preprocess_ctl(m_preprocess.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo.get());
    int denoise = noiseSuppression ? 1 : 0;
    speex_preprocess_ctl(m_preprocess.get(), SPEEX_PREPROCESS_SET_DENOISE, &denoise);
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::process(const int16_t *mic, const int16_t *speaker, int16_t *out)
{
    // Here out is left unwritten, so the caller must not use it.
    if (!valid())
        return;
    // The canceller reads its input while it writes its output.
    m_input.assign(mic, mic + m_frame);
    speex_echo_cancellation(m_echo.get(), m_input.data(), speaker, out);
    speex_preprocess_run(m_preprocess.get(), out);
}

void EchoCanceller::reset()
{
    // Only the adaptive echo filter is reset; the preprocessor keeps its state.
    if (m_echo)
        speex_echo_state_reset(m_echo.get());
}

}  // namespace mediakit
