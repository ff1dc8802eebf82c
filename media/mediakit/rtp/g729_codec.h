// G.729 (annex A compatible, no annex B on the sending side) on bcg729.
#pragma once

#include "mediakit/codec.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace mediakit {

class G729Codec : public Codec {
public:
    explicit G729Codec(int payloadType);
    ~G729Codec() override;

    const char *name() const override { return "G729"; }
    int sampleRate() const override { return 8000; }
    int rtpClockRate() const override { return 8000; }
    int frameMs() const override { return 10; }
    int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) override;
    // Reads 10-byte speech frames, optionally ended by a 2-byte annex B SID frame.
    int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) override;
    int payloadSamples(const uint8_t *payload, int len) const override;
    void conceal(int16_t *pcm, int samples) override;

    bool valid() const { return m_encoder && m_decoder; }

private:
    bcg729EncoderChannelContextStruct_struct *m_encoder;
    bcg729DecoderChannelContextStruct_struct *m_decoder;
    // A concealed frame not yet handed out (concealment works in whole 80-sample frames).
    int16_t m_concealed[80];
    int m_concealedLeft = 0;
};

}  // namespace mediakit
