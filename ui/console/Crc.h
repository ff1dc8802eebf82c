// The two checksums of the module line, table-driven, most significant bit first:
// CRC-8/SMBUS over the frame header, CRC-16/CCITT-FALSE over the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ExtConsole {

// Polynomial 0x07 from init; 0xFF when buffer is null.
uint8_t crc8(uint8_t init, const uint8_t *buffer, size_t length);
// Polynomial 0x1021, fed on from the accumulator (seed it with 0xFFFF).
void crc16Update(uint16_t &accumulator, const uint8_t *buffer, size_t length);
// One shot from 0xFFFF; 0xFFFF for an empty or missing buffer.
uint16_t crc16(const uint8_t *buffer, size_t length);

}  // namespace ExtConsole
