// Framing of one payload for the line.
#include "console/Frame.h"

#include "console/Crc.h"

namespace ExtConsole {

// Builds a complete frame in one allocation: header, payload copy, then the payload's CRC-16. A
// 3-byte payload gives 13 bytes, with a length field of 5 because the two CRC bytes are counted in
// it.
QByteArray buildFrame(int address, const QByteArray &payload)
{
    const int size = payload.size();
    QByteArray frame(kHeaderSize + size + kTrailerSize, Qt::Uninitialized);
    uint8_t *p = reinterpret_cast<uint8_t *>(frame.data());
    for (int i = 0; i < kPreambleSize; i++)
        p[i] = kPreambleByte;
    const int length = size + kTrailerSize;
    p[4] = static_cast<uint8_t>(address);
    p[5] = static_cast<uint8_t>(length & 0xff);
    p[6] = static_cast<uint8_t>(length >> 8);
    // Covers bytes 0 to 6, preamble included, so address and length must already be in place.
    p[7] = crc8(0, p, 7);
    const uint8_t *data = reinterpret_cast<const uint8_t *>(payload.constData());
    std::copy(data, data + size, p + kHeaderSize);
    const uint16_t crc = crc16(data, static_cast<size_t>(size));
    p[kHeaderSize + size] = static_cast<uint8_t>(crc & 0xff);
    p[kHeaderSize + size + 1] = static_cast<uint8_t>(crc >> 8);
    return frame;
}

}  // namespace ExtConsole
