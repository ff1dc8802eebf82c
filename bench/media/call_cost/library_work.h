// The signal work of one engine's side of a call, done by the libraries alone on this
// thread: per packet one encode and one decode, the resampling between the codec's rate and
// the mixer's 16 kHz both ways, the mix of each 10 ms frame, the echo canceller with its
// noise suppressor on each 10 ms microphone frame (on in a call as shipped) and, with SRTP,
// one protect and one unprotect.
#pragma once

namespace call_cost {

// CPU seconds that `seconds` of a call's audio take; negative when the codec cannot be made.
double libraryWorkSeconds(int codecNumber, int payloadType, bool srtp, double seconds);

}  // namespace call_cost
