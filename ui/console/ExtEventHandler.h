// The handler of command group 4 of one console, where the module speaks first: key presses
// and releases (answered, and passed to the main window when new) and the module's own log
// records, expanded from a fixed table of texts into the phone's log. Runs in the receive
// thread and never waits for the line.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

#include "console/ExtBaseCommand.h"

namespace ExtConsole {

class ExtBaseConsole;

class ExtEventHandler : public ExtBaseCommand {
    Q_OBJECT
public:
    enum Op : uint8_t { KeyPress = 0, KeyRelease = 1, Log = 16 };
    static constexpr int kSegmentBuffer = 256;

    struct Time {
        long days, hours, minutes, seconds, milliseconds;
    };

    ExtEventHandler(ExtBaseConsole *console, ConsoleLine *line);

    static const char *levelName(int level);
    static Time splitTime(int32_t ms);
    // The table's text with its arguments, segment by segment; a segment whose argument is
    // missing stays as written. String arguments lose their control characters.
    static std::string formatLog(const char *text, const uint8_t *args, int count);
    // Entries of the module's message table (79).
    static int logMessageCount();

protected:
    void processPayload(const PacketHandle &tlv) override;

private:
    void keyEvent(const PacketHandle &tlv, int action);
    void processLog(const PacketHandle &tlv);

    ExtBaseConsole *const m_console;
    // Toggle byte of the last key event passed on, shared by presses and releases; receive
    // thread only.
    int m_lastToggle = -1;
};

}  // namespace ExtConsole
