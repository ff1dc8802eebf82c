/* Trace configuration: output, logger levels and the SIP stack's log level. */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "init_config/init_config.h"
#include "phone/run_root.h"
#include "core/trace.h"

// Applies the trace section of the configuration: it picks the output, sets the logger's level
// flags and passes a log level to the SIP stack. processTrace works on a local copy of the trace
// settings, lets apply_mode choose or open the output, reopens the logger's sink and stores the
// copy back at the end. The overwrite argument separates a pass that starts from an output
// switched off and respects existing environment variables from one that builds on the current
// settings and replaces them.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

#define TRACE_LOG_DIR "/var/log/"

// Holds the configured level even while tracing is disabled, so that enabling it later brings the
// level back. The two variables below hold the level in effect and are -1 until processTrace first
// applies one.
int sip_trace_level;
int sip_trace_level_applied = -1;
int sip_trace_level_copy = -1;
int config_dump_flag;

static const char *const sofia_env[] = {"SOFIA_DEBUG", "NUA_DEBUG", "SOA_DEBUG", "NEA_DEBUG",
                                        "NTA_DEBUG", "TPORT_DEBUG", "TPORT_LOG", "SU_DEBUG"};

/* Both node texts are tried literally, as written. */
static const char *trace_value(config_object *obj, const char *node, const char *param)
{
    // The full name goes first, then the same name without its 7 character "config." prefix:
    // "config.Trace.Common" is retried as "Trace.Common". NULL means that neither was found.
    const char *v = obj->getValue(obj, node, param);
    if (!v && strncmp(node, "config.", 7) == 0)
        v = obj->getValue(obj, node + 7, param);
    return v;
}

/* The first terminal /dev/pts/0..9 that exists and opens for writing; never creates one. */
static FILE *open_terminal(void)
{
    for (int i = 0; i < 10; i++) {
        char dev[32], path[PATH_MAX];
        snprintf(dev, sizeof dev, "/dev/pts/%d", i);
        if (run_root_path(path, sizeof path, dev) < 0)
            continue;
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of this process, and
        // without O_CREAT a missing device just fails and the next number is tried.
        int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!isatty(fd)) {
            close(fd);
            continue;
        }
        // On success the stream owns the descriptor; if fdopen fails the descriptor is still ours
        // and has to be closed.
        FILE *f = fdopen(fd, "w");
        if (f)
            return f;
        close(fd);
    }
    return NULL;
}

/* A configured trace file: a plain name in the log directory ("/var/log/" may be written
 * before it). Anything else would let the configuration pick any path. */
static const char *trace_file_name(const char *mode)
{
    // The result points into mode, so it lives only as long as that text. "/var/log/voip.log" and
    // "voip.log" both give "voip.log", while "/var/log/a/b" and a bare "/var/log/" give NULL.
    if (strncmp(mode, TRACE_LOG_DIR, sizeof TRACE_LOG_DIR - 1) == 0)
        mode += sizeof TRACE_LOG_DIR - 1;
    if (!mode[0] || strchr(mode, '/') || strcmp(mode, ".") == 0 || strcmp(mode, "..") == 0)
        return NULL;
    return mode;
}

static FILE *open_trace_file(const char *mode)
{
    const char *name = trace_file_name(mode);
    if (!name) {
        LOG_E("%s(): trace file '%s' is not a file name in %s\n", "processTrace", mode, TRACE_LOG_DIR);
        return NULL;
    }
    char dev[PATH_MAX], path[PATH_MAX];
    snprintf(dev, sizeof dev, TRACE_LOG_DIR "%s", name);
    if (run_root_path(path, sizeof path, dev) < 0)
        return NULL;
    // An existing file is emptied on open. O_NOFOLLOW makes the open fail when the name is a
    // symbolic link, so the trace cannot be led out of the directory that way, and a new file is
    // accessible to its owner only.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NULL;
    FILE *f = fdopen(fd, "w");
    if (!f)
        close(fd);
    return f;
}

