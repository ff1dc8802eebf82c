// RTCP compound packets as they arrive from the peer; what the walk reports is checked against
// the packet it came from.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "rtcp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // The first four bytes are the SSRC the reader takes as its own.
    uint32_t ours = static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    std::vector<uint8_t> packet(data + 4, data + size);
    mediakit::RtcpInfo info;
    bool ok = mediakit::parseRtcpCompound(packet.data(), static_cast<int>(packet.size()), ours, &info);
    if (ok && packet.size() < 4)
        abort();
    if (info.hasBlockForUs && info.block.ssrc != ours)
        abort();
    if (info.block.cumulativeLost < -0x800000 || info.block.cumulativeLost > 0x7FFFFF)
        abort();
    return 0;
}
