// G.722 codec on spandsp.
#include "g722_codec.h"

#include <spandsp/telephony.h>
#include <spandsp/g722.h>

namespace mediakit {

// Runs a spandsp G.722 encoder and decoder, each keeping state from one call to the next. Either
// handle may be null after construction, so valid() must be checked before encode() or decode(),
// which use them directly. Decoded audio feeds m_plc for conceal().
G722Codec::G722Codec(int payloadType)
    : Codec(payloadType),
      m_encoder(g722_encode_init(nullptr, 64000, 0)),
      m_decoder(g722_decode_init(nullptr, 64000, 0)),
      m_plc(16000)
{
}

G722Codec::~G722Codec()
{
    if (m_encoder)
        g722_encode_free(m_encoder);
    if (m_decoder)
        g722_decode_free(m_decoder);
}

int G722Codec::encode(const int16_t *pcm, int samples, uint8_t *out, int outCap)
{
    // Two samples share one octet, so an odd count is refused; 160 samples give 80 octets.
    if (samples <= 0 || samples % 2 != 0 || samples / 2 > outCap)
        return -1;
    return g722_encode(m_encoder, out, pcm, samples);
}

int G722Codec::decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap)
{
    if (len <= 0 || len * 2 > pcmCap)
        return -1;
    int n = g722_decode(m_decoder, pcm, payload, len);
    if (n > 0)
        m_plc.received(pcm, n);
    return n;
}

int G722Codec::payloadSamples(const uint8_t *, int len) const
{
    return len > 0 ? len * 2 : -1;
}

void G722Codec::conceal(int16_t *pcm, int samples)
{
    m_plc.conceal(pcm, samples);
}

}  // namespace mediakit
