// The module side of the line's framing, written on its own (bitwise checksums, its own
// decoder) so that a mistake in the phone's codec cannot hide on both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace consolesim {

using Bytes = std::vector<uint8_t>;

// CRC-8/SMBUS and CRC-16/CCITT-FALSE, bit by bit.
uint8_t crc8(const uint8_t *data, size_t size);
uint16_t crc16(const uint8_t *data, size_t size);

struct Tlv {
    uint8_t num = 0;
    uint8_t cmd = 0;
    uint8_t op = 0;
    Bytes value;
};

// Preamble, address, length, header CRC, payload, payload CRC.
Bytes encodeFrame(int address, const Bytes &payload);
// NUM, CMD, OP, value.
Bytes singlePayload(const Tlv &tlv);
// 0, 5, 0, then each TLV with its u16 length.
Bytes containerPayload(const std::vector<Tlv> &tlvs);
// The TLVs of a payload: one, or the sub-TLVs of a container up to the first that does not fit.
std::vector<Tlv> splitPayload(const Bytes &payload);

// Frames from a byte stream. A module takes payloads up to 5122 bytes (a full container).
class FrameDecoder {
public:
    using Handler = std::function<void(int address, const Bytes &payload)>;
    explicit FrameDecoder(Handler handler) : m_handler(std::move(handler)) {}
    void feed(const uint8_t *data, size_t size);
    int good() const { return m_good; }
    int bad() const { return m_bad; }

private:
    Handler m_handler;
    Bytes m_frame;
    int m_preamble = 0;
    int m_good = 0;
    int m_bad = 0;
};

}  // namespace consolesim
