// The modules' line: one thread reads the pty's master side, answers each frame addressed to
// a plugged module and writes answers when they are due.
#include "simulator.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace consolesim {

namespace {

const int kPowerDownSignal = 40;
const int kPowerUpSignal = 41;
const size_t kInfoSize = 90;
const size_t kStatisticsCounters = 14;
const size_t kBootloaderSize = 99;
const size_t kBootloaderOffset = 34;
// One key's record: index, image and LED bytes, then the 64-byte label of kLabelField.
const size_t kKeyRecord = 67;
const int kKeyRepeatMs = 200;
const size_t kChunkSize = 4096;
const size_t kNameField = 32;
const size_t kFlashAnswer = 33;
const size_t kFirmwareVersionOffset = 264;
// Indexed by revisionOf(): the place of the version text differs between the two revisions.
const size_t kBootloaderVersionOffset[2] = {1728, 1536};

int revisionOf(const std::string &serial)
{
    return serial.compare(0, 4, "KR58") == 0 ? 1 : 0;
}

// Stops at a zero byte, at the end of the field or at the end of the image, so an image too short
// for the field gives an empty text instead of a read past its end.
std::string fieldText(const Bytes &image, size_t offset)
{
    std::string text;
    for (size_t i = offset; i < image.size() && i < offset + kNameField && image[i] != 0; i++)
        text += static_cast<char>(image[i]);
    return text;
}

// The search starts at 1 to pass over the leading slash: "/a/b/c" makes "/a", "/a/b" and then
// "/a/b/c". Levels that exist just make mkdir fail, which is ignored.
void makeDirs(const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

bool writeBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
const size_t kLabelField = 64;

// The steady clock does not jump when the system time is set, so the due times of answers and
// repeats stay right.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes no terminator and clears nothing: the caller passes a zero-filled buffer that reaches at
// least to offset + size, and longer text is cut.
void putText(Bytes &out, size_t offset, size_t size, const std::string &text)
{
    for (size_t i = 0; i < size && i < text.size(); i++)
        out[offset + i] = static_cast<uint8_t>(text[i]);
}

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void putU32(Bytes &out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Address 3 gives "KM40000003", which revisionOf() takes as revision 0.
std::string defaultSerial(int address)
{
    char serial[16];
    snprintf(serial, sizeof serial, "KM400000%02d", address);
    return serial;
}

bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

// Each failed step returns early and leaves m_ok unset; the destructor closes whatever was opened
// by then. The decoder's handler runs on the line thread, inside feed().
Simulator::Simulator(const std::string &runRoot, int count)
    : m_root(runRoot), m_decoder([this](int address, const Bytes &payload) { handleFrame(address, payload); })
{
    m_startMs = nowMs();
    char name[128];
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return;
    m_slaveName = name;
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // The slave stays open here for the simulator's whole life, so the master does not report a
    // hang-up while nobody else has the line open.
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    struct termios raw;
    if (tcgetattr(m_master, &raw) == 0) {
        // Raw mode turns off echo and newline translation, which would alter binary frames or send
        // them back.
        cfmakeraw(&raw);
        tcsetattr(m_master, TCSANOW, &raw);
    }
    // Non-blocking at both ends: run() can drain the pipe until it is empty, and a writer does not
    // stall when it is full.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    // Only a symlink is replaced: a regular file or device there is left alone.
    mkdir((m_root + "/dev").c_str(), 0755);
    const std::string line = m_root + "/dev/ttyS11";
    struct stat st;
    // lstat looks at the link itself, so a link left by an earlier run is found even if its pty is
    // gone.
    if (lstat(line.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return;
        unlink(line.c_str());
    }
    if (symlink(name, line.c_str()) != 0)
        return;
    // Writes the status line alone; power() looks for the phone's pid on the line after it.
    if (!writeFile(m_root + "/dev/ext_con", "OK\n"))
        return;

    for (int address = 1; address <= count && address <= kModules; address++)
        m_modules[address - 1].plugged = true, m_modules[address - 1].serial = defaultSerial(address);
    // The thread starts last, when the descriptors and modules it works on are set up.
    m_thread = std::thread([this] { run(); });
    m_ok = true;
}

// The flag is set before the wake-up byte, so the thread leaves poll and sees it at once. The join
// must come before the closes, because the thread uses these descriptors.
Simulator::~Simulator()
{
    m_stop = true;
    if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_master, m_slave, m_wake[0], m_wake[1]})
        if (fd >= 0)
            close(fd);
}

// Gives null for an address outside 1..kModules, which callers test. The pointer leads into shared
// state, so it is used only with m_mutex held.
ModuleState *Simulator::at(int address)
{
    return address >= 1 && address <= kModules ? &m_modules[address - 1] : nullptr;
}

// The callback is copied under the lock and called without it: main's callback calls json(), which
// takes the same mutex and would deadlock. For the same reason callers end their own lock scope
// before calling this.
void Simulator::changed()
{
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callback = m_onChange;
    }
    if (callback)
        callback();
}

void Simulator::onChange(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onChange = std::move(callback);
}

// The module comes back in state 0, so it needs a new start request before it reaches state 1.
void Simulator::plug(int address, const std::string &serial)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ModuleState *m = at(address);
        if (!m)
            return;
        m->plugged = true;
        m->state = 0;
        // A given serial wins, then the one the place had before, then the default for the
        // address.
        m->serial = serial.empty() ? (m->serial.empty() ? defaultSerial(address) : m->serial) : serial;
    }
    changed();
}

