// Codec by codec number.
#include "mediakit/codec_factory.h"

#include "g711_codec.h"
#include "g722_codec.h"
#include "g726_codec.h"
#include "g729_codec.h"
#include "opus_codec.h"

namespace mediakit {
namespace {

// Maps a codec number to its id text and to a new Codec object. The two switches accept the same
// numbers, so a number added to one belongs in the other too; an unlisted number gives nullptr
// from both. Codecs that can fail to set up pass through keepIfValid(), so callers of
// createCodec() must be ready for nullptr even with a listed number. G.711 and G.722 disregard
// rowPayloadType and use the static types below.
constexpr int kPcmuStaticPt = 0;
constexpr int kPcmaStaticPt = 8;
constexpr int kG722StaticPt = 9;

template <typename T>
std::unique_ptr<Codec> keepIfValid(std::unique_ptr<T> codec)
{
    // On failure the object is destroyed on return, as the parameter owns it.
    if (!codec->valid())
        return nullptr;
    return codec;
}

}  // namespace

const char *codecIdForNumber(int codecNumber)
{
    switch (codecNumber) {
    case 1: return "PCMA";
    case 2: return "PCMU";
    case 3: case 6: return "G729";
    case 8: return "G726_24";
    case 9: return "G726_32";
    case 15: case 16: case 17: case 18: return "OPUS";
    case 20: case 21: case 22: case 23: return "G722";
    default: return nullptr;
    }
}

std::unique_ptr<Codec> createCodec(int codecNumber, int rowPayloadType)
{
    switch (codecNumber) {
    case 1:
        return std::make_unique<G711Codec>(G711Codec::Law::Alaw, kPcmaStaticPt);
    case 2:
        return std::make_unique<G711Codec>(G711Codec::Law::Ulaw, kPcmuStaticPt);
    case 3: case 6:
        return keepIfValid(std::make_unique<G729Codec>(rowPayloadType));
    case 8:
        return keepIfValid(std::make_unique<G726Codec>(24000, rowPayloadType));
    case 9:
        return keepIfValid(std::make_unique<G726Codec>(32000, rowPayloadType));
    case 15: case 16: case 17: case 18: {
        // So 15 is 8000 Hz with cbr, 16 is 8000 Hz without, 17 is 16000 Hz with and 18 is 16000 Hz
        // without.
        int rate = codecNumber <= 16 ? 8000 : 16000;
        bool cbr = codecNumber == 15 || codecNumber == 17;
        return keepIfValid(std::make_unique<OpusCodec>(rate, cbr, rowPayloadType));
    }
    case 20: case 21: case 22: case 23:
        // Always 64 kbit/s on the static payload type, whatever rate the number names.
        return keepIfValid(std::make_unique<G722Codec>(kG722StaticPt));
    default:
        return nullptr;
    }
}

}  // namespace mediakit
