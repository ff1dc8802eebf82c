// G.722 codec at 64 kbit/s (16 kHz audio, 8000 Hz RTP clock as RFC 3551 fixes it).
#pragma once

#include "mediakit/codec.h"
#include "plc.h"

// Declares a G.722 codec that owns one spandsp encoder and one decoder. The state types are only
// named here, which keeps the spandsp headers out of the files that include this one.
struct g722_encode_state_s;
struct g722_decode_state_s;

namespace mediakit {

class G722Codec : public Codec {
public:
    explicit G722Codec(int payloadType);
    ~G722Codec() override;

    const char *name() const override { return "G722"; }
    int sampleRate() const override { return 16000; }
    // Half the sample rate: a 10 ms frame holds 160 samples but spans 80 timestamp units.
    int rtpClockRate() const override { return 8000; }
    int frameMs() const override { return 10; }
    int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) override;
    int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) override;
    int payloadSamples(const uint8_t *payload, int len) const override;
    void conceal(int16_t *pcm, int samples) override;

    // Must be true before coding; the constructor cannot report a failed init itself.
    bool valid() const { return m_encoder && m_decoder; }

private:
    g722_encode_state_s *m_encoder;
    g722_decode_state_s *m_decoder;
    Plc m_plc;
};

}  // namespace mediakit