// Only the flag is cleared. Keys, settings and counters stay, and handleFrame() ignores the
// address until it is plugged again.
void Simulator::unplug(int address)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ModuleState *m = at(address))
            m->plugged = false;
    }
    changed();
}

void Simulator::setSerial(int address, const std::string &serial)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ModuleState *m = at(address);
        if (!m)
            return;
        // Another module in the same place: it starts in its boot loader.
        m->serial = serial;
        m->state = 0;
    }
    changed();
}

// The flag is what byte 89 of the information answer reports.
void Simulator::setFirmwareFlag(int address, bool set)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->firmwareFlag = set;
}

// Both texts are replaced, also by empty ones: the control line "versions 1 2.0" leaves the boot
// loader version blank.
void Simulator::setVersions(int address, const std::string &software, const std::string &bootloader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address)) {
        m->software = software;
        m->bootloader = bootloader;
    }
}

// The delay is added when an answer is queued, so answers already waiting keep their due times.
void Simulator::answerLate(int address, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->answerDelayMs = delayMs;
}

// Counts whole frames, so a dropped container loses all its TLVs. A new number replaces what was
// left of the old one.
void Simulator::dropNext(int address, int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->dropFrames = frames;
}

// Only arms the loss: monitoring() turns it into dropFrames when it answers an information request
// in state 1.
void Simulator::dropOnceRunning(int address, int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->dropOnceRunning = frames;
}

// Spoils one answer only; answer() clears the flag once it is used.
void Simulator::breakNextCrc(int address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->breakCrc = true;
}

// Applies to later start requests; those already queued have their time fixed.
void Simulator::setStartDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startDelayMs = ms;
}

// Takes the phone's pid from the device file, switches the modules, writes the new status and then
// signals the phone. Returns false when no pid is known or the signal cannot be sent.
bool Simulator::power(bool up)
{
    const std::string device = m_root + "/dev/ext_con";
    std::string text;
    {
        std::ifstream in(device);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const size_t nl = text.find('\n');
    // "OK\n1234\n" gives 1234; a file with the status line alone gives 0.
    const int registered = nl == std::string::npos ? 0 : atoi(text.c_str() + nl + 1);
    int pid;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The file keeps only the status line afterwards: the pid stays known here.
        if (registered > 0)
            m_pid = registered;
        pid = m_pid;
        m_powered = up;
        // Every module returns to state 0 on power up. On power down the states are kept, but
        // m_powered stops all handling of frames.
        if (up)
            for (ModuleState &m : m_modules)
                m.state = 0;
        // A start still waiting from before the switch would otherwise put a module into state 1
        // after it.
        m_starts.clear();
    }
    // The status line only: the phone's next registration lands after it.
    writeFile(device, up ? "OK\n" : "OFF\n");
    changed();
    // kill() with 0 or a negative pid addresses whole process groups, so an unknown pid must not
    // reach it.
    if (pid <= 0)
        return false;
    return kill(pid, up ? kPowerUpSignal : kPowerDownSignal) == 0;
}

// Only leaves a request: run() closes the master, and the byte in the pipe makes it do so without
// waiting for its timeout.
void Simulator::hangUp()
{
    m_hangUp = true;
    if (write(m_wake[1], "x", 1) < 0) {
    }
}

// The bytes go out as given, with no framing or checksum added, so broken frames can be sent too.
// The wake-up comes after the entry is queued, so the line thread finds it.
void Simulator::sendRaw(const Bytes &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back({nowMs(), bytes});
    }
    if (write(m_wake[1], "x", 1) < 0) {
    }
}

