// Codec by the signalling side's codec number (the codec_type of a call's RTP row).
#pragma once

#include <memory>

#include "mediakit/codec.h"

namespace mediakit {

// Codec id of a codec number ("PCMA", "G729", "OPUS" ...), or nullptr for a number with no
// codec here: 4 and 5 (G.729 annex B), 7 and 13 (G.723.1), 10 (T.38), 11 and 12 (G.711.1),
// 14 (Opus without its rate settings), 19 (iLBC, no library) and anything unknown.
const char *codecIdForNumber(int codecNumber);

// Creates the codec for a codec number with the payload type the stream uses: the negotiated
// one (rowPayloadType) where the codec's type is dynamic, its static type for G.711 and G.722.
// Opus 15..18 run at 8000 Hz (15, 16) or 16000 Hz (17, 18), constant bit rate for 15 and 17.
// Returns nullptr exactly when codecIdForNumber() does.
std::unique_ptr<Codec> createCodec(int codecNumber, int rowPayloadType);

}  // namespace mediakit
