// G.711 A-law (PCMA) and mu-law (PCMU) codec.
#pragma once

#include "mediakit/codec.h"
#include "plc.h"

namespace mediakit {

// Codec with one octet per sample in either law. Audio and RTP clock both run at 8000 Hz, so a 10
// ms frame is 80 samples, 80 octets and 80 timestamp units. Concealment state lives in the object,
// so each received stream needs its own.
class G711Codec : public Codec {
public:
    enum class Law { Alaw, Ulaw };
    G711Codec(Law law, int payloadType);

    const char *name() const override;
    int sampleRate() const override { return 8000; }
    int rtpClockRate() const override { return 8000; }
    int frameMs() const override { return 10; }
    int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) override;
    int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) override;
    int payloadSamples(const uint8_t *payload, int len) const override;
    void conceal(int16_t *pcm, int samples) override;

private:
    Law m_law;
    Plc m_plc;
};

}  // namespace mediakit