// Runs one text command and returns false for a word, address or argument it cannot use. All
// commands but power need an address from 1 to kModules as the second word.
bool Simulator::control(const std::string &line)
{
    std::istringstream in(line);
    std::string word, arg;
    int address = 0;
    in >> word;
    if (word == "power") {
        in >> arg;
        if (arg != "up" && arg != "down")
            return false;
        power(arg == "up");
        // True means the line was understood, even if there was no phone to signal.
        return true;
    }
    if (!(in >> address) || address < 1 || address > kModules)
        return false;
    // The serial is optional here: with none, arg stays empty and plug() picks one.
    if (word == "plug") {
        in >> arg;
        plug(address, arg);
    } else if (word == "unplug") {
        unplug(address);
    } else if (word == "serial" && (in >> arg)) {
        setSerial(address, arg);
    } else if (word == "firmware" && (in >> arg)) {
        setFirmwareFlag(address, arg == "on" || arg == "1");
    } else if (word == "late" && (in >> arg)) {
        answerLate(address, atoi(arg.c_str()));
    } else if (word == "drop" && (in >> arg)) {
        dropNext(address, atoi(arg.c_str()));
    } else if (word == "badcrc") {
        breakNextCrc(address);
    } else if ((word == "press" || word == "release") && (in >> arg)) {
        keyEvent(address, atoi(arg.c_str()), word == "release");
    } else if (word == "start" && (in >> arg)) {
        // "start 2 refuse 5" answers later starts with status 5, "start 2 empty" leaves the status
        // byte out, and other words restore the normal answer.
        int status = 0;
        if (arg == "refuse" && !(in >> status))
            return false;
        answerStart(address, arg == "refuse" ? status : 0, arg == "empty");
    } else if (word == "versions" && (in >> arg)) {
        std::string bootloader;
        in >> bootloader;
        setVersions(address, arg, bootloader);
    } else if (word == "flash" && (in >> arg)) {
        setFlashResult(address, atoi(arg.c_str()));
    } else if (word == "loss" && (in >> arg)) {
        int index = 0, from = 0;
        if (arg == "none")
            clearLosses(address);
        else if (arg == "silent")
            silence(address, true);
        else if (arg == "drop-once" && (in >> index))
            dropChunkOnce(address, index);
        else if (arg == "drop-from" && (in >> index))
            dropChunksFrom(address, index);
        else if (arg == "retransmit" && (in >> index >> from))
            retransmitAt(address, index, from);
        else
            return false;
    } else if (word == "log" && (in >> arg)) {
        // The rest of the line is the arguments: "log 1 7 42 s:42" sends id 7 with a number and
        // then a text.
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        logRecord(address, static_cast<uint8_t>(atoi(arg.c_str())), logArguments(words));
    } else {
        return false;
    }
    return true;
}

// Returns a copy, so the caller can read it without the lock while the line thread goes on. An
// address out of range gives a default state.
ModuleState Simulator::module(int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return address >= 1 && address <= kModules ? m_modules[address - 1] : ModuleState();
}

// Counts each frame that decoded well for this address, also when the module is unplugged, without
// power or dropping frames; count() sees only the TLVs that reached answer().
int Simulator::framesOnLine(int address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineFrames[static_cast<uint8_t>(address)];
}

int Simulator::count(int address, int cmd, int op) const
{
    ModuleState m = module(address);
    auto it = m.counts.find({cmd, op});
    return it == m.counts.end() ? 0 : it->second;
}

Bytes Simulator::lastValue(int address, int cmd, int op) const
{
    ModuleState m = module(address);
    auto it = m.last.find({cmd, op});
    return it == m.last.end() ? Bytes() : it->second;
}

// Queues one frame to be sent 1 + repeats times, kKeyRepeatMs apart, until the phone's answer with
// the same number removes it.
void Simulator::keyEvent(int address, int keyIndex, bool release, int toggle, int repeats)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ModuleState *m = at(address);
        if (!m)
            return;
        // A negative toggle takes the next value of the module's own counter; a given one leaves
        // the counter as it is.
        const uint8_t t = toggle >= 0 ? static_cast<uint8_t>(toggle) : ++m->toggle;
        const uint8_t num = m->eventNum++;
        Tlv event{num, 4, static_cast<uint8_t>(release ? 1 : 0), {static_cast<uint8_t>(keyIndex), t, 0}};
        // Counts events once each; the sends, repeats included, are counted in keyFrames by run().
        m->keyEventsSent++;
        m_keyEvents.push_back({address, num, 1 + repeats, nowMs(), encodeFrame(address, singlePayload(event))});
    }
    if (write(m_wake[1], "x", 1) < 0) {
    }
}

