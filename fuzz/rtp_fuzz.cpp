// RTP receive path: each packet's header, then its payload through the codec's length check,
// the jitter buffer and the decoder, in the order a stream takes what its peer sends.
// Input: a codec choice byte, then packets as records.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "jitter_buffer.h"
#include "mediakit/codec_factory.h"
#include "rtp_packet.h"

namespace {

const int kCodecNumbers[] = {1, 2, 3, 8, 9, 15, 18, 20};
const int kDynamicPt = 101;
const int kMaxDecodedSamples = 5760;  // as the stream: 120 ms at 48 kHz

void decodeNext(mediakit::Codec &codec, mediakit::JitterBuffer &jitter, int want)
{
    mediakit::JitterBuffer::Frame frame;
    jitter.get(want, &frame);
    int16_t pcm[kMaxDecodedSamples];
    if (frame.kind == mediakit::JitterBuffer::Frame::Kind::Packet) {
        int got = codec.decode(frame.payload.data(), static_cast<int>(frame.payload.size()), pcm,
                               kMaxDecodedSamples);
        if (got > kMaxDecodedSamples)
            abort();
    } else if (frame.kind == mediakit::JitterBuffer::Frame::Kind::Lost) {
        int samples = static_cast<int>(static_cast<int64_t>(frame.span) * codec.sampleRate() / codec.rtpClockRate());
        codec.conceal(pcm, std::clamp(samples, 1, kMaxDecodedSamples));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    int number = kCodecNumbers[in.byte() % (sizeof kCodecNumbers / sizeof kCodecNumbers[0])];
    std::unique_ptr<mediakit::Codec> codec = mediakit::createCodec(number, kDynamicPt);
    if (!codec)
        abort();
    mediakit::JitterBuffer::Config config;
    config.clockRate = codec->rtpClockRate();
    mediakit::JitterBuffer jitter(config);
    int frameUnits = codec->rtpClockRate() / 50;

    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length)) {
        // A buffer of the packet's own size, so a read past its end is seen.
        std::vector<uint8_t> packet(record, record + length);
        mediakit::RtpHeader header;
        int offset = 0, payloadLen = 0;
        if (!mediakit::parseRtp(packet.data(), static_cast<int>(packet.size()), &header, &offset, &payloadLen))
            continue;
        if (offset < mediakit::kRtpHeaderSize || payloadLen < 0 ||
            static_cast<size_t>(offset) + static_cast<size_t>(payloadLen) > packet.size())
            abort();
        if (header.payloadType != codec->payloadType())
            continue;
        const uint8_t *payload = packet.data() + offset;
        int samples = codec->payloadSamples(payload, payloadLen);
        if (samples <= 0)
            continue;
        int span = static_cast<int>(static_cast<int64_t>(samples) * codec->rtpClockRate() / codec->sampleRate());
        jitter.put(header.timestamp, span, payload, payloadLen);
        decodeNext(*codec, jitter, frameUnits);
    }
    return 0;
}
