// TLV iteration over a received frame.
#include "console/ReceivedFrame.h"

#include "console/Frame.h"

namespace ExtConsole {

// Reads the checksum and the TLVs straight from the frame's buffer. firstTlv() either returns the
// single TLV or sets the cursor that nextTlv() then moves along, so it has to be called first.
uint16_t ReceivedFrame::frameCrc() const
{
    const uint8_t *crc = payloadEnd();
    return static_cast<uint16_t>(crc[0] | (crc[1] << 8));
}

bool ReceivedFrame::firstTlv(PacketHandle &out)
{
    m_cursor = nullptr;
    const uint8_t *p = m_buffer + kHeaderSize;
    if (p[1] != Cmd::Container) {
        out.num = p[0];
        out.cmd = p[1];
        out.op = p[2];
        // The length includes 3 TLV header bytes and 2 CRC bytes: a length of 5 is an empty value.
        out.value = QByteArray(reinterpret_cast<const char *>(p + kTlvHeader), length() - kMinLength);
        return true;
    }
    // One sub-TLV needs at least 3 + 5 + 2 = 10.
    if (length() <= 9)
        return false;
    m_cursor = p + kTlvHeader;
    return nextTlv(out);
}

bool ReceivedFrame::nextTlv(PacketHandle &out)
{
    if (!m_cursor)
        return false;
    const uint8_t *end = payloadEnd();
    const uint8_t *p = m_cursor;
    // Cleared first, so every failure below also ends the iteration.
    m_cursor = nullptr;
    if (end - p < kSubTlvHeader)
        return false;
    const int len = p[3] | (p[4] << 8);
    if (end - p - kSubTlvHeader < len)
        return false;
    out.num = p[0];
    out.cmd = p[1];
    out.op = p[2];
    out.value = QByteArray(reinterpret_cast<const char *>(p + kSubTlvHeader), len);
    if (p + kSubTlvHeader + len < end)
        m_cursor = p + kSubTlvHeader + len;
    return true;
}

}  // namespace ExtConsole
