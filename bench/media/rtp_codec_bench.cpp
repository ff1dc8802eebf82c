// CPU per 20 ms packet: encode+decode through the media layer's codecs and SRTP
// protect+unprotect through its session, each beside the library called directly.
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <opus/opus.h>
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/bitstream.h>
#include <spandsp/g711.h>
#include <spandsp/g722.h>
#include <spandsp/g726.h>
#include <srtp2/srtp.h>

#include "mediakit/codec_factory.h"
#include "mediakit/srtp_session.h"

namespace {

// Each row of the table times the same packet work twice, through the media layer and through the
// bare library, and prints both costs and their ratio. The layer and library functions set up
// their state first and hand perPacketUs a lambda for one packet, so set-up is not timed. Codec
// input comes from speechLike, one second of sound reused as a ring of 50 packets; SRTP input
// comes from fillPacket. The two sides of a row must agree in rate, packet length and settings, or
// the ratio compares different work.
constexpr int kPackets = 3000;

// Counts the CPU time of the calling thread alone: sleeping, being preempted and work done on
// other threads do not show.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Microseconds of CPU per call of `work` (one packet).
double perPacketUs(const std::function<void(int)> &work)
{
    // These 100 calls are not timed; they let caches and adaptive codec state settle first.
    for (int i = 0; i < 100; ++i)
        work(i);
    double start = cpuSeconds();
    for (int i = 0; i < kPackets; ++i)
        work(i);
    // For example, 0.03 s of CPU over 3000 packets is 10 us each.
    return (cpuSeconds() - start) * 1e6 / kPackets;
}

// A 220 Hz tone whose loudness swings between 0.2 and 1 three times a second, plus a weaker 1370
// Hz tone. The sum stays within 6000 + 2000 = 8000, far from the int16_t limits. All three
// frequencies are whole numbers, so one second of it repeats without a jump when packet 49 is
// followed by packet 0.
std::vector<int16_t> speechLike(int rate, int samples)
{
    std::vector<int16_t> v(samples);
    for (int i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        v[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                                    2000 * std::sin(2 * M_PI * 1370 * t));
    }
    return v;
}

void report(const char *what, double ours, double library)
{
    // A ratio above 1 means the layer costs more: 3 us against 2 us prints 1.50. A library time of
    // zero prints 0.00 instead of dividing by it.
    std::printf("%-22s %9.2f us %9.2f us %7.2f\n", what, ours, library, library > 0 ? ours / library : 0.0);
}

double layerCodec(int number, int pt)
{
    auto codec = mediakit::createCodec(number, pt);
    // A fiftieth of a second is 20 ms: 160 samples at 8000 Hz, 320 at 16000 Hz.
    int samples = codec->sampleRate() / 50;
    std::vector<int16_t> in = speechLike(codec->sampleRate(), samples * 50);
    std::vector<int16_t> out(6000);
    uint8_t payload[1500];
    return perPacketUs([&](int i) {
        const int16_t *pcm = in.data() + (i % 50) * samples;
        // The encoder's own length goes to the decoder, since the payload size depends on the
        // codec and may vary between packets.
        int len = codec->encode(pcm, samples, payload, sizeof(payload));
        codec->decode(payload, len, out.data(), static_cast<int>(out.size()));
    });
}

double libraryG711(bool alaw)
{
    std::vector<int16_t> in = speechLike(8000, 160 * 50);
    uint8_t payload[160];
    int16_t out[160];
    return perPacketUs([&](int i) {
        const int16_t *pcm = in.data() + (i % 50) * 160;
        // G.711 turns each sample into one byte, so 160 samples fill the 160-byte payload exactly.
        for (int k = 0; k < 160; ++k)
            payload[k] = alaw ? linear_to_alaw(pcm[k]) : linear_to_ulaw(pcm[k]);
        for (int k = 0; k < 160; ++k)
            out[k] = alaw ? alaw_to_linear(payload[k]) : ulaw_to_linear(payload[k]);
    });
}

double libraryG722()
{
    // Given a null state, spandsp allocates one, which is why both are freed below. At 64 kbit/s,
    // 320 samples at 16 kHz become 160 bytes.
    g722_encode_state_t *enc = g722_encode_init(nullptr, 64000, 0);
    g722_decode_state_t *dec = g722_decode_init(nullptr, 64000, 0);
    std::vector<int16_t> in = speechLike(16000, 320 * 50);
    uint8_t payload[160];
    int16_t out[320];
    double us = perPacketUs([&](int i) {
        int len = g722_encode(enc, payload, in.data() + (i % 50) * 320, 320);
        g722_decode(dec, out, payload, len);
    });
    g722_encode_free(enc);
    g722_decode_free(dec);
    return us;
}

double libraryG726(int rate)
{
    // Encoder and decoder must share rate and packing, or the codes are read from the wrong bits.
    // At 24000 bit/s a packet is 160 samples of 3 bits, 60 bytes; at 32000 it is 80, so the
    // 100-byte payload holds either.
    g726_state_t *enc = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    g726_state_t *dec = g726_init(nullptr, rate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::vector<int16_t> in = speechLike(8000, 160 * 50);
    uint8_t payload[100];
    int16_t out[160];
    double us = perPacketUs([&](int i) {
        int len = g726_encode(enc, payload, in.data() + (i % 50) * 160, 160);
        g726_decode(dec, out, payload, len);
    });
    g726_free(enc);
    g726_free(dec);
    return us;
}

double libraryG729()
{
    // Zero turns voice activity detection off, so each frame is a full 10 bytes and the second can
    // sit at a fixed offset.
    auto *enc = initBcg729EncoderChannel(0);
    auto *dec = initBcg729DecoderChannel();
    std::vector<int16_t> in = speechLike(8000, 160 * 50);
    uint8_t payload[20];
    int16_t out[160];
    double us = perPacketUs([&](int i) {
        const int16_t *pcm = in.data() + (i % 50) * 160;
        uint8_t len = 0;
        // G.729 works on 10 ms frames of 80 samples, so a 20 ms packet takes two calls each way,
        // in order, because both channels carry state from frame to frame.
        bcg729Encoder(enc, pcm, payload, &len);
        bcg729Encoder(enc, pcm + 80, payload + 10, &len);
        bcg729Decoder(dec, payload, 10, 0, 0, 0, out);
        bcg729Decoder(dec, payload + 10, 10, 0, 0, 0, out + 80);
    });
    closeBcg729EncoderChannel(enc);
    closeBcg729DecoderChannel(dec);
    return us;
}

double libraryOpus(int rate, bool cbr)
{
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &err);
    OpusDecoder *dec = opus_decoder_create(rate, 1, &err);
    // These settings decide how much work the encoder does, complexity above all; changing one
    // alters the baseline that the layer's figure is divided by.
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(OPUS_AUTO));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(2));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(5));
    opus_encoder_ctl(enc, OPUS_SET_VBR(cbr ? 0 : 1));
    int samples = rate / 50;
    std::vector<int16_t> in = speechLike(rate, samples * 50);
    uint8_t payload[1500];
    std::vector<int16_t> out(6000);
    long decoded = 0;
    double us = perPacketUs([&](int i) {
        int len = opus_encode(enc, in.data() + (i % 50) * samples, samples, payload, sizeof(payload));
        // Sums the decoded samples. An error returns a negative number, so a baseline that fails
        // throughout ends at or below zero and is reported after the timing.
        decoded += opus_decode(dec, payload, len, out.data(), static_cast<int>(out.size()), 0);
    });
    opus_encoder_destroy(enc);
    opus_decoder_destroy(dec);
    if (decoded <= 0)
        std::printf("opus baseline decoded nothing\n");
    return us;
}