// Sent once through sendRaw(), without the repeats of a key event, though both take their numbers
// from the same counter. A negative timeMs means the time since the simulator was made.
void Simulator::logRecord(int address, uint8_t id, const Bytes &args, int64_t timeMs)
{
    Bytes value{id};
    putU32(value, static_cast<uint32_t>(timeMs >= 0 ? timeMs : nowMs() - m_startMs));
    value.insert(value.end(), args.begin(), args.end());
    uint8_t num;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ModuleState *m = at(address);
        if (!m)
            return;
        num = m->eventNum++;
    }
    // sendRaw() takes the mutex itself, so the scope above has to end first.
    sendRaw(encodeFrame(address, singlePayload(Tlv{num, 4, 16, value})));
}

// A word that is a number as a whole becomes a u32, anything else a zero-terminated text. "0x10"
// gives 10 00 00 00, while "12ab" stays text.
Bytes Simulator::logArguments(const std::vector<std::string> &words)
{
    Bytes out;
    for (const std::string &w : words) {
        char *end = nullptr;
        const unsigned long long number = strtoull(w.c_str(), &end, 0);
        // The prefix "s:" forces text, so "s:42" gives the two digits and a zero byte instead of
        // the number 42.
        if (!w.empty() && w.compare(0, 2, "s:") != 0 && end && *end == '\0') {
            putU32(out, static_cast<uint32_t>(number));
            continue;
        }
        const std::string text = w.compare(0, 2, "s:") == 0 ? w.substr(2) : w;
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

// The lock is held throughout, so the text shows all modules at one moment. A caller that already
// holds m_mutex would deadlock.
std::string Simulator::json() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ostringstream out;
    out << "{\"powered\": " << (m_powered ? "true" : "false") << ", \"modules\": [";
    for (int i = 0; i < kModules; i++) {
        const ModuleState &m = m_modules[i];
        out << (i ? ", " : "") << "{\"address\": " << i + 1 << ", \"plugged\": " << (m.plugged ? "true" : "false")
            << ", \"serial\": " << jsonString(m.serial) << ", \"state\": " << m.state
            << ", \"brightness\": " << m.brightness << ", \"logLevel\": " << m.logLevel
            << ", \"screensaver\": " << m.screensaver << ", \"screensaverBlock\": \"" << hex(m.screensaverBlock)
            << "\", \"transparency\": " << m.transparency << ", \"keyEvents\": " << m.keyEventsSent
            << ", \"keyAnswers\": " << m.keyAnswers << ", \"software\": " << jsonString(m.software)
            << ", \"bootloader\": " << jsonString(m.bootloader) << ", \"files\": {";
        const char *fileSep = "";
        for (const auto &f : m.files) {
            out << fileSep << jsonString(f.first) << ": " << f.second;
            fileSep = ", ";
        }
        out << "}, \"keys\": [";
        const char *sep = "";
        for (const auto &k : m.keys) {
            out << sep << "{\"index\": " << k.first << ", \"label\": " << jsonString(k.second.label)
                << ", \"image\": " << k.second.image << ", \"led\": " << k.second.led << "}";
            sep = ", ";
        }
        out << "], \"counts\": {";
        sep = "";
        for (const auto &c : m.counts) {
            out << sep << "\"" << c.first.first << "/" << c.first.second << "\": " << c.second;
            sep = ", ";
        }
        out << "}, \"last\": {";
        sep = "";
        for (const auto &l : m.last) {
            out << sep << "\"" << l.first.first << "/" << l.first.second << "\": \"" << hex(l.second) << "\"";
            sep = ", ";
        }
        out << "}}";
    }
    out << "]}\n";
    return out.str();
}

Bytes Simulator::infoAnswer(const ModuleState &m) const
{
    // The fields fill the 90 bytes without gaps: state at 0, serial from 1, hardware from 17, name
    // from 25, software from 57 and the flag at 89. Unused bytes stay zero.
    Bytes v(kInfoSize, 0);
    v[0] = static_cast<uint8_t>(m.state);
    putText(v, 1, 16, m.serial);
    putText(v, 17, 8, m.hardware);
    putText(v, 25, 32, m.name);
    putText(v, 57, 32, m.software);
    v[89] = m.firmwareFlag ? 1 : 0;
    return v;
}

// The monitoring group; false when the request gets no answer.
bool Simulator::monitoring(ModuleState &m, int address, const Tlv &request, Tlv &reply)
{
    // Cases that leave reply.value alone are still answered, with an empty value.
    switch (request.op) {
    case 0:
        m.state = 0;
        break;
    case 1:
        reply.value = infoAnswer(m);
        // The answer is already on its way: the frames that follow it are the ones dropped.
        if (m.state == 1 && m.dropOnceRunning > 0) {
            m.dropFrames = m.dropOnceRunning;
            m.dropOnceRunning = 0;
        }
        break;
    case 2:
        // The answer goes out at once, but run() changes the state only after the start delay. A
        // module already in state 1 just answers.
        if (m.state == 0)
            m_starts.push_back({nowMs() + m_startDelayMs, address});
        break;
    case 3:
        reply.value = request.value;
        break;
    case 4: {
        // The phone tells the counters apart by position alone, so the order is fixed: 14 values
        // of 4 bytes, 56 in all.
        const uint32_t counters[kStatisticsCounters] = {m.goodFromPhone, static_cast<uint32_t>(m_decoder.bad()), 0, 0, 0, 0,
                                                        m.framesToPhone, 0, 0, m.bytesFromPhone, 0, m.bytesToPhone, 0, 0};
        for (uint32_t c : counters)
            putU32(reply.value, c);
        break;
    }
    case 6:
        reply.value.assign(kBootloaderSize, 0);
        // Room for 99 - 34 - 1 = 64 characters, which keeps the last byte zero as terminator.
        putText(reply.value, kBootloaderOffset, kBootloaderSize - kBootloaderOffset - 1, m.bootloader);
        break;
    default:
        return false;
    }
    return true;
}

// The settings group: what each request sets, kept as the module would show it.
void Simulator::settings(ModuleState &m, const Tlv &request)
{
    const Bytes &v = request.value;
    // A repeat of one of the last 16 requests is not applied again, though answer() still replies
    // to it. If brightness 5 is followed by 9, a late repeat of the first must not bring 5 back.
    // The value is compared too, because the one-byte number comes round again.
    const size_t recent = std::min<size_t>(m.settingsRequests.size(), 16);
    for (size_t i = m.settingsRequests.size() - recent; i < m.settingsRequests.size(); i++) {
        const Tlv &seen = m.settingsRequests[i];
        if (seen.num == request.num && seen.op == request.op && seen.value == v)
            return;
    }
    m.settingsRequests.push_back(request);
    // Expects a whole 67-byte record, which the callers check. strnlen is needed because a label
    // that fills its 64 bytes has no terminator.
    auto key = [&m](const uint8_t *record) {
        KeyView &k = m.keys[record[0]];
        k.image = record[1];
        k.led = record[2];
        const char *label = reinterpret_cast<const char *>(record + 3);
        k.label.assign(label, strnlen(label, kLabelField));
    };
    switch (request.op) {
    case 0:
        if (!v.empty())
            m.brightness = v[0];
        break;
    case 1:
        // Takes whole records only: 134 bytes set two keys, and a shorter tail is ignored.
        for (size_t at = 0; at + kKeyRecord <= v.size(); at += kKeyRecord)
            key(v.data() + at);
        break;
    case 2:
        if (v.size() == kKeyRecord)
            key(v.data());
        break;
    case 3:
        // Changes image and LED but keeps the key's label.
        if (v.size() == 3) {
            KeyView &k = m.keys[v[0]];
            k.image = v[1];
            k.led = v[2];
        }
        break;
    case 4:
        if (!v.empty())
            m.logLevel = v[0];
        break;
    case 5:
        if (!v.empty())
            m.screensaver = v[0];
        break;
    case 6:
        m.screensaverBlock = v;
        break;
    case 7:
        if (!v.empty())
            m.transparency = v[0];
        break;
    default:
        break;
    }
}

std::string Simulator::moduleDir(int address) const
{
    return m_root + "/tmp/sim-consoles/module" + std::to_string(address);
}

// (highest contiguous index, 0), or a request for everything from the first missing chunk
// (index, 1) when ask is set and one is missing; nothing when no chunk has arrived and
// nothing is asked.
Bytes Simulator::acknowledgement(Transfer &t, bool ask)
{
    // The chunk at contiguous + 1 is missing by definition, so the search for a later one starts
    // at + 2. With 0, 1 and 3 of 5 received, contiguous is 1 and 3 shows the gap: the result is
    // (2, 1) with ask, (1, 0) without.
    bool gap = false;
    for (int i = t.contiguous + 2; i < t.count && !gap; i++)
        gap = t.received[i];
    if (ask && !t.complete && (t.contiguous < 0 || gap)) {
        const int from = t.contiguous + 1;
        return Bytes{static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), 1};
    }
    if (t.contiguous < 0)
        return Bytes();
    return Bytes{static_cast<uint8_t>(t.contiguous), static_cast<uint8_t>(t.contiguous >> 8), 0};
}

