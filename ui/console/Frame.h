// The frame on the module line: preamble A0 A0 A0 A0, address, u16 length (payload + 2),
// CRC-8 of the header, the payload (NUM, CMD, OP, value) and its CRC-16, low byte first.
// Payloads are one TLV or a container (CMD 5) of TLVs with u16 lengths.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace ExtConsole {

namespace Cmd {
enum : uint8_t { Monitoring = 0, SoftwareUpdate = 1, Config = 2, FileLoader = 3, Event = 4, Container = 5 };
}

constexpr uint8_t kPreambleByte = 0xA0;
constexpr int kPreambleSize = 4;
constexpr int kHeaderSize = 8;
constexpr int kTrailerSize = 2;
// Length field accepted on receive.
constexpr int kMinLength = 5;
constexpr int kMaxLength = 5122;
// Longest payload the sender frames (a full container).
constexpr int kMaxSendPayload = 5122;
constexpr int kFrameBuffer = kHeaderSize + kMaxSendPayload + kTrailerSize;  // 5132
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 6;
constexpr uint8_t kResponse = 0x80;
// Container packing: a sub-TLV of LEN bytes joins while size + LEN + 3 <= 5120; a value
// above 5114 bytes fits no container.
constexpr int kContainerLimit = 5120;
constexpr int kContainerValueMax = 5114;
constexpr int kTlvHeader = 3;
constexpr int kSubTlvHeader = 5;

inline bool isAddress(int address)
{
    return address >= kFirstAddress && address <= kLastAddress;
}

// The whole frame carrying payload to address (low 8 bits); payload size is not checked.
QByteArray buildFrame(int address, const QByteArray &payload);

}  // namespace ExtConsole
