// G.729 codec.
#include "g729_codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace mediakit {
namespace {
// Codes G.729 in whole frames of 80 samples through bcg729. payloadSamples() checks the payload
// length first, and decode() relies on that to split the payload into frames. conceal() draws on
// the same decoder, so lost frames advance its state in stream order, and it keeps what is left of
// a concealed frame for the next call.
constexpr int kFrameSamples = 80;
constexpr int kFrameBytes = 10;
constexpr int kSidBytes = 2;
}  // namespace

G729Codec::G729Codec(int payloadType)
    : Codec(payloadType), m_encoder(initBcg729EncoderChannel(0)), m_decoder(initBcg729DecoderChannel())
{
}

G729Codec::~G729Codec()
{
    if (m_encoder)
        closeBcg729EncoderChannel(m_encoder);
    if (m_decoder)
        closeBcg729DecoderChannel(m_decoder);
}

int G729Codec::encode(const int16_t *pcm, int samples, uint8_t *out, int outCap)
{
    if (samples <= 0 || samples % kFrameSamples != 0 || samples / kFrameSamples * kFrameBytes > outCap)
        return -1;
    int written = 0;
    for (int i = 0; i < samples; i += kFrameSamples) {
        // The encoder reports each frame's size here, and the next frame is written right behind
        // it.
        uint8_t len = 0;
        bcg729Encoder(m_encoder, pcm + i, out + written, &len);
        written += len;
    }
    return written;
}

int G729Codec::payloadSamples(const uint8_t *, int len) const
{
    if (len <= 0)
        return -1;
    // A rest of 2 is a closing SID frame, which counts as a full frame of audio: 22 bytes are two
    // speech frames and a SID, so 240 samples.
    int rest = len % kFrameBytes;
    if (rest != 0 && rest != kSidBytes)
        return -1;
    return (len / kFrameBytes + (rest ? 1 : 0)) * kFrameSamples;
}

int G729Codec::decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap)
{
    int samples = payloadSamples(payload, len);
    if (samples < 0 || samples > pcmCap)
        return -1;
    int out = 0;
    int pos = 0;
    while (pos < len) {
        // Only the end of the payload can leave exactly 2 bytes, since payloadSamples() has
        // refused other rests.
        bool sid = len - pos == kSidBytes;
        int n = sid ? kSidBytes : kFrameBytes;
        bcg729Decoder(m_decoder, payload + pos, static_cast<uint8_t>(n), 0, sid ? 1 : 0, 0, pcm + out);
        pos += n;
        out += kFrameSamples;
    }
    // Real audio has arrived, so the unused tail of a concealed frame is out of date.
    m_concealedLeft = 0;
    return out;
}

void G729Codec::conceal(int16_t *pcm, int samples)
{
    while (samples > 0) {
        if (m_concealedLeft == 0) {
            // No bitstream and the erasure flag set: the decoder extrapolates from its own state.
            // Asking for 120 samples runs it twice and leaves 40 for the next call.
            bcg729Decoder(m_decoder, nullptr, 0, 1, 0, 0, m_concealed);
            m_concealedLeft = kFrameSamples;
        }
        int n = std::min(samples, m_concealedLeft);
        std::memcpy(pcm, m_concealed + (kFrameSamples - m_concealedLeft), n * sizeof(int16_t));
        m_concealedLeft -= n;
        pcm += n;
        samples -= n;
    }
}

}  // namespace mediakit
