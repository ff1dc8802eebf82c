// The network daemon's requests as sim-netd prints them (payload in lowercase hex), for the
// Wi-Fi and Bluetooth tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_text.h"

namespace ui_test {

inline std::string hexOf(const std::vector<uint8_t> &bytes)
{
    return frame_hex(bytes.data(), bytes.size());
}

// A 56 or 57 request: command, length with the NUL, text, NUL.
inline std::string textFrame(uint8_t command, const std::string &text)
{
    std::vector<uint8_t> bytes{command, static_cast<uint8_t>(text.size() + 1)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return hexOf(bytes);
}

// A 156 or 157 request: command and two little-endian integers.
inline std::string intFrame(uint8_t command, int32_t a, int32_t b)
{
    std::vector<uint8_t> bytes{command};
    for (int32_t v : {a, b})
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return hexOf(bytes);
}

// A Bluetooth report (154, 155) as the daemon sends it: command and one little-endian integer.
inline std::string bluetoothReport(uint8_t command, int32_t value)
{
    return hexOf({command}) + intFrame(0, value, 0).substr(2, 8);
}

}  // namespace ui_test