// File transfers (CMD 3 pictures, CMD 1 images); false when the request gets no answer.
bool Simulator::transfer(int address, ModuleState &m, const Tlv &request, Tlv &reply)
{
    // handleFrame() has already checked the address, so the index is in range.
    Transfer &t = m_transfers[address - 1];
    if (t.silent)
        return false;
    const Bytes &v = request.value;
    switch (request.op) {
    case 0: {
        if (v.size() < 3)
            return false;
        // The chunk count is a little-endian u16; the parameters begin at the fourth byte.
        t.count = v[0] | v[1] << 8;
        t.params.assign(v.begin() + 3, v.end());
        t.chunks.assign(static_cast<size_t>(t.count), Bytes());
        t.received.assign(static_cast<size_t>(t.count), false);
        t.contiguous = -1;
        t.askedFrom = -1;
        // Request numbers are 0 to 255, so -1 makes the first status request count as new.
        t.lastStatusNum = -1;
        t.complete = false;
        m.chunkOrder.clear();
        if (request.cmd == 3 && !t.params.empty())
            m.imageStarts.push_back(t.params[0]);
        if (!m.emptyStart)
            reply.value = {static_cast<uint8_t>(m.startStatus)};
        // With a count of 0 the index test below turns away every chunk of a refused transfer.
        if (m.startStatus != 0)
            t.count = 0;
        return true;
    }
    case 1: {
        if (v.size() < 2)
            return false;
        const int index = v[0] | v[1] << 8;
        if (index >= t.count)
            return false;
        // This loss stays until it is cleared, while a dropOnce entry is used up by the first
        // arrival. Both return before the chunk is recorded, so it counts as never received.
        if (t.dropFrom >= 0 && index >= t.dropFrom)
            return false;
        if (t.dropOnce.erase(index))
            return false;
        m.chunkOrder.push_back(index);
        // Happens once: the arriving chunk is not stored, and everything from retransmitFrom on is
        // forgotten and asked for again. With from = 3 and contiguous = 6, contiguous falls back
        // to 2.
        if (index == t.retransmitChunk) {
            const int from = t.retransmitFrom;
            t.retransmitChunk = -1;
            for (int i = from; i < t.count; i++)
                t.received[i] = false;
            t.contiguous = std::min(t.contiguous, from - 1);
            m.retransmitRequests++;
            reply.value = {static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), 1};
            return true;
        }
        t.chunks[index].assign(v.begin() + 2, v.end());
        t.received[index] = true;
        const int before = t.contiguous;
        // Also passes over chunks that came early: with 0, 1 and 3 held, the arrival of 2 moves
        // contiguous from 1 to 3.
        while (t.contiguous + 1 < t.count && t.received[t.contiguous + 1])
            t.contiguous++;
        // Progress makes a new gap possible, so the next one may be asked for again.
        if (t.contiguous != before)
            t.askedFrom = -1;
        // The complete flag keeps a repeated chunk from writing the file a second time. Only
        // pictures are stored here; CMD 1 images wait for the flash request.
        if (t.contiguous == t.count - 1 && !t.complete) {
            t.complete = true;
            if (request.cmd == 3 && !t.params.empty()) {
                Bytes file;
                for (const Bytes &chunk : t.chunks)
                    file.insert(file.end(), chunk.begin(), chunk.end());
                const std::string name = "image-" + std::to_string(t.params[0]);
                makeDirs(moduleDir(address));
                writeBytes(moduleDir(address) + "/" + name, file);
                m.files[name] = file.size();
            }
        }
        // A gap is asked for once, until the module gets further.
        const bool ask = index > t.contiguous + 1 && t.askedFrom != t.contiguous + 1;
        reply.value = acknowledgement(t, ask);
        if (reply.value.empty())
            return false;
        // The third byte tells a request for chunks (1) from a plain acknowledgement (0).
        if (reply.value[2] != 0) {
            t.askedFrom = t.contiguous + 1;
            m.retransmitRequests++;
        }
        return true;
    }
    case 2:
        // A status request repeated under the same number is counted once but answered each time.
        if (request.num != t.lastStatusNum)
            m.statusRequests++;
        t.lastStatusNum = request.num;
        // Asks on every status request while a chunk is missing, whether or not that gap was asked
        // for before.
        reply.value = acknowledgement(t, true);
        if (!reply.value.empty() && reply.value[2] != 0)
            m.retransmitRequests++;
        return !reply.value.empty();
    case 3:
    case 4: {
        const bool firmware = request.op == 3;
        reply.value.assign(kFlashAnswer, 0);
        reply.value[0] = static_cast<uint8_t>(m.flashResult);
        // The flash answer still goes out, but nothing is stored when a failure is set, the
        // transfer is incomplete or the command is not 1.
        if (m.flashResult != 0 || !t.complete || request.cmd != 1)
            return true;
        Bytes image;
        // Chunks are joined by index, so the order in which they arrived does not matter.
        for (const Bytes &chunk : t.chunks)
            image.insert(image.end(), chunk.begin(), chunk.end());
        const std::string name = firmware ? "firmware" : "bootloader";
        makeDirs(moduleDir(address));
        writeBytes(moduleDir(address) + "/" + name, image);
        m.files[name] = image.size();
        // The version is read from the received image itself, so later information answers report
        // what was flashed. For a serial starting with "KR58" the boot loader text is read at
        // 1536.
        const std::string version =
            fieldText(image, firmware ? kFirmwareVersionOffset : kBootloaderVersionOffset[revisionOf(m.serial)]);
        (firmware ? m.software : m.bootloader) = version;
        return true;
    }
    default:
        return false;
    }
}

