// Frames that reach this test process through libparley's receive queue.
#ifndef TESTING_PARLEY_FRAMES_H
#define TESTING_PARLEY_FRAMES_H

#include <functional>
#include <optional>

#include "testing/BusClient.h"

namespace phone_test {

// The next frame from the queue that wanted accepts, within timeoutMs; frames it refuses are
// dropped. Empty after the time-out.
std::optional<BusFrame> nextParleyFrame(const std::function<bool(const BusFrame &)> &wanted, int timeoutMs);

}  // namespace phone_test

#endif
