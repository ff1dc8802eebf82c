// A read-only view on one received frame whose checksums matched, with a cursor over the
// TLVs of a container. Valid only while the receiver hands the frame on.
#pragma once

#include <cstdint>

#include "console/PacketHandle.h"

namespace ExtConsole {

class ReceivedFrame {
public:
    // buffer holds a whole frame, preamble included.
    explicit ReceivedFrame(const uint8_t *buffer) : m_buffer(buffer) {}

    int address() const { return m_buffer[4]; }
    int length() const { return m_buffer[5] | (m_buffer[6] << 8); }
    uint16_t frameCrc() const;
    const uint8_t *data() const { return m_buffer; }
    int size() const { return length() + 8; }

    // The single TLV, or the first sub-TLV of a container; false when there is none.
    bool firstTlv(PacketHandle &out);
    // The next sub-TLV of a container; false at its end, or when a sub-TLV would run past
    // the payload (the rest of the container is dropped).
    bool nextTlv(PacketHandle &out);

private:
    const uint8_t *payloadEnd() const { return m_buffer + length() + 6; }

    const uint8_t *m_buffer;
    const uint8_t *m_cursor = nullptr;
};

}  // namespace ExtConsole