void Simulator::dropChunkOnce(int address, int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (at(address))
        m_transfers[address - 1].dropOnce.insert(index);
}

// A negative index turns this loss off.
void Simulator::dropChunksFrom(int address, int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (at(address))
        m_transfers[address - 1].dropFrom = index;
}

void Simulator::retransmitAt(int address, int index, int from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (at(address)) {
        m_transfers[address - 1].retransmitChunk = index;
        m_transfers[address - 1].retransmitFrom = from;
    }
}

void Simulator::silence(int address, bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (at(address))
        m_transfers[address - 1].silent = silent;
}

// Ends all chunk losses but leaves the start status and the flash result as they were set.
void Simulator::clearLosses(int address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!at(address))
        return;
    Transfer &t = m_transfers[address - 1];
    t.dropOnce.clear();
    t.dropFrom = -1;
    t.retransmitChunk = -1;
    t.silent = false;
}

// The setting holds for every later start until it is changed, and for pictures and images alike.
void Simulator::answerStart(int address, int status, bool empty)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address)) {
        m->startStatus = status;
        m->emptyStart = empty;
    }
}

void Simulator::setFlashResult(int address, int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ModuleState *m = at(address))
        m->flashResult = code;
}

// Reads the file back from disk without the lock; one that does not exist gives an empty result.
Bytes Simulator::receivedFile(int address, const std::string &name) const
{
    std::ifstream in(moduleDir(address) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Simulator::makeImage(bool firmware, int revision, const std::string &version, size_t size)
{
    Bytes image(size);
    // A fixed pattern, 3, 10, 17 and so on, so equal arguments give equal images.
    for (size_t i = 0; i < size; i++)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    const size_t offset = firmware ? kFirmwareVersionOffset : kBootloaderVersionOffset[revision == 1 ? 1 : 0];
    // A size too small for the version field is raised to fit it, to at least 264 + 32 = 296 bytes
    // for firmware.
    if (image.size() < offset + kNameField)
        image.resize(offset + kNameField);
    // At most 31 characters are kept, so the field ends in a zero and fieldText() reads the same
    // text back.
    for (size_t i = 0; i < kNameField; i++)
        image[offset + i] = i < version.size() && i < kNameField - 1 ? static_cast<uint8_t>(version[i]) : 0;
    return image;
}

// Called with m_mutex held, once for each TLV, so a container gets a separate answer frame for
// each of its requests.
void Simulator::answer(int address, ModuleState &m, const Tlv &request, std::vector<Pending> &out)
{
    // Counted before anything can return, so requests that get no answer show up as well.
    m.counts[{request.cmd, request.op}]++;
    m.last[{request.cmd, request.op}] = request.value;
    // Answers carry bit 7; the phone answers only the module's key events.
    if (request.op & 0x80) {
        if (request.cmd == 4) {
            m.keyAnswers++;
            m.lastKeyAnswer = request.value;
            // Address and number together identify the event; removing it stops its repeats.
            for (auto it = m_keyEvents.begin(); it != m_keyEvents.end(); ++it)
                if (it->address == address && it->num == request.num) {
                    m_keyEvents.erase(it);
                    break;
                }
        }
        return;
    }
    // The request's number comes back unchanged and bit 7 marks the answer: op 1 is answered as
    // 0x81.
    Tlv reply{request.num, request.cmd, static_cast<uint8_t>(request.op | 0x80), {}};
    if (request.cmd == 0) {
        if (!monitoring(m, address, request, reply))
            return;
    } else if (request.cmd == 2) {
        settings(m, request);
    } else if (request.cmd == 1 || request.cmd == 3) {
        if (!transfer(address, m, request, reply))
            return;
    } else {
        return;
    }
    Bytes frame = encodeFrame(address, singlePayload(reply));
    if (m.breakCrc) {
        // The last byte belongs to the payload CRC. The header stays valid, so the phone reads the
        // frame to its end before it finds the error.
        frame.back() ^= 0xff;
        m.breakCrc = false;
    }
    m.framesToPhone++;
    m.bytesToPhone += static_cast<uint32_t>(frame.size());
    out.push_back({nowMs() + m.answerDelayMs, std::move(frame)});
}

void Simulator::handleFrame(int address, const Bytes &payload)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the checks below, so traffic to absent modules can be seen.
        m_lineFrames[static_cast<uint8_t>(address)]++;
        ModuleState *m = at(address);
        if (!m || !m->plugged || !m_powered)
            return;
        // A dropped frame leaves no trace in the module's own counters, as if it had been lost on
        // the line.
        if (m->dropFrames > 0) {
            m->dropFrames--;
            return;
        }
        m->goodFromPhone++;
        // The 10 bytes are the 8-byte header and the 2-byte CRC around the payload.
        m->bytesFromPhone += static_cast<uint32_t>(payload.size() + 10);
        for (const Tlv &tlv : splitPayload(payload))
            answer(address, *m, tlv, m_pending);
    }
    // After the lock scope, since the callback reads the state again; ignored and dropped frames
    // returned earlier.
    changed();
}

