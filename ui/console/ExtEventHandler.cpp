// Key events and log records of one console.
#include "console/ExtEventHandler.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <map>

#include <phone/sundry.h>

#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/Frame.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/EventSender.h"

namespace {
// Handles what a module sends unasked: key events and log records. processPayload sorts them by
// op. A key event goes to the window as a posted event and is answered to the module, while a log
// record is turned into a line of the manual log and gets no answer here. For a log record the
// module sends only an id, a time and raw arguments; the text comes from the table below, and
// formatLog joins the two through printSegment. The only state kept between events is the last
// toggle value.
const char kLogSource[] = "console/ExtEventHandler";

const int kKeyEventSize = 3;
// One byte of log id and four bytes of time; the arguments follow.
const int kLogHeader = 5;
// Valid key indexes are 0 to 65.
const int kKeys = 66;

enum Level { User = 1, Error = 2, Warning = 3, Info = 4 };

// The text is not owned: it points to a string literal of the table, which lives as long as the
// program.
struct Message {
    int level;
    const char *text;
};

// The module's message texts by log id. Only these texts are ever used as formats.
const std::map<uint8_t, Message> &consoleLogMessages()
{
    // Built once on the first call and constant afterwards, so references and iterators into it
    // stay valid.
    static const std::map<uint8_t, Message> table = [] {
        std::map<uint8_t, Message> t;
        // Gives several ids the same level and text, for example 1 and 61. An id listed twice
        // would keep the later entry.
        auto add = [&t](std::initializer_list<uint8_t> ids, int level, const char *text) {
            for (uint8_t id : ids)
                t[id] = Message{level, text};
        };
        add({0}, Info, "Key %s pressed");
        add({1, 61}, Warning, "%s: transit buffer is full");
        add({2, 62}, Warning, "%s: transit queue is full");
        add({3, 63}, Warning,
            "%s: reset was forced, so infill with 0x0 outcoming transit packet: console 0x%u #%02x CMD %02x OP %02x");
        add({4, 64}, Warning, "%s packet size %u is not correct!");
        add({5, 65}, Warning, "%s header CRC8 error!");
        add({6, 66}, Warning, "%s: CRC16 error!");
        add({7, 67}, Warning, "%s: send transit paused.");
        add({8, 68}, Error, "Packet size OVERRUN!");
        add({9, 69}, Warning, "own queue overflow");
        add({10, 70}, Warning, "downlink transit queue overflow");
        add({11, 71}, Warning, "CMD 0x%02X is not recognised");
        add({12, 72}, Warning, "Not enough space in circular buffer TX");
        add({13}, Error, "new Bootloader file size exceed allowed %u");
        add({14}, Error, "Bootloader magic is not found");
        add({15}, Error, "Incompatible bootloader file!");
        add({16}, Error, "new Bootloader size exceed allowed %u");
        add({17}, Error, "Bootloader CRC FAIL. Counted CRC: 0x%08lX");
        add({18, 22, 85}, Error, "save block to RAM failed");
        add({19}, Info, "saved to flash new Bootloader:\r\n size %lu bytes\r\n CRC 0x%08lX\r\n version %s");
        add({20, 28, 73, 91}, Warning, "for CMD 0x%02x requested unknown OP 0x%02x");
        add({21}, Error, "picture size exceed allowed %lu");
        add({23}, Info, "image '%d' %ux%u is saved");
        add({24, 25, 26, 27, 87, 88, 89, 90}, Warning, "FW in flash is invalid");
        add({29}, Warning, "subcmd dropped: packet's data len %u > allowed %u or > left payload %u");
        add({30}, Warning, "subcmd dropped: no more heap memory");
        add({31}, Warning, "subcmd dropped: queue overflow");
        add({32, 92}, Warning, "%s: queue overflow, lost packet #%02x CMD %02x OP %02x");
        add({33, 93}, Warning, "%s: not enough free memory, lost packet #%02x CMD %02x OP %02x");
        add({34, 94}, Warning, "queue overflow, lost packet #%02x CMD %02x OP %02x");
        // The whole message comes from the module here, but as the argument of this format, so
        // percent signs in it are not interpreted.
        add({35}, Error, "%s");
        add({36}, Error, "only 8bpc RGB format supported for background PNG");
        add({37}, Warning, "discarding picture load");
        add({38}, Warning, "discarding bl upgrade");
        add({39, 40}, Warning, "discarding picture load and bl upgrade by RS422");
        add({41}, Error, "only 8bpc RGB format supported for screensaver PNG");
        add({42}, Error, "can't allocate memory for LodePNGState");
        add({43}, Error, "not found free descriptor");
        add({44}, Warning, "can't open an image");
        add({74}, Error, "packet data len %u is not correct, must be %u!");
        add({75}, Error, "unsupported display name!");
        add({76}, Error, "invalid board name!");
        add({77}, Error, "invalid serial!");
        add({78}, Error, "invalid HW rev!");
        add({79}, Error, "new FW file size exceed allowed %u");
        add({80}, Error, "Fw magic is not found");
        add({81}, Error, "Incompatible firmware file!");
        add({82}, Error, "new FW size exceed allowed %u");
        add({83}, Error, "FW CRC FAIL. Counted CRC: 0x%08lX");
        add({84}, Error, "Unacceptable bootbank offset! Continue with default offset");
        add({86}, Info, "saved to flash new FW:\r\n size %lu bytes\r\n CRC 0x%08lX\r\n version %s");
        return t;
    }();
    return table;
}

// One segment ("%..." up to the next "%") printed with its argument. The conversion's length
// modifiers are replaced by the one that matches the value actually passed, so the module's
// 4-byte numbers print as its texts mean them whatever the text says ("%u", "%lu", "%08lX").
// False when the conversion is not one of the table's kinds.
bool printSegment(const std::string &segment, bool isString, const std::string &text, uint32_t number,
                  char (&out)[ExtConsole::ExtEventHandler::kSegmentBuffer])
{
    // Starts behind the '%' and steps over flags, then width and precision; these are kept for the
    // new format.
    size_t at = 1;
    while (at < segment.size() && strchr("-+ #0", segment[at]))
        at++;
    while (at < segment.size() && (isdigit(static_cast<unsigned char>(segment[at])) || segment[at] == '.'))
        at++;
    // Everything before this index is kept and the length modifiers after it are dropped. For
    // "%08lX" it is 3: "%08" stays, 'l' goes, and the X branch builds "%08llX".
    const size_t spec = at;
    while (at < segment.size() && strchr("hlLqjzt", segment[at]))
        at++;
    // The segment ended before a conversion letter, as a lone '%' would; formatLog then prints it
    // unchanged.
    if (at >= segment.size())
        return false;
    const char conversion = segment[at];
    std::string format = segment.substr(0, spec);
    // The plain text behind the conversion. The caller cuts segments at the next '%', so appending
    // it to the format cannot add another conversion.
    const std::string rest = segment.substr(at + 1);
    if (isString) {
        if (conversion != 's')
            return false;
        format += 's';
        format += rest;
        // snprintf cuts longer results to the buffer and still terminates them, so a long string
        // loses its end together with the rest of the segment.
        snprintf(out, sizeof out, format.c_str(), text.c_str());
        return true;
    }
    switch (conversion) {
    case 'd':
    case 'i':
        format += "ll";
        format += conversion;
        format += rest;
        // Goes through int32_t first to keep the sign: 0xFFFFFFFF prints as -1, whereas the
        // unsigned branch prints 4294967295.
        snprintf(out, sizeof out, format.c_str(), static_cast<long long>(static_cast<int32_t>(number)));
        return true;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        format += "ll";
        format += conversion;
        format += rest;
        snprintf(out, sizeof out, format.c_str(), static_cast<unsigned long long>(number));
        return true;
    case 'c':
        format += 'c';
        format += rest;
        snprintf(out, sizeof out, format.c_str(), static_cast<int>(number & 0xff));
        return true;
    // A string conversion with a width, such as "%5s", also ends here, because formatLog treats
    // only a bare "%s" as a string.
    default:
        return false;
    }
}
}  // namespace