// The order of the tests matters: fixed words come first, then device names, and what is left is
// taken as a file name. "/dev/ttyS0" counts as a device, but "/dev/pts/0" has a second slash,
// reaches the file branch and is refused there, which turns the output off. ts->output is left as
// it came in when "Telnet" finds no terminal.
static void apply_mode(struct trace_settings *ts, const char *mode)
{
    if (strcasecmp(mode, "Server") == 0 || strcasecmp(mode, "File") == 0 ||
        strcasecmp(mode, "ServerAndFile") == 0) {
        ts->output = TRACE_OUT_SYSLOG;
    } else if (strcasecmp(mode, "Console") == 0) {
        ts->output = TRACE_OUT_CONSOLE;
    } else if (strcasecmp(mode, "Telnet") == 0) {
        FILE *f = open_terminal();
        if (f) {
            trace_set_file(f);
            ts->output = TRACE_OUT_CONSOLE;
        } else {
            trace_set_file(fopen("/dev/null", "w"));
        }
    } else if (strncmp(mode, "/dev/", 5) == 0 && !strchr(mode + 5, '/')) {
        // A device name keeps whatever trace file is open.
        ts->output = trace_get_file() ? TRACE_OUT_CONSOLE : TRACE_OUT_OFF;
    } else {
        FILE *f = open_trace_file(mode);
        trace_set_file(f);
        ts->output = f ? TRACE_OUT_CONSOLE : TRACE_OUT_OFF;
    }
}

// With overwrite at 0, setenv succeeds without touching a variable that already exists, so levels
// given in the environment win.
void set_sofia_env(int level, int overwrite)
{
    char text[16];
    snprintf(text, sizeof text, "%d", level);
    for (size_t i = 0; i < sizeof sofia_env / sizeof sofia_env[0]; i++)
        if (setenv(sofia_env[i], text, overwrite) != 0)
            LOG_E("setenv %s=%s error %s", sofia_env[i], text, strerror(errno));
}

int processTrace(config_object *obj, int overwrite)
{
    if (!obj)
        return 0;
    struct trace_settings ts = get_trace_settings();
    if (!overwrite)
        ts.output = TRACE_OUT_OFF;
    const char *mode = trace_value(obj, "config.Trace.Common", "Mode");
    const char *enable = trace_value(obj, "config.Trace.Common", "Enable");
    const char *level = trace_value(obj, "config.Trace.VoIP", "SIPLevel");
    if (enable)
        ts.enable = strcmp(enable, "true") == 0;
    // Stored before apply_mode runs, so the new enable state is already in place while the output
    // is opened; the copy is stored again at the end with the output and mode.
    set_trace_settings(&ts);

    if (mode) {
        snprintf(ts.mode, sizeof ts.mode, "%s", mode);
        apply_mode(&ts, mode);
    }
    // The old sink is closed before the output is set again. ts.mode still holds the earlier mode
    // when none was configured, so the logger is then reopened as before.
    logCloseSink();
    if (ts.mode[0])
        logSetOutput(ts.enable, ts.mode);

    static const struct { const char *param; int flag; } levels[] = {
        {"Error", LOG_FLAG_ERROR}, {"Warning", LOG_FLAG_WARNING},
        {"Info", LOG_FLAG_INFO}, {"Debug", LOG_FLAG_DEBUG}};
    // Starts from the current flags, so a level that is missing from the configuration keeps its
    // state.
    int flags = logGetLevel();
    for (size_t i = 0; i < sizeof levels / sizeof levels[0]; i++) {
        const char *v = trace_value(obj, "config.Trace.VoIP", levels[i].param);
        if (v)
            logSetLevelFlag(&flags, strcmp(v, "true") == 0, levels[i].flag);
    }
    logSetLevel(flags);
    logSetIdent("VoIP");

    if (enable || level) {
        // A negative level is ignored and the earlier one kept; text that is not a number reads as
        // 0.
        if (level && atoi(level) >= 0)
            sip_trace_level = atoi(level);
        // With SIPLevel 5 and Enable "false" the configured level becomes 5 but 0 is applied. A
        // later pass with Enable "true" alone then applies 5.
        int applied = ts.enable == 1 ? sip_trace_level : 0;
        sip_trace_level_applied = applied;
        sip_trace_level_copy = applied;
        set_sofia_env(applied, overwrite);
        sip_log_apply_level(applied);
    }

    // The first kind of pass clears app_mask. Otherwise the bit with value 16 raises
    // config_dump_flag, which is not lowered again here.
    if (!overwrite)
        ts.app_mask = 0;
    else if (ts.app_mask & 16)
        config_dump_flag = 1;
    // With the output off, the trace stream is pointed at /dev/null, which also replaces the NULL
    // left by a trace file that failed to open.
    if (ts.output == TRACE_OUT_OFF)
        trace_set_file(fopen("/dev/null", "w"));
    set_trace_settings(&ts);
    return mode && level;
}
