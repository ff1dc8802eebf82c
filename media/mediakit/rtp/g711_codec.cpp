// G.711 codec.
#include "g711_codec.h"

#include "mediakit/g711.h"

namespace mediakit {

// Converts between 16-bit samples and single octets by the law fixed at construction. Encoding
// computes each octet, while decoding looks it up in a table. Decoded audio also goes to m_plc,
// which conceal() later asks to fill a gap, so both must be called on the same object.
G711Codec::G711Codec(Law law, int payloadType) : Codec(payloadType), m_law(law), m_plc(8000) {}

const char *G711Codec::name() const
{
    return m_law == Law::Alaw ? "PCMA" : "PCMU";
}

int G711Codec::encode(const int16_t *pcm, int samples, uint8_t *out, int outCap)
{
    if (samples <= 0 || samples > outCap)
        return -1;
    if (m_law == Law::Alaw) {
        for (int i = 0; i < samples; ++i)
            out[i] = linearToAlaw(pcm[i]);
    } else {
        for (int i = 0; i < samples; ++i)
            out[i] = linearToUlaw(pcm[i]);
    }
    return samples;
}

int G711Codec::decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap)
{
    // One octet becomes one sample, so len is checked directly against the sample capacity: 80
    // octets need room for 80 samples.
    if (len <= 0 || len > pcmCap)
        return -1;
    const int16_t *table = m_law == Law::Alaw ? alawTable() : ulawTable();
    for (int i = 0; i < len; ++i)
        pcm[i] = table[payload[i]];
    m_plc.received(pcm, len);
    return len;
}

int G711Codec::payloadSamples(const uint8_t *, int len) const
{
    return len > 0 ? len : -1;
}

void G711Codec::conceal(int16_t *pcm, int samples)
{
    m_plc.conceal(pcm, samples);
}

}  // namespace mediakit