namespace ExtConsole {

ExtEventHandler::ExtEventHandler(ExtBaseConsole *console, ConsoleLine *line)
    : ExtBaseCommand(console->address(), line), m_console(console)
{
}

int ExtEventHandler::logMessageCount()
{
    return static_cast<int>(consoleLogMessages().size());
}

const char *ExtEventHandler::levelName(int level)
{
    switch (level) {
    case User:
        return "USER";
    case Error:
        return "ERROR";
    case Warning:
        return "WARNING";
    case Info:
        return "INFO";
    default:
        return "UNKNOWN";
    }
}

// Each part is what remains after the larger units. 90061001 ms makes 25 hours, so 1 day and 1
// hour; 1501 - 25 * 60 = 1 minute; 90061 - 1501 * 60 = 1 second; and 1 ms.
ExtEventHandler::Time ExtEventHandler::splitTime(int32_t ms)
{
    const long hours = ms / 3600000;
    Time t;
    t.days = hours / 24;
    t.hours = hours % 24;
    // Uses the total hours, not t.hours, since ms / 60000 also counts the minutes of whole days.
    t.minutes = ms / 60000 - hours * 60;
    t.seconds = ms / 1000 - (ms / 60000) * 60;
    t.milliseconds = ms % 1000;
    return t;
}

// Walks the text from '%' to '%' and takes one argument for each from the packed bytes: a
// zero-terminated string or a 4-byte little-endian number, without padding. With "%s packet size
// %u is not correct!" and the seven bytes 'R' 'X' 00 2C 01 00 00, the string takes three and the
// number four, giving "RX packet size 300 is not correct!".
std::string ExtEventHandler::formatLog(const char *text, const uint8_t *args, int count)
{
    const std::string all(text);
    size_t percent = all.find('%');
    // Without any '%' this copies the whole text and the loop does not run.
    std::string out = all.substr(0, percent);
    int left = count;
    while (percent != std::string::npos) {
        const size_t next = all.find('%', percent + 1);
        const std::string segment = all.substr(percent, next == std::string::npos ? std::string::npos : next - percent);
        percent = next;
        const bool isString = segment.size() > 1 && segment[1] == 's';
        bool taken = false;
        std::string string;
        uint32_t number = 0;
        if (isString && left > 0) {
            const void *zero = memchr(args, 0, static_cast<size_t>(left));
            const int length = zero ? static_cast<int>(static_cast<const uint8_t *>(zero) - args) : left;
            // Without a zero byte length equals left and the test fails: an unterminated string is
            // not taken and none of its bytes are consumed.
            if (length + 1 <= left) {
                string = printable(std::string(reinterpret_cast<const char *>(args), static_cast<size_t>(length)));
                // Advances by the raw length, not that of the printable form, so the next argument
                // is found whatever printable() did to the text.
                args += length + 1;
                left -= length + 1;
                taken = true;
            }
        } else if (!isString && left >= 4) {
            number = qFromLittleEndian<quint32>(args);
            args += 4;
            left -= 4;
            taken = true;
        }
        char printed[kSegmentBuffer];
        // A segment whose argument is missing or whose conversion is refused appears literally, so
        // a short record still gives a readable line with its placeholders.
        if (taken && printSegment(segment, isString, string, number, printed))
            out += printed;
        else
            out += segment;
    }
    return out;
}

// The second argument of keyEvent is the action passed to the window: 0 for a press, 1 for a
// release.
void ExtEventHandler::processPayload(const PacketHandle &tlv)
{
    switch (tlv.op) {
    case KeyPress:
        keyEvent(tlv, 0);
        break;
    case KeyRelease:
        keyEvent(tlv, 1);
        break;
    case Log:
        processLog(tlv);
        break;
    default:
        EXT_LOG(LOG_FLAG_DEBUG, "%s: Ignore " CONSOLE_WORD " %d, CMD: 0x%x, OP: 0x%x", "processPayload", consoleAddress(),
                tlv.cmd, tlv.op);
        break;
    }
}

// Posts the event at most once but answers every well-formed one, repeats included, so the module
// gets its answer even if an earlier one was lost. An event that is not three bytes long is
// dropped without an answer.
void ExtEventHandler::keyEvent(const PacketHandle &tlv, int action)
{
    if (tlv.value.size() != kKeyEventSize)
        return;
    const int index = static_cast<uint8_t>(tlv.value[0]);
    const int toggle = static_cast<uint8_t>(tlv.value[1]);
    // The toggle value tells a new event from a repeat. A press with toggle 1 that arrives twice
    // is posted once; a release with toggle 0 after it is posted again. Presses and releases of
    // all keys share this one value.
    if (toggle != m_lastToggle) {
        // Stored before the index is checked, so repeats of an ignored key do not log the warning
        // again.
        m_lastToggle = toggle;
        // Answered like any event, but only a key the module has reaches the window.
        if (index < kKeys)
            EventSender::instance().postEvent(new ExtPressButtonEvent(consoleAddress(), index, action, 0));
        else
            EXT_LOG(LOG_FLAG_WARNING, "[Console %d] key event for key %d ignored", consoleAddress(), index);
    }
    PacketHandle answer;
    answer.cmd = Cmd::Event;
    // The answer repeats the event's op with the response bit set, and its number, so that it can
    // be matched to the event.
    answer.op = static_cast<uint8_t>(tlv.op | kResponse);
    answer.num = tlv.num;
    const char value[] = {static_cast<char>(index), static_cast<char>(toggle), 0};
    // The size is given explicitly because the value contains zero bytes, at which a plain string
    // conversion would stop.
    answer.value = QByteArray(value, sizeof value);
    answer.packable = m_console->isConfigured();
    sendResponse(std::move(answer));
}

void ExtEventHandler::processLog(const PacketHandle &tlv)
{
    // Guarantees the id and time bytes read below, and keeps the argument count passed to
    // formatLog from going negative.
    if (tlv.value.size() < kLogHeader)
        return;
    const uint8_t *v = reinterpret_cast<const uint8_t *>(tlv.value.constData());
    const uint8_t id = v[0];
    // The time sits at the odd offset 1, so it is read bytewise by qFromLittleEndian rather than
    // through an integer pointer.
    const Time t = splitTime(qFromLittleEndian<qint32>(v + 1));
    const auto &table = consoleLogMessages();
    auto it = table.find(id);
    if (it == table.end()) {
        EXT_LOG(LOG_FLAG_ERROR, "%s: " CONSOLE_WORD " %d. Unknown log id: %d", "processLog", consoleAddress(), id);
        return;
    }
    // The count may be 0: a five-byte record with id 0 gives "Key %s pressed" with its placeholder
    // left in.
    const std::string text = formatLog(it->second.text, v + kLogHeader, tlv.value.size() - kLogHeader);
    // The finished text is passed as an argument and not as the format, because it may contain
    // percent signs from the module or from unfilled placeholders.
    forseManualLogWrite("%ld %02ld:%02ld:%02ld.%03ld [Console %d] [%-5s] %s", t.days, t.hours, t.minutes, t.seconds,
                        t.milliseconds, consoleAddress(), levelName(it->second.level), text.c_str());
}

}  // namespace ExtConsole
