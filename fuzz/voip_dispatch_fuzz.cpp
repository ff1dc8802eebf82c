// Frames other programs send the SIP program: each through the broker link's dispatcher into
// its handlers, the way the main loop hands them over, with a recording sender in place of the
// bus and this process bound as the "sip" task (no SIP engine runs). The program starts
// configured from the default tree, and what a frame changes stays for the next, as in the
// running program. Input: records, each a frame's source module (first byte) and payload.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "phone/config_codec.h"
#include "voip_fuzz_support.h"

namespace {

// Settings the harness leaves out of configuration frames: the STUN client would resolve and
// query servers the input names, and the trace settings could send this process's log to the
// system log.
std::vector<uint8_t> without_outside_effects(const uint8_t *payload, size_t len)
{
    uint8_t cmd;
    std::vector<config_item> items;
    if (config_codec_decode(payload, len, &cmd, &items) != 0 || (cmd != eResponse && cmd != eNotify))
        return std::vector<uint8_t>(payload, payload + len);
    std::vector<config_item> kept;
    for (const config_item &item : items) {
        if (item.node && (item.node->find("STUN") != std::string::npos ||
                          item.node->find("Trace") != std::string::npos))
            continue;
        kept.push_back(item);
    }
    if (kept.size() == items.size())
        return std::vector<uint8_t>(payload, payload + len);
    return config_codec_encode(cmd, kept);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    voip_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t *record;
    size_t length;
    while (in.record(&record, &length)) {
        if (length == 0)
            continue;
        uint8_t src = record[0] % MODULE_COUNT;
        std::vector<uint8_t> payload = without_outside_effects(record + 1, length - 1);
        voip_fuzz::dispatch(src, payload.data(), payload.size());
    }
    return 0;
}
