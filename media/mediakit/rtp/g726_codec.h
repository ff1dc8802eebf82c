// G.726 ADPCM at 24 or 32 kbit/s, codewords packed as RFC 3551 orders them.
#pragma once

#include "mediakit/codec.h"
#include "plc.h"

// Declares a G.726 codec that owns separate spandsp states for sending and receiving, named here
// without pulling in the library's headers. Check valid() after construction.
struct g726_state_s;

namespace mediakit {

class G726Codec : public Codec {
public:
    // bitRate: 24000 or 32000.
    G726Codec(int bitRate, int payloadType);
    ~G726Codec() override;

    const char *name() const override;
    int sampleRate() const override { return 8000; }
    int rtpClockRate() const override { return 8000; }
    int frameMs() const override { return 10; }
    int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) override;
    int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) override;
    int payloadSamples(const uint8_t *payload, int len) const override;
    void conceal(int16_t *pcm, int samples) override;

    bool valid() const { return m_encoder && m_decoder; }

private:
    // 3 at 24000 bit/s and 4 at 32000, so 80 samples take 30 or 40 octets. It also decides name()
    // and which payload lengths are accepted.
    int m_bitsPerSample;
    g726_state_s *m_encoder;
    g726_state_s *m_decoder;
    Plc m_plc;
};

}  // namespace mediakit