const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";

// A 20 ms G.711 packet: 12-byte header and 160 bytes of payload.
void fillPacket(uint8_t *p, uint16_t seq)
{
    // Writes the whole packet afresh, because protecting encrypts it in place. 0x80 is RTP version
    // 2 with no extras, and 8 is the payload type of PCMA. The sequence number goes high byte
    // first, 258 as 1 and 2, while the SSRC stays the same, so all packets belong to one stream.
    std::memset(p, 0x55, 172);
    p[0] = 0x80;
    p[1] = 8;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[8] = 0x12;
}

double layerSrtp(const char *suite)
{
    std::string error;
    // Both sessions get the same key for both directions, so rx can open what tx protects.
    auto tx = mediakit::SrtpSession::create(suite, kKeyA, kKeyA, &error);
    auto rx = mediakit::SrtpSession::create(suite, kKeyA, kKeyA, &error);
    uint8_t packet[400];
    return perPacketUs([&](int i) {
        fillPacket(packet, static_cast<uint16_t>(i));
        // Set again for each packet: protecting raises it by the authentication tag, 172 to 182
        // with an 80-bit tag, and unprotecting brings it back. The 400-byte buffer leaves room for
        // that growth.
        int len = 172;
        tx->protectRtp(packet, &len, sizeof(packet));
        rx->unprotectRtp(packet, &len);
    });
}

