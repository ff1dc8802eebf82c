// The signal work of one engine's side of a call, by the libraries alone.
#include "library_work.h"

#include <speex/speex_resampler.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mediakit/codec_factory.h"
#include "mediakit/echo_canceller.h"
#include "mediakit/media_port.h"
#include "mediakit/srtp_session.h"

namespace call_cost {
namespace {

// Repeats one side's signal work for a call in a plain loop, with no sockets, devices or pacing,
// and returns the CPU seconds it took. Each 20 ms packet goes through echo cancelling, resampling
// to the codec's rate, encoding, optional SRTP both ways, decoding, resampling back and mixing.
// The decoded audio is kept in a buffer that feeds the next packet's echo, so the order of the
// steps matters. A negative result means that a library could not be set up or a packet failed.
const char kKeyA[] = "oCT2zYhCTV51xAGlPy7Wj4rAS6dJ8GB2ItI6Fl7V";
const char kKeyB[] = "oD3GqIRHprjpXlifNKycnjyWKLILKUHaCxXCqk0w";
constexpr int kPacketMs = 20;

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// unique_ptr does not call its deleter on null, so the null resampler used for equal rates needs
// no check here.
struct ResamplerCloser {
    void operator()(SpeexResamplerState *r) const { speex_resampler_destroy(r); }
};
using Resampler = std::unique_ptr<SpeexResamplerState, ResamplerCloser>;

// Equal rates give a null pointer, which resample() treats as a plain copy; a codec at 16 kHz
// therefore costs no resampling.
Resampler resampler(int from, int to)
{
    int err = 0;
    return Resampler(from == to ? nullptr : speex_resampler_init(1, from, to, SPEEX_RESAMPLER_QUALITY_VOIP, &err));
}

void resample(SpeexResamplerState *r, const int16_t *in, int inCount, int16_t *out, int outCount)
{
    if (!r) {
        std::copy(in, in + std::min(inCount, outCount), out);
        return;
    }
    // Speex takes the lengths by pointer, as room on entry and as samples used and written on
    // return, so they need to be local variables.
    spx_uint32_t inLen = static_cast<spx_uint32_t>(inCount), outLen = static_cast<spx_uint32_t>(outCount);
    speex_resampler_process_int(r, 0, in, &inLen, out, &outLen);
}

}  // namespace

double libraryWorkSeconds(int codecNumber, int payloadType, bool srtp, double seconds)
{
    std::unique_ptr<mediakit::Codec> encoder = mediakit::createCodec(codecNumber, payloadType);
    std::unique_ptr<mediakit::Codec> decoder = mediakit::createCodec(codecNumber, payloadType);
    if (!encoder || !decoder)
        return -1;
    std::unique_ptr<mediakit::SrtpSession> sender, receiver;
    if (srtp) {
        std::string error;
        sender = mediakit::SrtpSession::create("AES_CM_128_HMAC_SHA1_80", kKeyA, kKeyB, &error);
        // The keys are swapped against the sender's, so that this session can open what the other
        // one protects.
        receiver = mediakit::SrtpSession::create("AES_CM_128_HMAC_SHA1_80", kKeyB, kKeyA, &error);
        if (!sender || !receiver)
            return -1;
    }
    const int rate = encoder->sampleRate();
    const int mixPacket = mediakit::kMixRate * kPacketMs / 1000;
    // For a codec at 8 kHz this is 160 samples, against 320 on the mix side.
    const int codecPacket = rate * kPacketMs / 1000;
    Resampler down = resampler(mediakit::kMixRate, rate), up = resampler(rate, mediakit::kMixRate);
    // The engine's canceller: 128 ms tail, noise suppressor on.
    mediakit::EchoCanceller canceller(128, true, mediakit::kMixRate, mediakit::kMixFrameSamples);
    if (!canceller.valid())
        return -1;

    // A second of a tone at 16 kHz, made beforehand, and the near end's own voice.
    std::vector<int16_t> voice(mediakit::kMixRate), near(mediakit::kMixRate);
    // Both tones have a whole number of cycles in a second, so going back to the start after 50
    // packets of 320 samples makes no jump.
    for (size_t i = 0; i < voice.size(); ++i) {
        voice[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * i / mediakit::kMixRate));
        near[i] = static_cast<int16_t>(2000 * std::sin(2 * M_PI * 700 * i / mediakit::kMixRate));
    }
    std::vector<int16_t> pcm(codecPacket), decoded(5760), back(mixPacket), mix(mixPacket), mic(mixPacket),
        cleaned(mixPacket);
    uint8_t packet[1500 + mediakit::SrtpSession::kMaxOverhead];
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    long sink = 0;

