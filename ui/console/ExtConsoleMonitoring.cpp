// Monitoring requests of one console and the answers' layouts.
#include "console/ExtConsoleMonitoring.h"

#include <QtEndian>

#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/Frame.h"
#include "console/ScanTimings.h"

namespace {
// Builds the group 0 requests of one console and decodes the answers. request() fills the common
// fields, the calling method adjusts timeout or packable, and sendRequest tells whether the module
// answered. A method that wants the answer's bytes supplies a ResponseHolder that lives until the
// call is over. Answers with a fixed layout must have exactly the expected size before anything is
// read from their offsets.
const char kLogSource[] = "console/ExtConsoleMonitoring";

const int kBootTimeoutMs = 200;
const int kLongTimeoutMs = 1000;
const int kBootloaderTextOffset = 34;

// The index is the counter's place in the answer: entry i names the u32 at byte 4 * i, so
// reordering the texts would mislabel the values.
const char *const kStatistics[] = {
    "Received from the phone their packets without CRC errors",
    "Received from the phone their packets with CRC errors",
    "Received from the phone transit packets without CRC errors",
    "Received from the phone transit packets with CRC errors",
    "Received from consoles packets without CRC errors",
    "Received from consoles packets with CRC errors",
    "Sent to the phone their packages total",
    "Sent to the phone transit packages total",
    "Sent to consoles transit packages total",
    "Total bytes received from the phone",
    "Total transit bytes received from the phone",
    "Total bytes sent to the phone",
    "Total transit bytes sent to the phone",
    "Total transit bytes sent to consoles",
};
static_assert(sizeof kStatistics / sizeof kStatistics[0] * 4 == ExtConsole::ExtConsoleMonitoring::kStatisticsSize,
              "fourteen u32 counters");
}  // namespace

namespace ExtConsole {

ExtConsoleMonitoring::ExtConsoleMonitoring(ExtBaseConsole *console, ConsoleLine *line)
    : ExtBaseCommand(console->address(), line), m_console(console)
{
}

// A null holder means that nobody collects the answer, as in restart(). Callers change timeout and
// packable after this call, since it sets packable itself.
PacketHandle ExtConsoleMonitoring::request(uint8_t op, ResponseHolder *holder) const
{
    PacketHandle h;
    h.cmd = Cmd::Monitoring;
    h.op = op;
    h.holder = holder;
    h.packable = m_console->isConfigured();
    return h;
}

// The limit is the smaller of size - 1 and the bytes left, so a field without a zero byte still
// ends: offset 1 with size 16 reads at most bytes 1 to 15. An offset at or past the end gives an
// empty string.
QString ExtConsoleMonitoring::fieldText(const QByteArray &value, int offset, int size)
{
    if (offset >= value.size())
        return QString();
    const int limit = std::min(size - 1, value.size() - offset);
    const char *start = value.constData() + offset;
    int length = 0;
    while (length < limit && start[length] != '\0')
        length++;
    return QString::fromLocal8Bit(start, length);
}

void ExtConsoleMonitoring::restart()
{
    sendRequest(request(Restart, nullptr));
}

bool ExtConsoleMonitoring::getInfo(ConsoleInfo &record)
{
    ResponseHolder holder;
    PacketHandle h = request(Info, &holder);
    h.timeout = record.state == StateRunning ? scanTimings().runningInfoTimeoutMs : kBootTimeoutMs;
    if (!sendRequest(h))
        return false;
    const QByteArray &v = holder.value;
    // An answer of another size still counts as answered, but record keeps its old contents, state
    // included.
    if (v.size() != kInfoSize)
        return true;
    record.state = static_cast<uint8_t>(v[0]);
    // The fields adjoin: 1 + 16 = 17, 17 + 8 = 25, 25 + 32 = 57 and 57 + 32 = 89, the flag in the
    // last byte.
    record.serialNumber = fieldText(v, 1, 16);
    record.hardwareVersion = fieldText(v, 17, 8);
    record.displayName = fieldText(v, 25, 32);
    record.softwareVersion = fieldText(v, 57, 32);
    record.firmwareUpdate = v[89] != 0;
    return true;
}

bool ExtConsoleMonitoring::startApplication()
{
    ResponseHolder holder;
    PacketHandle h = request(StartApplication, &holder);
    h.timeout = kLongTimeoutMs;
    // Overrides request(), which allows packing as soon as the console is configured.
    h.packable = false;
    return sendRequest(h);
}

void ExtConsoleMonitoring::echo(const std::string &text)
{
    ResponseHolder holder;
    PacketHandle h = request(Echo, &holder);
    h.value = QByteArray::fromStdString(text);
    if (!sendRequest(h)) {
        EXT_LOG(LOG_FLAG_WARNING, "%s: " CONSOLE_WORD " not responding", "echo");
        return;
    }
    if (!holder.value.isEmpty())
        EXT_LOG(LOG_FLAG_DEBUG, "Echo: %s", printable(holder.value.toStdString()).c_str());
}

void ExtConsoleMonitoring::getLineStatistics()
{
    ResponseHolder holder;
    if (!sendRequest(request(LineStatistics, &holder))) {
        EXT_LOG(LOG_FLAG_WARNING, "%s: " CONSOLE_WORD " not responding", "getLineStatistics");
        return;
    }
    if (holder.value.size() != kStatisticsSize)
        return;
    const uchar *p = reinterpret_cast<const uchar *>(holder.value.constData());
    // 56 / 4 gives 14 rounds; the little-endian read makes the values independent of the host's
    // byte order.
    for (int i = 0; i < kStatisticsSize / 4; i++)
        EXT_LOG(LOG_FLAG_DEBUG, "%s: %u", kStatistics[i], qFromLittleEndian<quint32>(p + 4 * i));
}

bool ExtConsoleMonitoring::requestBootloaderInfo(ResponseHolder &holder)
{
    PacketHandle h = request(BootloaderInfo, &holder);
    h.timeout = kLongTimeoutMs;
    h.packable = true;
    return sendRequest(h);
}

QString ExtConsoleMonitoring::getBootloaderVersion()
{
    ResponseHolder holder;
    if (!requestBootloaderInfo(holder) || holder.value.size() != kBootloaderSize)
        return QString();
    // fieldText keeps one character back, hence the + 1: 99 - 34 + 1 = 66 admits all 65 bytes up
    // to the answer's end.
    return fieldText(holder.value, kBootloaderTextOffset, kBootloaderSize - kBootloaderTextOffset + 1);
}

}  // namespace ExtConsole
