// Presents a media port of any rate and frame size in another rate and frame size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mediakit/media_port.h"

struct SpeexResamplerState_;

namespace mediakit {

class RateAdapter : public MediaPort {
public:
    // inner is borrowed and must outlive the adapter. Check valid() after construction.
    explicit RateAdapter(MediaPort &inner, int rate = kMixRate,
                         int samplesPerFrame = kMixFrameSamples);
    ~RateAdapter() override;
    RateAdapter(const RateAdapter &) = delete;
    RateAdapter &operator=(const RateAdapter &) = delete;

    // False when a format is out of range or the resampler could not be made.
    bool valid() const { return m_valid; }

    int clockRate() const override { return m_rate; }
    int samplesPerFrame() const override { return m_frame; }

    // Pulls as many inner frames as one outer frame needs. False when the inner port gave
    // nothing for the frames pulled last.
    bool getFrame(int16_t *samples) override;
    bool idle() const override { return m_inner.idle(); }
    // Collects outer frames and hands the inner port each whole frame of its size.
    bool putFrame(const int16_t *samples) override;

private:
    struct ResamplerDeleter {
        void operator()(SpeexResamplerState_ *state) const;
    };
    using Resampler = std::unique_ptr<SpeexResamplerState_, ResamplerDeleter>;

    static void convert(SpeexResamplerState_ *resampler, const int16_t *in, size_t count,
                        int inRate, int outRate, std::vector<int16_t> &out);

    MediaPort &m_inner;
    int m_rate;
    int m_frame;
    int m_innerRate;
    int m_innerFrame;
    bool m_valid = false;
    bool m_lastGot = false;
    Resampler m_up;    // inner rate -> outer rate (getFrame)
    Resampler m_down;  // outer rate -> inner rate (putFrame)
    std::vector<int16_t> m_getQueue;  // outer-rate samples not yet given
    std::vector<int16_t> m_putQueue;  // inner-rate samples not yet put
    std::vector<int16_t> m_innerBuf;
};

}  // namespace mediakit
