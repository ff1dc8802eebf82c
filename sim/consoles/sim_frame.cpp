// Framing on the module side.
#include "sim_frame.h"

namespace consolesim {

namespace {
const uint8_t kPreamble = 0xA0;
// The length field counts the two CRC bytes too: a payload of 5122 plus 2.
const size_t kLongestLength = 5124;
}  // namespace

// Starts at 0 with no final XOR, so a run over data followed by its own CRC gives 0; the decoder's
// header check relies on that. The single byte 0x01 gives 0x07.
uint8_t crc8(const uint8_t *data, size_t size)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

// Starts at 0xFFFF, so leading zero bytes change the result and an empty payload gives 0xFFFF. It
// is sent low byte first.
uint16_t crc16(const uint8_t *data, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

Bytes encodeFrame(int address, const Bytes &payload)
{
    // A key event has 6 payload bytes, so its length field says 8 and the whole frame takes 8 + 6
    // + 2 = 16 bytes.
    const size_t length = payload.size() + 2;
    Bytes frame{kPreamble, kPreamble, kPreamble, kPreamble, static_cast<uint8_t>(address),
                static_cast<uint8_t>(length & 0xff), static_cast<uint8_t>(length >> 8)};
    // The header CRC covers the four preamble bytes as well as address and length.
    frame.push_back(crc8(frame.data(), frame.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const uint16_t crc = crc16(payload.data(), payload.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xff));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

Bytes singlePayload(const Tlv &tlv)
{
    Bytes out{tlv.num, tlv.cmd, tlv.op};
    out.insert(out.end(), tlv.value.begin(), tlv.value.end());
    return out;
}

Bytes containerPayload(const std::vector<Tlv> &tlvs)
{
    Bytes out{0, 5, 0};
    for (const Tlv &tlv : tlvs) {
        out.insert(out.end(), {tlv.num, tlv.cmd, tlv.op, static_cast<uint8_t>(tlv.value.size() & 0xff),
                               static_cast<uint8_t>(tlv.value.size() >> 8)});
        out.insert(out.end(), tlv.value.begin(), tlv.value.end());
    }
    return out;
}

std::vector<Tlv> splitPayload(const Bytes &payload)
{
    std::vector<Tlv> out;
    if (payload.size() < 3)
        return out;
    // CMD 5 marks a container. In any other payload the value has no length of its own and runs to
    // the end.
    if (payload[1] != 5) {
        out.push_back(Tlv{payload[0], payload[1], payload[2], Bytes(payload.begin() + 3, payload.end())});
        return out;
    }
    size_t at = 3;
    // The length test below keeps at from passing the end, so this unsigned subtraction cannot
    // wrap. A 10-byte container with one 2-byte value moves at from 3 to 10 and ends the loop.
    while (payload.size() - at >= 5) {
        const size_t len = payload[at + 3] | (payload[at + 4] << 8);
        if (payload.size() - at - 5 < len)
            break;
        Tlv tlv{payload[at], payload[at + 1], payload[at + 2], {}};
        tlv.value.assign(payload.begin() + at + 5, payload.begin() + at + 5 + len);
        out.push_back(std::move(tlv));
        at += 5 + len;
    }
    return out;
}

void FrameDecoder::feed(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        const uint8_t byte = data[i];
        if (m_frame.empty()) {
            // Outside a frame only an unbroken run of four preamble bytes counts; another byte
            // starts the count again.
            m_preamble = byte == kPreamble ? m_preamble + 1 : 0;
            if (m_preamble == 4) {
                // The preamble is put back so that the indexes below are those of encodeFrame and
                // the header CRC can be run over all 8 bytes.
                m_frame.assign(4, kPreamble);
                m_preamble = 0;
            }
            continue;
        }
        m_frame.push_back(byte);
        if (m_frame.size() < 8)
            continue;
        const size_t length = m_frame[5] | (m_frame[6] << 8);
        // Checked once, when the header is complete, so a damaged length cannot make the decoder
        // wait for thousands of bytes. The least length, 5, is NUM, CMD and OP plus the CRC.
        if (m_frame.size() == 8 && (crc8(m_frame.data(), 8) != 0 || length < 5 || length > kLongestLength)) {
            m_bad++;
            m_frame.clear();
            continue;
        }
        if (m_frame.size() < length + 8)
            continue;
        Bytes payload(m_frame.begin() + 8, m_frame.end() - 2);
        // With length 8 the CRC lies at indexes 14 and 15, the last two of 16 bytes.
        const uint16_t crc = static_cast<uint16_t>(m_frame[length + 6] | (m_frame[length + 7] << 8));
        const int address = m_frame[4];
        // Cleared before the CRC test and the handler, so either way the next byte starts a new
        // search for a preamble.
        m_frame.clear();
        if (crc != crc16(payload.data(), payload.size())) {
            m_bad++;
            continue;
        }
        m_good++;
        m_handler(address, payload);
    }
}

}  // namespace consolesim
