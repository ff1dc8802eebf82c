// Bytes from the expansion modules' line through the receiver's state machine, and every
// frame it accepts through the TLV iteration the console uses. Input: records, each a
// chunk as one read of the line gives it; a record whose first byte is odd follows a pause
// longer than the inter-packet timeout.
#include <stdint.h>
#include <stddef.h>

#include "console/ExtDataPolling.h"
#include "console/PacketHandle.h"
#include "fuzz_input.h"
#include "phone/sundry.h"

namespace {

size_t g_values;

ExtConsole::ExtDataPolling &receiver()
{
    static auto *polling = new ExtConsole::ExtDataPolling([](uint8_t *, int) { return 0; },
                                                          [](const ExtConsole::ReceivedFrame &view) {
                                                              ExtConsole::ReceivedFrame frame = view;
                                                              ExtConsole::PacketHandle tlv;
                                                              for (bool more = frame.firstTlv(tlv); more;
                                                                   more = frame.nextTlv(tlv))
                                                                  g_values += static_cast<size_t>(tlv.value.size());
                                                          });
    return *polling;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A warning per broken packet: to standard output, which the runs close, not to the log
    // the runs keep (gigabytes in ten minutes).
    logSetOutput(1, "Console");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExtConsole::ExtDataPolling &polling = receiver();
    polling.feed(nullptr, 0, true);
    fuzz::Input input(data, size);
    const uint8_t *chunk;
    size_t n;
    while (input.record(&chunk, &n)) {
        if (n > 0 && (chunk[0] & 1))
            polling.feed(nullptr, 0, true);
        polling.feed(chunk, static_cast<int>(n));
    }
    return 0;
}
