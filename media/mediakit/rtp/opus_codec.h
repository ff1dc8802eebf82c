// Opus, mono, run at 8000 or 16000 Hz inside (the RTP clock stays 48000 as RFC 7587 fixes it).
#pragma once

#include "mediakit/codec.h"

struct OpusEncoder;
struct OpusDecoder;
struct OpusRepacketizer;

namespace mediakit {

class OpusCodec : public Codec {
public:
    // sampleRate: 8000 or 16000. cbr: constant bit rate, else variable.
    OpusCodec(int sampleRate, bool cbr, int payloadType);
    ~OpusCodec() override;

    const char *name() const override { return "OPUS"; }
    int sampleRate() const override { return m_sampleRate; }
    int rtpClockRate() const override { return 48000; }
    int frameMs() const override { return 10; }
    int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) override;
    int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) override;
    int payloadSamples(const uint8_t *payload, int len) const override;
    void conceal(int16_t *pcm, int samples) override;

    bool valid() const { return m_encoder && m_decoder && m_repacketizer; }

private:
    int m_sampleRate;
    OpusEncoder *m_encoder = nullptr;
    OpusDecoder *m_decoder = nullptr;
    OpusRepacketizer *m_repacketizer = nullptr;
};

}  // namespace mediakit
