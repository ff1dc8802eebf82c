// Hex trace of the line and module texts made fit for the log.
#include "console/ConsoleLog.h"

#include <cstring>

namespace {
// Gathers line traffic into rows of 32 bytes logged as hex, and masks control characters in
// received texts. append() logs full rows and keeps the remainder for the next call; flush() logs
// a short last row.
const char kLogSource[] = "console/ExtDataPolling";
const size_t kLineBytes = 32;

bool tracing()
{
    return (logGetLevel() & LOG_FLAG_DEBUG) != 0;
}
}  // namespace

namespace ExtConsole {

void HexTrace::append(const uint8_t *data, size_t size)
{
    // Dropping the remainder keeps old bytes from being joined to new ones when debug logging
    // returns.
    if (!tracing()) {
        m_count = 0;
        return;
    }
    while (size > 0) {
        // With 30 bytes pending and 5 new, 2 complete the row and 3 start the next.
        size_t take = std::min(size, kLineBytes - m_count);
        memcpy(m_pending + m_count, data, take);
        m_count += take;
        data += take;
        size -= take;
        if (m_count == kLineBytes) {
            logLine(m_pending, m_count);
            m_count = 0;
        }
    }
}

void HexTrace::flush()
{
    if (m_count > 0 && tracing())
        logLine(m_pending, m_count);
    m_count = 0;
}

void HexTrace::logLine(const uint8_t *data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    // A full row needs 64 digits, 31 spaces and the NUL: 96 of these 97 characters.
    char text[kLineBytes * 3 + 1];
    size_t at = 0;
    for (size_t i = 0; i < size; i++) {
        if (i > 0)
            text[at++] = ' ';
        text[at++] = kDigits[data[i] >> 4];
        text[at++] = kDigits[data[i] & 0x0f];
    }
    text[at] = '\0';
    EXT_LOG(LOG_FLAG_DEBUG, "%s HEX: %s", m_mark, text);
}

std::string printable(const std::string &text)
{
    std::string out(text);
    // The cast keeps bytes from 0x80 up, as in UTF-8, from counting as negative and being masked.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

}  // namespace ExtConsole
