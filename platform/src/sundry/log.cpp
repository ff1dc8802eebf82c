// The log* family: level word, outputs (console, stderr, syslog, a file under /var/log),
// submodules, and the async-signal-safe writer.
#include "phone/sundry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "log_format.h"
#include "phone/run_root.h"

namespace {

// Formats log messages into single lines, filters them by level bits and sends them to the chosen
// outputs. The normal writers check the atomics first, build the message, then hold g_lock while
// the line is finished and written, so lines from different threads do not mix. The signal-safe
// writer takes no lock and uses one descriptor kept in an atomic, which changes along with the
// outputs. Submodules have their own level and enable flag but still obey the global switch. Until
// an output is chosen, lines go to stderr.
enum output_bits { OUT_STDOUT = 1, OUT_STDERR = 2, OUT_SYSLOG = 4, OUT_FILE = 8 };

constexpr int kDefaultLevel = LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO;
constexpr int kMaxSubmodules = 32;

// The index of a slot is the handle callers keep. Slots are never freed or moved, so a handle
// stays valid for the life of the process.
struct submodule {
    char name[32];
    std::atomic<int> level;
    std::atomic<int> enable;
};

// g_lock guards g_outputs, g_file_fd, g_syslog_open, g_ident writes and g_sub names.
// The atomics are also read by the signal-safe writer without the lock.
std::mutex g_lock;
char g_ident[64];
int g_outputs = OUT_STDERR;
int g_file_fd = -1;
bool g_syslog_open = false;
std::atomic<int> g_level{kDefaultLevel};
std::atomic<int> g_enabled{1};
// Descriptor for logWriteUnsync, held apart from g_file_fd because a signal handler cannot take
// g_lock; -1 means write nothing.
std::atomic<int> g_unsync_fd{STDERR_FILENO};
submodule g_sub[kMaxSubmodules];
std::atomic<int> g_sub_count{0};

const char *ident_text()
{
    return g_ident[0] ? g_ident : program_invocation_short_name;
}

// Tests run from most to least severe, so a level with several bits set gets the word of the
// gravest one: ERROR and DEBUG together print as "ERROR".
const char *level_name(int level)
{
    if (level & LOG_FLAG_SIGNAL)
        return "SIGNAL";
    if (level & LOG_FLAG_ERROR)
        return "ERROR";
    if (level & LOG_FLAG_WARNING)
        return "WARNING";
    if (level & LOG_FLAG_INFO)
        return "INFO";
    if (level & LOG_FLAG_DEBUG)
        return "DEBUG";
    return "LOG";
}

int syslog_priority(int level)
{
    if (level & (LOG_FLAG_SIGNAL | LOG_FLAG_ERROR))
        return LOG_ERR;
    if (level & LOG_FLAG_WARNING)
        return LOG_WARNING;
    if (level & LOG_FLAG_INFO)
        return LOG_INFO;
    return LOG_DEBUG;
}

// A SIGNAL message passes whatever the mask holds, even a mask of 0; other levels need at least
// one bit in common with it.
bool level_enabled(int level, int word)
{
    return (level & LOG_FLAG_SIGNAL) || (level & word) != 0;
}

// A write may take only part of the line, so the loop goes on from where it stopped. EINTR is
// retried; another error, or a write of 0 bytes, drops the rest, since the logger has nowhere to
// report it.
void write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Sends one finished line (ending in '\n') to the current outputs. Caller holds g_lock.
// body is the part after "<ident>: " for syslog, which adds the ident itself.
void emit_locked(int level, const std::string &line, size_t body_offset)
{
    if (g_outputs & OUT_STDOUT)
        write_all(STDOUT_FILENO, line.data(), line.size());
    if (g_outputs & OUT_STDERR)
        write_all(STDERR_FILENO, line.data(), line.size());
    if ((g_outputs & OUT_FILE) && g_file_fd >= 0)
        write_all(g_file_fd, line.data(), line.size());
    // The length leaves out the prefix and the final newline: for "phone: [INFO] hi\n", 17 bytes
    // with a body offset of 7, syslog gets the 9 bytes "[INFO] hi".
    if (g_outputs & OUT_SYSLOG)
        syslog(syslog_priority(level), "%.*s", static_cast<int>(line.size() - body_offset - 1),
               line.data() + body_offset);
}

std::string format_message(const char *fmt, va_list ap)
{
    char small[1024];
    va_list copy;
    // The first pass consumes a copy because a va_list cannot be walked twice, and a long message
    // needs ap again for the second pass.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt ? fmt : "", copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // vsnprintf returns the full length without the terminator, so 1023 characters still fit in
    // small, while 1024 need the second pass with a 1025-byte string. A null fmt gives length 0
    // and always returns here.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

void strip_newlines(std::string &s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
}

// "<ident>[/<sub>]: [<LVL>] <source>:<line> <message>\n"
void write_line(int level, const char *sub, const char *source, int line, const char *fmt, va_list ap)
{
    // Formatting is done before the lock is taken, so a long message does not hold up other
    // threads.
    std::string msg = format_message(fmt, ap);
    strip_newlines(msg);
    std::lock_guard<std::mutex> hold(g_lock);
    std::string out = ident_text();
    if (sub) {
        out += '/';
        out += sub;
    }
    out += ": ";
    size_t body = out.size();
    out += '[';
    out += level_name(level);
    out += "] ";
    if (source) {
        out += source;
        out += ':';
        out += std::to_string(line);
        out += ' ';
    }
    out += msg;
    out += '\n';
    emit_locked(level, out, body);
}

void close_outputs_locked()
{
    // The signal-safe writer is moved to stderr before the file is closed, so that a signal
    // arriving afterwards does not load a closed descriptor number, which the system may already
    // have given to another file.
    g_unsync_fd.store(STDERR_FILENO);
    if (g_file_fd >= 0) {
        close(g_file_fd);
        g_file_fd = -1;
    }
    if (g_syslog_open) {
        closelog();
        g_syslog_open = false;
    }
}

// A file name for the custom mode: a plain name, or an absolute path directly under /var/log.
// Gives the device path, or "" when the name could leave /var/log.
std::string log_file_device_path(const char *name)
{
    static const char prefix[] = "/var/log/";
    const char *base = name;
    if (name[0] == '/') {
        if (strncmp(name, prefix, sizeof prefix - 1) != 0)
            return std::string();
        base = name + sizeof prefix - 1;
    }
    // With the prefix removed, "/var/log/phone.log" and "phone.log" both leave "phone.log". Any
    // remaining slash is refused, so subdirectories are too, and ".." is refused anywhere in the
    // name, even in "a..b".
    if (!base[0] || strchr(base, '/') || strstr(base, "..") || strcmp(base, ".") == 0)
        return std::string();
    return std::string(prefix) + base;
}

int open_log_file_locked(const std::string &device_path)
{
    char dir[4096], path[4096];
    if (run_root_path(dir, sizeof dir, "/var/log") != 0 ||
        run_root_path(path, sizeof path, device_path.c_str()) != 0)
        return -1;
    // An existing directory is the normal case. Only the last component is created, so its parent
    // must already exist under the run root.
    if (mkdir(dir, 0755) != 0 && errno != EEXIST)
        return -1;
    // O_APPEND puts each write at the current end of the file, O_CLOEXEC keeps the descriptor out
    // of exec'd programs, and O_NOFOLLOW makes the open fail when the log name itself is a
    // symbolic link.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0)
        return -1;
    g_file_fd = fd;
    return 0;
}

}  // namespace

extern "C" void logWriteV(int sink, int level, const char *source, int line, const char *fmt, va_list ap)
{
    (void)sink;  // every sink number means the configured output
    if (!g_enabled.load() || !level_enabled(level, g_level.load()))
        return;
    write_line(level, nullptr, source, line, fmt, ap);
}

extern "C" void logWrite(int sink, int level, const char *source, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logWriteV(sink, level, source, line, fmt, ap);
    va_end(ap);
}

// Builds the line in a stack buffer and takes no lock: a handler that interrupted a holder of
// g_lock would otherwise wait for it forever. Text beyond the buffer is cut.
extern "C" void logWriteUnsync(int sink, int level, const char *source, int line, const char *fmt, ...)
{
    (void)sink;
    if (!g_enabled.load() || !level_enabled(level, g_level.load()))
        return;
    // A signal handler must leave errno as the interrupted code had it, and write may change it.
    int saved_errno = errno;
    char buf[1024];
    size_t pos = 0;
    buf[0] = '\0';
    sundry_put_str(buf, sizeof buf, &pos, ident_text());
    sundry_put_str(buf, sizeof buf, &pos, ": [");
    sundry_put_str(buf, sizeof buf, &pos, level_name(level));
    sundry_put_str(buf, sizeof buf, &pos, "] ");
    if (source) {
        sundry_put_str(buf, sizeof buf, &pos, source);
        sundry_put_str(buf, sizeof buf, &pos, ":");
        sundry_put_dec(buf, sizeof buf, &pos, line);
        sundry_put_str(buf, sizeof buf, &pos, " ");
    }
    va_list ap;
    va_start(ap, fmt);
    // The limit is one byte below the buffer size, which keeps room for the newline added
    // afterwards.
    sundry_vformat(buf, sizeof buf - 1, &pos, fmt, ap);
    va_end(ap);
    while (pos > 0 && buf[pos - 1] == '\n')
        pos--;
    buf[pos++] = '\n';
    int fd = g_unsync_fd.load();
    if (fd >= 0) {
        ssize_t w;
        do
            w = write(fd, buf, pos);
        while (w < 0 && errno == EINTR);
    }
    errno = saved_errno;
}

extern "C" void logSetIdent(const char *ident)
{
    std::lock_guard<std::mutex> hold(g_lock);
    snprintf(g_ident, sizeof g_ident, "%s", ident ? ident : "");
}

extern "C" void logSetLevel(int level)
{
    g_level.store(level);
}

extern "C" int logGetLevel(void)
{
    return g_level.load();
}

// Edits the caller's own word, not the active level; the result takes effect only once it is
// passed to logSetLevel or logSetLevelSubmodule.
extern "C" void logSetLevelFlag(int *level, int value, int flag)
{
    if (!level)
        return;
    if (value)
        *level |= flag;
    else
        *level &= ~flag;
}

// Closes the old outputs first, then opens the new ones. When the mode is empty or its file cannot
// be opened, it returns -1 with logging enabled on stderr, so messages are not lost.
extern "C" int logSetOutput(int enable, const char *mode)
{
    std::lock_guard<std::mutex> hold(g_lock);
    close_outputs_locked();
    if (!enable) {
        g_outputs = 0;
        g_enabled.store(0);
        g_unsync_fd.store(-1);
        return 0;
    }
    g_enabled.store(1);
    g_outputs = OUT_STDERR;
    if (!mode || !mode[0])
        return -1;

    int outputs = 0;
    std::string file;
    if (strcasecmp(mode, "Console") == 0) {
        outputs = OUT_STDOUT;
    } else if (strcasecmp(mode, "Telnet") == 0) {
        outputs = OUT_STDERR;
    } else if (strcasecmp(mode, "Server") == 0) {
        outputs = OUT_SYSLOG;
    } else if (strcasecmp(mode, "File") == 0 || strcasecmp(mode, "ServerAndFile") == 0) {
        outputs = OUT_FILE | (strcasecmp(mode, "File") == 0 ? 0 : OUT_SYSLOG);
        // The file name is taken from the ident at this moment, so logSetIdent has to come first;
        // a later change alters the line prefix but not the open file.
        std::string name = std::string(ident_text()) + ".log";
        file = log_file_device_path(name.c_str());
        if (file.empty())
            return -1;
    } else {
        outputs = OUT_FILE;
        file = log_file_device_path(mode);
        if (file.empty())
            return -1;
    }

    if ((outputs & OUT_FILE) && open_log_file_locked(file) != 0)
        return -1;
    if (outputs & OUT_SYSLOG) {
        // openlog keeps the pointer: g_ident lives for the whole process.
        openlog(g_ident[0] ? g_ident : nullptr, LOG_PID | LOG_NDELAY, LOG_DAEMON);
        g_syslog_open = true;
    }
    // Set only after every open has succeeded; the early returns above rely on the stderr default
    // still being in place.
    g_outputs = outputs;
    if (outputs & OUT_FILE)
        g_unsync_fd.store(g_file_fd);
    else if (outputs & OUT_STDOUT)
        g_unsync_fd.store(STDOUT_FILENO);
    else
        g_unsync_fd.store(STDERR_FILENO);  // syslog is not signal-safe
    return 0;
}

extern "C" void logCloseSink(void)
{
    std::lock_guard<std::mutex> hold(g_lock);
    close_outputs_locked();
    g_outputs = OUT_STDERR;
}

extern "C" int logAddSubmodule(const char *name)
{
    if (!name || !name[0])
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    int count = g_sub_count.load();
    // Adding a known name returns its existing index and keeps its settings. Only the first 31
    // characters count, which is as much as a slot stores.
    for (int i = 0; i < count; i++)
        if (strncmp(g_sub[i].name, name, sizeof g_sub[i].name - 1) == 0)
            return i;
    if (count >= kMaxSubmodules)
        return -1;
    snprintf(g_sub[count].name, sizeof g_sub[count].name, "%s", name);
    g_sub[count].level.store(kDefaultLevel);
    g_sub[count].enable.store(1);
    // The count is raised last, because the submodule calls check it without the lock and must not
    // see a slot before its name and flags are filled in.
    g_sub_count.store(count + 1);
    return count;
}

extern "C" void logSetLevelSubmodule(int submodule, int level)
{
    if (submodule >= 0 && submodule < g_sub_count.load())
        g_sub[submodule].level.store(level);
}

extern "C" void logSetEnableSubmodule(int submodule, int enable)
{
    if (submodule >= 0 && submodule < g_sub_count.load())
        g_sub[submodule].enable.store(enable ? 1 : 0);
}

extern "C" void logWriteSubmodule(int submodule, int level, const char *source, int line, const char *fmt, ...)
{
    // The submodule's own level replaces the global one here, so logSetLevel has no effect on
    // these lines, while turning output off silences them too.
    if (submodule < 0 || submodule >= g_sub_count.load() || !g_enabled.load())
        return;
    if (!g_sub[submodule].enable.load() || !level_enabled(level, g_sub[submodule].level.load()))
        return;
    va_list ap;
    va_start(ap, fmt);
    write_line(level, g_sub[submodule].name, source, line, fmt, ap);
    va_end(ap);
}

// Skips the level check and prints no level word or source; only disabled logging stops it. Syslog
// receives the message at info priority.
extern "C" void forseManualLogWrite(const char *fmt, ...)
{
    if (!g_enabled.load())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string msg = format_message(fmt, ap);
    va_end(ap);
    strip_newlines(msg);
    std::lock_guard<std::mutex> hold(g_lock);
    std::string out = ident_text();
    out += ": ";
    size_t body = out.size();
    out += msg;
    out += '\n';
    emit_locked(LOG_FLAG_INFO, out, body);
}
