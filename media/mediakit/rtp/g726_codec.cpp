// G.726 codec on spandsp.
#include "g726_codec.h"

#include <spandsp/telephony.h>
#include <spandsp/bitstream.h>
#include <spandsp/g726.h>

namespace mediakit {

G726Codec::G726Codec(int bitRate, int payloadType)
    : Codec(payloadType),
      m_bitsPerSample(bitRate / 8000),
      // Right packing puts the first codeword in the low bits of an octet (RFC 3551).
      m_encoder(g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT)),
      m_decoder(g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT)),
      m_plc(8000)
{
}

G726Codec::~G726Codec()
{
    if (m_encoder)
        g726_free(m_encoder);
    if (m_decoder)
        g726_free(m_decoder);
}

const char *G726Codec::name() const
{
    return m_bitsPerSample == 3 ? "G726_24" : "G726_32";
}

int G726Codec::encode(const int16_t *pcm, int samples, uint8_t *out, int outCap)
{
    // Whole octets only, so each packet starts on a codeword boundary.
    if (samples <= 0 || samples % 8 != 0 || samples * m_bitsPerSample / 8 > outCap)
        return -1;
    return g726_encode(m_encoder, out, pcm, samples);
}

int G726Codec::decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap)
{
    int samples = payloadSamples(payload, len);
    if (samples < 0 || samples > pcmCap)
        return -1;
    int n = g726_decode(m_decoder, pcm, payload, len);
    if (n > 0)
        m_plc.received(pcm, n);
    return n;
}

int G726Codec::payloadSamples(const uint8_t *, int len) const
{
    if (len <= 0 || (len * 8) % m_bitsPerSample != 0)
        return -1;
    return len * 8 / m_bitsPerSample;
}

void G726Codec::conceal(int16_t *pcm, int samples)
{
    m_plc.conceal(pcm, samples);
}

}  // namespace mediakit
