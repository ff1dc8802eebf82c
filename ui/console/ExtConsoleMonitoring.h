// The handler of command group 0 of one console: restart, information, start of the
// application, echo, line statistics and the boot loader's version. Every answer it uses
// comes back through the holder of its waiting request.
#pragma once

#include <QString>

#include <string>

#include "console/ConsoleInfo.h"
#include "console/ExtBaseCommand.h"

namespace ExtConsole {

class ExtBaseConsole;

class ExtConsoleMonitoring : public ExtBaseCommand {
    Q_OBJECT
public:
    enum Op : uint8_t { Restart = 0, Info = 1, StartApplication = 2, Echo = 3, LineStatistics = 4, BootloaderInfo = 6 };
    static constexpr int kInfoSize = 90;
    static constexpr int kStatisticsSize = 56;
    static constexpr int kBootloaderSize = 99;

    ExtConsoleMonitoring(ExtBaseConsole *console, ConsoleLine *line);

    // Console thread; returns at once.
    void restart();
    // Scanner thread; true when answered. Only an answer of exactly 90 bytes fills record.
    // The timeout follows record.state (longer while the module runs its application).
    bool getInfo(ConsoleInfo &record);
    // Console thread; true when answered.
    bool startApplication();
    // Console thread; logs the echoed text.
    void echo(const std::string &text);
    // Console thread; logs the module's fourteen counters.
    void getLineStatistics();
    bool requestBootloaderInfo(ResponseHolder &holder);
    // Empty without an answer of 99 bytes.
    QString getBootloaderVersion();

    // A field's text up to its first zero byte, at most size - 1 characters.
    static QString fieldText(const QByteArray &value, int offset, int size);

private:
    PacketHandle request(uint8_t op, ResponseHolder *holder) const;

    ExtBaseConsole *m_console;
};

}  // namespace ExtConsole
