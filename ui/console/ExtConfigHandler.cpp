// Settings and key contents of one console.
#include "console/ExtConfigHandler.h"

#include "configmanager/RConfiguration.h"
#include "console/ConsoleHost.h"
#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/Frame.h"

namespace {
// Builds the values of the configuration commands for one console and queues them as requests. The
// public methods encode their setting into bytes and pass them to store, which adds the command
// group, time-out and retry count and hands the request to the base class. Brightness and log
// level remember their last value to skip repeats; the other settings go out at each call.
const char kLogSource[] = "console/ExtConfigHandler";
const int kBadBrightnessFallback = 4;
const uint8_t kScreensaverType = 1;
}  // namespace

namespace ExtConsole {

ExtConfigHandler::ExtConfigHandler(ExtBaseConsole *console, ConsoleLine *line)
    : ExtBaseCommand(console->address(), line), m_console(console)
{
}

void ExtConfigHandler::store(uint8_t op, QByteArray value, int timeoutMs, int retries)
{
    PacketHandle h;
    h.cmd = Cmd::Config;
    h.op = op;
    h.value = std::move(value);
    h.timeout = timeoutMs;
    h.retries = retries;
    h.packable = m_console->isConfigured();
    sendRequest(std::move(h));
}

bool ExtConfigHandler::setBrightness(int value, bool force)
{
    // Zero asks for the backlight's own level; if that is zero as well, 4 is taken.
    if (value == 0) {
        value = static_cast<int>(backlightBrightness());
        if (value == 0) {
            EXT_LOG(LOG_FLAG_ERROR, "Bad brightness value");
            value = kBadBrightnessFallback;
        }
    }
    // The exchange stores and compares in one step, so of two threads setting the same new value
    // only the first sees a change. A forced call updates the stored value too.
    const int last = m_lastBrightness.exchange(value);
    if (force || last != value) {
        EXT_LOG(LOG_FLAG_DEBUG, "Set console %d brightness to %d", consoleAddress(), value);
        const char bytes[] = {static_cast<char>(value & 0xff), 1};
        store(Brightness, QByteArray(bytes, sizeof bytes), 200, 2);
    }
    return true;
}

QByteArray ExtConfigHandler::labelField(const QString &label)
{
    QString text = label;
    QByteArray utf8 = text.toUtf8();
    // One byte is kept for the closing zero. Forty two-byte letters make 80 bytes, are cut to 31
    // letters or 62 bytes, and get two zero bytes.
    while (utf8.size() > kLabelFieldSize - 1) {
        // A character outside the BMP is two UTF-16 units: drop both.
        int cut = text.size() - 1;
        if (cut > 0 && text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate())
            cut--;
        text.truncate(cut);
        utf8 = text.toUtf8();
    }
    utf8.append(QByteArray(kLabelFieldSize - utf8.size(), '\0'));
    return utf8;
}

QByteArray ExtConfigHandler::keyRecord(const KeyRecord &key)
{
    // Three single bytes and the 64-byte label give the 67 bytes of kKeyRecordSize.
    QByteArray record;
    record.reserve(kKeyRecordSize);
    record.append(static_cast<char>(key.index));
    record.append(static_cast<char>(key.image));
    record.append(static_cast<char>(key.led));
    record.append(labelField(key.label));
    return record;
}

void ExtConfigHandler::sendAllKeys(const std::vector<KeyRecord> &keys)
{
    // Ten keys give 670 bytes; an empty list still stores a request, with an empty value.
    QByteArray value;
    value.reserve(static_cast<int>(keys.size()) * kKeyRecordSize);
    for (const KeyRecord &key : keys)
        value.append(keyRecord(key));
    store(AllKeys, std::move(value), 800, 2);
}

void ExtConfigHandler::sendKey(const KeyRecord &key)
{
    store(Key, keyRecord(key), 200, 3);
}

void ExtConfigHandler::sendKeyState(const KeyRecord &key)
{
    // The label is left out, so a changed label has to go through sendKey or sendAllKeys.
    const char bytes[] = {static_cast<char>(key.index), static_cast<char>(key.image), static_cast<char>(key.led)};
    store(KeyState, QByteArray(bytes, sizeof bytes), 200, 3);
}

void ExtConfigHandler::setLogLevel(int level)
{
    // Only the low byte counts: level 256 after level 0 is taken as unchanged.
    const int low = level & 0xff;
    if (m_lastLogLevel.exchange(low) == low)
        return;
    EXT_LOG(LOG_FLAG_DEBUG, "Set console %d log level to %d", consoleAddress(), level);
    store(LogLevel, QByteArray(1, static_cast<char>(low)), 200, 2);
}

void ExtConfigHandler::enableScreenSaver(bool enable)
{
    EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] ScreenSaver=%s", consoleAddress(), enable ? "enable" : "disable");
    store(ScreenSaver, QByteArray(1, enable ? 1 : 0), 200, 2);
}

QByteArray ExtConfigHandler::screenSaverBlock()
{
    // Type, then zero fields of 1, 4, 4, 1, 4, 8 and 64 bytes whose meaning is the module's.
    QByteArray block(kScreenSaverBlockSize, '\0');
    // The type byte and the 86 bytes of zero fields add up to the block's 87.
    block[0] = static_cast<char>(kScreensaverType);
    return block;
}

void ExtConfigHandler::sendScreenSaverSettings()
{
    EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] Set ScreenSaver settings", consoleAddress());
    store(ScreenSaverSettings, screenSaverBlock(), 200, 2);
}

int ExtConfigHandler::transparency() const
{
    const std::string node = "config.Console.Console" + std::to_string(consoleAddress()) + ".Display";
    // The mask keeps the value in one byte, so a configured 300 becomes 44.
    return RConfiguration::optionalInt(node, "Transparency").value_or(kDefaultTransparency) & 0xff;
}

void ExtConfigHandler::sendTransparency()
{
    const int value = transparency();
    EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] Set transparency: %d", consoleAddress(), value);
    store(Transparency, QByteArray(1, static_cast<char>(value)), 200, 2);
}

}  // namespace ExtConsole
