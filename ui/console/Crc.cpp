// Table-driven CRC-8/SMBUS and CRC-16/CCITT-FALSE.
#include "console/Crc.h"

#include <array>

namespace {

// Computes both checksums a byte at a time from 256-entry tables built at compile time, where each
// entry is its index after eight shift steps. crc16() seeds the register and hands over to
// crc16Update(), which can also be fed successive pieces through one accumulator.
constexpr std::array<uint8_t, 256> makeCrc8Table()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> makeCrc16Table()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives
        // 0x1021.
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kCrc8 = makeCrc8Table();
constexpr std::array<uint16_t, 256> kCrc16 = makeCrc16Table();

}  // namespace

namespace ExtConsole {

uint8_t crc8(uint8_t init, const uint8_t *buffer, size_t length)
{
    if (!buffer)
        return 0xFF;
    uint8_t crc = init;
    // The register is one byte wide, so all of it goes into the index: from 0, the byte 0x01 gives
    // entry 1, 0x07.
    for (size_t i = 0; i < length; i++)
        crc = kCrc8[crc ^ buffer[i]];
    return crc;
}

void crc16Update(uint16_t &accumulator, const uint8_t *buffer, size_t length)
{
    if (!buffer)
        return;
    uint16_t crc = accumulator;
    // The high byte picks the entry while the low byte moves up: from 0xFFFF, the byte 0xFF picks
    // entry 0 and leaves 0xFF00.
    for (size_t i = 0; i < length; i++)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ buffer[i]) & 0xff]);
    accumulator = crc;
}

uint16_t crc16(const uint8_t *buffer, size_t length)
{
    uint16_t crc = 0xFFFF;
    if (buffer && length > 0)
        crc16Update(crc, buffer, length);
    return crc;
}

}  // namespace ExtConsole
