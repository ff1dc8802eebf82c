// STUN answers as they arrive from the server: the parser, then the encoder on what it read,
// whose output must parse again to the same addresses.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "stunnerc/stun_message.h"

namespace {

bool sameAddress(const stun_address &a, const stun_address &b)
{
    return a.present == b.present && (!a.present || (a.family == b.family && a.port == b.port && a.addr == b.addr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> datagram(data, data + size);
    stun_message msg;
    if (stun_parse(datagram.data(), datagram.size(), &msg) != 0)
        return 0;
    if (msg.unknown_count < 0 || msg.unknown_count > STUN_MAX_UNKNOWN)
        abort();

    uint8_t wire[1024];
    int n = stun_encode(&msg, wire, sizeof wire);
    if (n < 0)
        return 0;
    std::vector<uint8_t> again(wire, wire + n);
    stun_message back;
    if (stun_parse(again.data(), again.size(), &back) != 0)
        abort();
    if (back.type != msg.type || memcmp(back.tid, msg.tid, sizeof msg.tid) != 0 ||
        !sameAddress(back.mapped, msg.mapped) || !sameAddress(back.changed, msg.changed) ||
        !sameAddress(back.source, msg.source) || !sameAddress(back.reflected, msg.reflected))
        abort();
    return 0;
}
