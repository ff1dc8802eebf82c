// The handler of command group 2 of one console: brightness, key records and states, log
// level, screensaver switching and settings, transparency. Every request is stored without
// waiting for its answer; the store repeats and drops it. Answers only release the request.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

#include "console/ExtBaseCommand.h"
#include "console/KeyRecord.h"

namespace ExtConsole {

class ExtBaseConsole;

class ExtConfigHandler : public ExtBaseCommand {
    Q_OBJECT
public:
    enum Op : uint8_t {
        Brightness = 0,
        AllKeys = 1,
        Key = 2,
        KeyState = 3,
        LogLevel = 4,
        ScreenSaver = 5,
        ScreenSaverSettings = 6,
        Transparency = 7
    };
    static constexpr int kKeyRecordSize = 67;
    static constexpr int kLabelFieldSize = 64;
    static constexpr int kScreenSaverBlockSize = 87;
    static constexpr int kDefaultTransparency = 80;

    ExtConfigHandler(ExtBaseConsole *console, ConsoleLine *line);

    // Brightness 0 takes the backlight's. Sent when forced or changed; always true.
    bool setBrightness(int value, bool force);
    // One OP 1 request with a 67-byte record per key, in list order.
    void sendAllKeys(const std::vector<KeyRecord> &keys);
    void sendKey(const KeyRecord &key);
    void sendKeyState(const KeyRecord &key);
    // Sent only when its low 8 bits differ from the last level sent (0 at first).
    void setLogLevel(int level);
    void enableScreenSaver(bool enable);
    void sendScreenSaverSettings();
    // The Display node's Transparency, 80 when missing or not a number.
    void sendTransparency();

    // UTF-8, cut by whole characters to at most 63 bytes, zero-padded to 64.
    static QByteArray labelField(const QString &label);
    static QByteArray keyRecord(const KeyRecord &key);
    static QByteArray screenSaverBlock();
    int transparency() const;

private:
    void store(uint8_t op, QByteArray value, int timeoutMs, int retries);

    ExtBaseConsole *const m_console;
    // Written by the console thread and by the configuration notices.
    std::atomic<int> m_lastBrightness{0};
    std::atomic<int> m_lastLogLevel{0};
};

}  // namespace ExtConsole