double librarySrtp(bool tag80)
{
    // The same key bytes as kKeyA.
    static const uint8_t key[30] = {0xa0, 0x24, 0xf6, 0xcd, 0x88, 0x42, 0x4d, 0x5e, 0x75, 0xc4,
                                    0x01, 0xa5, 0x3f, 0x2e, 0xd6, 0x8f, 0x8a, 0xc0, 0x4b, 0xa7,
                                    0x49, 0xf0, 0x60, 0x76, 0x22, 0xd2, 0x3a, 0x16, 0x5e, 0xd5};
    srtp_policy_t policy;
    // Zeroing also leaves the policy's next pointer null, which ends the list that srtp_create
    // walks.
    std::memset(&policy, 0, sizeof(policy));
    if (tag80)
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
    else
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.key = const_cast<uint8_t *>(key);
    policy.ssrc.type = ssrc_any_outbound;
    srtp_t tx, rx;
    srtp_create(&tx, &policy);
    // The same policy serves both sessions; only the direction changes, outbound for protecting
    // and inbound for unprotecting.
    policy.ssrc.type = ssrc_any_inbound;
    srtp_create(&rx, &policy);
    uint8_t packet[400];
    double us = perPacketUs([&](int i) {
        fillPacket(packet, static_cast<uint16_t>(i));
        int len = 172;
        srtp_protect(tx, packet, &len);
        srtp_unprotect(rx, packet, &len);
    });
    srtp_dealloc(tx);
    srtp_dealloc(rx);
    return us;
}

}  // namespace

int main()
{
    std::printf("CPU per 20 ms packet (%d packets each)\n", kPackets);
    std::printf("%-22s %12s %12s %7s\n", "", "media layer", "library", "ratio");
    report("PCMA encode+decode", layerCodec(1, 8), libraryG711(true));
    report("PCMU encode+decode", layerCodec(2, 0), libraryG711(false));
    report("G722 encode+decode", layerCodec(20, 9), libraryG722());
    report("G726_24 encode+decode", layerCodec(8, 111), libraryG726(24000));
    report("G726_32 encode+decode", layerCodec(9, 112), libraryG726(32000));
    report("G729 encode+decode", layerCodec(3, 18), libraryG729());
    report("OPUS 8k CBR enc+dec", layerCodec(15, 107), libraryOpus(8000, true));
    report("OPUS 16k VBR enc+dec", layerCodec(18, 107), libraryOpus(16000, false));
    // The library is initialised by the first layer session.
    double layer80 = layerSrtp("AES_CM_128_HMAC_SHA1_80");
    // librarySrtp does not initialise libsrtp itself, so the layer's run has to come first. C++
    // leaves the order of evaluating arguments open, hence the separate variable; in the next row
    // the library is already initialised and either order works.
    report("SRTP _80 prot+unprot", layer80, librarySrtp(true));
    report("SRTP _32 prot+unprot", layerSrtp("AES_CM_128_HMAC_SHA1_32"), librarySrtp(false));
    std::printf("(G.711 baseline: spandsp's conversion; the layer's codecs add loss-concealment history)\n");
    return 0;
}
