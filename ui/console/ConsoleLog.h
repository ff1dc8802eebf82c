// Log lines of the expansion console: every line goes to the console's own submodule, and
// line traffic is traced as hex at debug level.
#pragma once

#include <phone/sundry.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "log/QuillonLog.h"

// Each file that logs defines kLogSource ("console/...").
#define EXT_LOG(level, ...) \
    logWriteSubmodule(QuillonLog::instance().getExtSubmodule(), (level), kLogSource, __LINE__, __VA_ARGS__)

// The word "Console" in some lines begins with a Cyrillic capital Es (U+0421), as the
// module tools that read the log expect.
#define CONSOLE_WORD "\u0421onsole"

namespace ExtConsole {

// Collects line bytes and logs them as "<mark> HEX: aa bb ..." lines of 32 bytes (debug).
// Formatting is skipped while debug lines are off. Used by one thread at a time.
class HexTrace {
public:
    explicit HexTrace(const char *mark) : m_mark(mark) {}
    // Logs every complete 32-byte line; keeps the rest.
    void append(const uint8_t *data, size_t size);
    // Logs what is left.
    void flush();

private:
    void logLine(const uint8_t *data, size_t size);

    const char *m_mark;
    uint8_t m_pending[32];
    size_t m_count = 0;
};

// A text a module sent, fit for a log line: control characters become '?'.
std::string printable(const std::string &text);

}  // namespace ExtConsole