    // 20 s of voice make 1000 packets.
    const long packets = std::lround(seconds * 1000 / kPacketMs);
    const double start = threadCpuSeconds();
    for (long p = 0; p < packets; ++p) {
        // The microphone hears the near end and an echo of what the speaker played (the last
        // packet's audio); the canceller takes the echo out before the mix.
        const int16_t *in = &voice[static_cast<size_t>(p % 50) * mixPacket];
        const int16_t *talk = &near[static_cast<size_t>(p % 50) * mixPacket];
        for (int i = 0; i < mixPacket; ++i)
            mic[i] = static_cast<int16_t>(talk[i] + back[i] / 4);
        // The canceller works on 10 ms frames, so a packet takes two calls, in time order because
        // it adapts from one frame to the next.
        for (int f = 0; f < mixPacket; f += mediakit::kMixFrameSamples)
            canceller.process(mic.data() + f, back.data() + f, cleaned.data() + f);
        // The encoder gets the prepared voice; the cleaned microphone signal goes only into the
        // mix below.
        resample(down.get(), in, mixPacket, pcm.data(), codecPacket);
        int len = encoder->encode(pcm.data(), codecPacket, packet + 12, 1500 - 12);
        if (len <= 0)
            return -1;
        int total = 12 + len;
        if (srtp) {
            std::memset(packet, 0, 12);
            packet[0] = 0x80;
            packet[2] = static_cast<uint8_t>(sequence >> 8);
            // The number goes up only after both its bytes are stored. Every packet needs a new
            // one, since SRTP's replay check refuses a repeat.
            packet[3] = static_cast<uint8_t>(sequence++);
            std::memcpy(packet + 4, &timestamp, 4);
            timestamp += static_cast<uint32_t>(codecPacket);
            packet[8] = 0x12;
            // Protecting lengthens total by the authentication tag and unprotecting takes it off
            // again: 160 bytes of PCMU go from 172 to 182 and back to 172. The decoder below can
            // thus use total - 12 with or without SRTP.
            if (!sender->protectRtp(packet, &total, static_cast<int>(sizeof packet)) ||
                receiver->unprotectRtp(packet, &total) != mediakit::SrtpSession::Result::Ok)
                return -1;
        }
        const int got = decoder->decode(packet + 12, total - 12, decoded.data(), static_cast<int>(decoded.size()));
        // A negative count from the decoder becomes 0 here, as it would otherwise turn into a huge
        // unsigned length in resample().
        resample(up.get(), decoded.data(), std::max(got, 0), back.data(), mixPacket);
        // The mixer's two sinks of each 10 ms frame: the speaker and the stream.
        for (int i = 0; i < mixPacket; ++i)
            mix[i] = static_cast<int16_t>(std::clamp(back[i] + cleaned[i], -32768, 32767));
        sink += mix[mixPacket / 2];
    }
    // Set-up and tone making lie before the start reading, so only the packet loop counts. The
    // caller divides by the call's length: 0.1 s spent on 20 s of voice is 0.5 % of a core.
    const double spent = threadCpuSeconds() - start;
    return sink == 42 ? spent + 1e-12 : spent;  // keeps the mix from being optimised away
}

}  // namespace call_cost
