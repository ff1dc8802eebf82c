// Rate and frame-size adaptation between a port and the mixer.
#include "mediakit/rate_adapter.h"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace mediakit {
namespace {
// Lets the mixer use a port with another sample rate or frame size. getFrame() pulls inner frames,
// resamples them and queues the result until one outer frame is ready; putFrame() does the reverse
// and passes on whole inner frames only. Each direction has its own resampler and queue, so
// leftover samples wait for the next call. The inner port is held by reference and must outlive
// the adapter.
constexpr int kMaxRate = 192000;
constexpr int kMaxFrame = 8192;

bool formatOk(int rate, int frame)
{
    return rate > 0 && rate <= kMaxRate && frame > 0 && frame <= kMaxFrame;
}
}  // namespace

void RateAdapter::ResamplerDeleter::operator()(SpeexResamplerState_ *state) const
{
    speex_resampler_destroy(state);
}

RateAdapter::RateAdapter(MediaPort &inner, int rate, int samplesPerFrame)
    : m_inner(inner),
      m_rate(rate),
      m_frame(samplesPerFrame),
      m_innerRate(inner.clockRate()),
      m_innerFrame(inner.samplesPerFrame())
{
    if (!formatOk(m_rate, m_frame) || !formatOk(m_innerRate, m_innerFrame))
        return;
    m_innerBuf.resize(m_innerFrame);
    // With equal rates no resampler is made, and convert() copies the samples unchanged.
    if (m_innerRate != m_rate) {
        int err = 0;
        m_up.reset(speex_resampler_init(1, m_innerRate, m_rate, SPEEX_RESAMPLER_QUALITY_VOIP, &err));
        m_down.reset(speex_resampler_init(1, m_rate, m_innerRate, SPEEX_RESAMPLER_QUALITY_VOIP, &err));
        if (!m_up || !m_down)
            return;
    }
    m_valid = true;
}

RateAdapter::~RateAdapter() = default;

void RateAdapter::convert(SpeexResamplerState_ *resampler, const int16_t *in, size_t count,
                          int inRate, int outRate, std::vector<int16_t> &out)
{
    if (!resampler) {
        out.insert(out.end(), in, in + count);
        return;
    }
    const size_t old = out.size();
    // Estimated output plus a margin: 160 samples from 8000 to 16000 Hz get 320 + 16 = 336. The
    // vector is then cut to what was really written.
    const size_t room = count * static_cast<size_t>(outRate) / static_cast<size_t>(inRate) + 16;
    out.resize(old + room);
    spx_uint32_t inLen = static_cast<spx_uint32_t>(count);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(room);
    speex_resampler_process_int(resampler, 0, in, &inLen, out.data() + old, &outLen);
    out.resize(old + outLen);
}

bool RateAdapter::getFrame(int16_t *samples)
{
    if (!m_valid)
        return false;
    // Bounded: a resampler that gave nothing must not spin the clock thread.
    for (int pulls = 0; m_getQueue.size() < static_cast<size_t>(m_frame); ++pulls) {
        // Samples already queued are kept, and zeros fill the rest of the frame.
        if (pulls == 64) {
            m_getQueue.resize(m_frame, 0);
            break;
        }
        m_lastGot = m_inner.getFrame(m_innerBuf.data());
        if (!m_lastGot)
            std::fill(m_innerBuf.begin(), m_innerBuf.end(), 0);
        // Silence goes through the resampler too, so its filter state stays continuous.
        convert(m_up.get(), m_innerBuf.data(), m_innerBuf.size(), m_innerRate, m_rate, m_getQueue);
    }
    std::copy_n(m_getQueue.begin(), m_frame, samples);
    m_getQueue.erase(m_getQueue.begin(), m_getQueue.begin() + m_frame);
    // Tells of the latest pull, which may lie in an earlier call when the queue already held
    // enough.
    return m_lastGot;
}

bool RateAdapter::putFrame(const int16_t *samples)
{
    if (!m_valid)
        return false;
    convert(m_down.get(), samples, m_frame, m_rate, m_innerRate, m_putQueue);
    bool ok = true;
    // At equal rates with outer frames of 160 and inner ones of 240, the first call only queues,
    // and the second passes on 240 and keeps 80. A call that only queues reports success.
    while (m_putQueue.size() >= static_cast<size_t>(m_innerFrame)) {
        ok = m_inner.putFrame(m_putQueue.data()) && ok;
        m_putQueue.erase(m_putQueue.begin(), m_putQueue.begin() + m_innerFrame);
    }
    return ok;
}

}  // namespace mediakit
