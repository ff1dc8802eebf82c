// Opus codec on libopus.
#include "opus_codec.h"

#include <cstring>
#include <vector>

#include <opus/opus.h>

namespace mediakit {
namespace {

// The constructor sets these once for the encoder's whole life: an assumed 2 percent loss and a
// middle complexity on libopus's scale of 0 to 10.
constexpr int kExpectedLossPercent = 2;
constexpr int kComplexity = 5;
// Size of the slot encode() gives each 10 ms part when it joins several.
constexpr int kMaxFrameBytes = 1275;

// Packet durations (ms) the encoder produces in one call.
bool isNativeDuration(int ms)
{
    // encode() has already refused anything but multiples of 10 ms up to 120, so false here means
    // exactly 30, 50, 70, 90 or 110.
    switch (ms) {
    case 10: case 20: case 40: case 60: case 80: case 100: case 120:
        return true;
    default:
        return false;
    }
}

}  // namespace

OpusCodec::OpusCodec(int sampleRate, bool cbr, int payloadType)
    : Codec(payloadType), m_sampleRate(sampleRate)
{
    // A handle that cannot be created stays null and the object still exists; valid() is how a
    // caller learns of it.
    int err = 0;
    m_encoder = opus_encoder_create(sampleRate, 1, OPUS_APPLICATION_VOIP, &err);
    if (err != OPUS_OK)
        m_encoder = nullptr;
    m_decoder = opus_decoder_create(sampleRate, 1, &err);
    if (err != OPUS_OK)
        m_decoder = nullptr;
    m_repacketizer = opus_repacketizer_create();
    // The settings need an encoder to act on, so they are skipped when its creation failed.
    if (m_encoder) {
        opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(OPUS_AUTO));
        opus_encoder_ctl(m_encoder, OPUS_SET_PACKET_LOSS_PERC(kExpectedLossPercent));
        opus_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(kComplexity));
        opus_encoder_ctl(m_encoder, OPUS_SET_VBR(cbr ? 0 : 1));
    }
}

OpusCodec::~OpusCodec()
{
    if (m_encoder)
        opus_encoder_destroy(m_encoder);
    if (m_decoder)
        opus_decoder_destroy(m_decoder);
    if (m_repacketizer)
        opus_repacketizer_destroy(m_repacketizer);
}

int OpusCodec::encode(const int16_t *pcm, int samples, uint8_t *out, int outCap)
{
    int perMs = m_sampleRate / 1000;
    // Accepts whole 10 ms steps up to 120 ms. At 16000 Hz that is 160 to 1920 samples in multiples
    // of 160, so 240 samples (15 ms) give -1.
    if (samples <= 0 || samples % (10 * perMs) != 0 || samples > 120 * perMs)
        return -1;
    int ms = samples / perMs;
    if (isNativeDuration(ms)) {
        int n = opus_encode(m_encoder, pcm, samples, out, outCap);
        return n > 0 ? n : -1;
    }
    // 30, 50, 70, 90 and 110 ms: 10 ms frames joined into one packet.
    int frame = 10 * perMs;
    int frames = samples / frame;
    // The repacketizer keeps pointers into these parts and copies nothing until
    // opus_repacketizer_out(), so the buffer must outlive that call and must not be resized.
    std::vector<uint8_t> parts(static_cast<size_t>(frames) * kMaxFrameBytes);
    // Drops the frames of the previous call, which would otherwise be joined to this packet.
    opus_repacketizer_init(m_repacketizer);
    for (int i = 0; i < frames; ++i) {
        uint8_t *part = parts.data() + static_cast<size_t>(i) * kMaxFrameBytes;
        int n = opus_encode(m_encoder, pcm + i * frame, frame, part, kMaxFrameBytes);
        // Joining fails when a part's mode, bandwidth or channel setting differs from the first
        // part's; the whole packet is then given up.
        if (n <= 0 || opus_repacketizer_cat(m_repacketizer, part, n) != OPUS_OK)
            return -1;
    }
    int n = opus_repacketizer_out(m_repacketizer, out, outCap);
    return n > 0 ? n : -1;
}

int OpusCodec::decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap)
{
    // Measuring first refuses a packet that is malformed or longer than pcmCap before the
    // decoder's state is touched.
    int samples = payloadSamples(payload, len);
    if (samples < 0 || samples > pcmCap)
        return -1;
    int n = opus_decode(m_decoder, payload, len, pcm, pcmCap, 0);
    return n > 0 ? n : -1;
}

int OpusCodec::payloadSamples(const uint8_t *payload, int len) const
{
    if (len <= 0)
        return -1;
    // Counts at the decoder's rate, not the 48000 Hz RTP clock: 20 ms at 16000 Hz gives 320.
    int n = opus_packet_get_nb_samples(payload, len, m_sampleRate);
    return n > 0 ? n : -1;
}

void OpusCodec::conceal(int16_t *pcm, int samples)
{
    // The decoder conceals in steps of 2.5 ms; the tail of an odd request is silence.
    int step = m_sampleRate / 400;
    // At 16000 Hz a step is 40 samples, so a request for 100 has 80 concealed and 20 zeroed.
    int whole = samples / step * step;
    int done = whole > 0 ? opus_decode(m_decoder, nullptr, 0, pcm, whole, 0) : 0;
    if (done < 0)
        done = 0;
    if (done < samples)
        std::memset(pcm + done, 0, sizeof(int16_t) * (samples - done));
}

}  // namespace mediakit