void Simulator::run()
{
    uint8_t buffer[4096];
    while (!m_stop) {
        long long now = nowMs();
        // The longest sleep in milliseconds. The loops below shorten it to the nearest due time:
        // an answer due in 30 ms makes it 30.
        int timeout = 100;
        int master;
        bool started = false;
        // Frames are gathered under the lock and written after it, so a slow write does not hold
        // up the other threads.
        std::vector<Bytes> due;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The line thread alone closes the master, so no read meets a reused descriptor.
            if (m_hangUp && m_master >= 0) {
                close(m_master);
                m_master = -1;
            }
            master = m_master;
            for (auto it = m_starts.begin(); it != m_starts.end();) {
                if (it->first <= now) {
                    ModuleState &m = m_modules[it->second - 1];
                    // The module may have been unplugged while its start was waiting; the entry is
                    // removed either way.
                    if (m.plugged && m_powered)
                        m.state = 1;
                    started = true;
                    it = m_starts.erase(it);
                } else {
                    timeout = std::min<long long>(timeout, it->first - now);
                    ++it;
                }
            }
            for (auto it = m_keyEvents.begin(); it != m_keyEvents.end();) {
                if (it->dueMs <= now) {
                    // Copied, not moved, because the same frame may be sent again.
                    due.push_back(it->frame);
                    m_modules[it->address - 1].keyFrames++;
                    it->dueMs = now + kKeyRepeatMs;
                    // With 2 repeats the frame goes out at about 0, 200 and 400 ms and is then
                    // dropped even if no answer came.
                    if (--it->sendsLeft == 0) {
                        it = m_keyEvents.erase(it);
                        continue;
                    }
                }
                timeout = std::min<long long>(timeout, it->dueMs - now);
                ++it;
            }
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->dueMs <= now) {
                    due.push_back(std::move(it->bytes));
                    it = m_pending.erase(it);
                } else {
                    timeout = std::min<long long>(timeout, it->dueMs - now);
                    ++it;
                }
            }
        }
        // Called outside the lock, as changed() takes it again.
        if (started)
            changed();
        for (const Bytes &bytes : due) {
            size_t at = 0;
            // write may take only part of a frame, so the loop goes on from there. An error other
            // than EINTR gives up the rest of this frame.
            while (master >= 0 && at < bytes.size()) {
                ssize_t n = write(master, bytes.data() + at, bytes.size() - at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
        }
        struct pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {master, POLLIN, 0}};
        // After a hang-up only the wake pipe is polled, so queued work is still handled on time.
        const int n = poll(fds, master >= 0 ? 2 : 1, timeout);
        if (n <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            while (read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        if (master >= 0 && (fds[1].revents & POLLIN)) {
            ssize_t got = read(master, buffer, sizeof buffer);
            // No lock may be held here, because feed() calls handleFrame(), which takes it. A
            // frame split over two reads is completed by the decoder.
            if (got > 0)
                m_decoder.feed(buffer, static_cast<size_t>(got));
        } else if (master >= 0 && (fds[1].revents & (POLLHUP | POLLERR))) {
            // No reader on the phone's side yet (or it restarts): wait instead of spinning.
            usleep(20000);
        }
    }
}

}  // namespace consolesim
