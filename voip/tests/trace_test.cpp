// Trace output and its configuration: line format and sinks, Mode kinds, logger flags and
// the SIP stack's environment variables.
#include <gtest/gtest.h>
#include <poll.h>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include "core_test_env.h"
#include "init_config/init_config.h"
#include "core/trace.h"

// Each test loads a small configuration text, passes it to processTrace and checks the state left
// behind: trace settings, the open trace file, environment variables, the logger's flags. That
// state belongs to the whole process, so the fixture resets part of it before each test, and the
// table-driven tests reset what matters again for each row. The second argument of processTrace
// tells start-up (0) from a later notice (1), and several expectations turn on it. Paths in a
// configuration are looked up below g_root.
static const std::string &g_root = core_test::root();

namespace {

const char *const kEnv[] = {"SOFIA_DEBUG", "NUA_DEBUG", "SOA_DEBUG", "NEA_DEBUG",
                            "NTA_DEBUG", "TPORT_DEBUG", "TPORT_LOG", "SU_DEBUG"};

struct Trace : ::testing::Test {
    void SetUp() override
    {
        // Start-up keeps a variable that is already set, so one inherited from the shell or an
        // earlier test would change the results.
        for (const char *e : kEnv)
            unsetenv(e);
        trace_settings ts = {0x1F, 0, "", TRACE_OUT_OFF};
        set_trace_settings(&ts);
        trace_set_file(NULL);
        sip_trace_level = 0;
    }
    void TearDown() override { trace_set_file(NULL); }
};

// An empty argument leaves its line out altogether, which is a different case from a false or zero
// value: ("Console", "true", "") gives Mode and Enable but no SIPLevel.
std::string trace_conf(const std::string &mode, const std::string &enable, const std::string &level)
{
    std::string t;
    if (!mode.empty())
        t += "config.Trace.Common Mode " + mode + "\n";
    if (!enable.empty())
        t += "config.Trace.Common Enable " + enable + "\n";
    if (!level.empty())
        t += "config.Trace.VoIP SIPLevel " + level + "\n";
    return t;
}

}  // namespace

TEST_F(Trace, LineFormatAndSinks)
{
    std::string path = g_root + "/var/log/trace-sink.txt";
    core_test::loaded_config cfg(trace_conf("trace-sink.txt", "true", "1"));
    ASSERT_TRUE(processTrace(cfg.obj, 1));
    trace_settings ts = get_trace_settings();
    // A file Mode also reports the console output; the open file is what receives the lines.
    EXPECT_EQ(TRACE_OUT_CONSOLE, ts.output);

    trace_print(TRACE_SIP, TRACE_NONE, "stack line\r\n");
    trace_print(TRACE_APP, TRACE_ERR, "app error %d", 5);
    trace_print(TRACE_APP, TRACE_DBG, "\r\n"); // empty after trimming: nothing
    // Mask 1 lets application errors through and holds back warnings.
    ts.app_mask = 1;
    set_trace_settings(&ts);
    app_trace_warn("masked warning");
    app_trace_err("kept error");
    std::string text = phone_test::readFile(path);
    // Five prints give three lines: the bare line end and the masked warning leave nothing, and
    // the stack line's own "\r\n" becomes a single newline.
    EXPECT_EQ(3u, phone_test::countOf(text, "\n"));
    EXPECT_NE(std::string::npos, text.find("[sip]stack line\n"));
    EXPECT_NE(std::string::npos, text.find("[app:ERR]app error 5\n"));
    EXPECT_NE(std::string::npos, text.find("[app:ERR]kept error\n"));
    EXPECT_EQ(std::string::npos, text.find("masked"));
    // Eight characters such as 12:34:56 come before the dot.
    EXPECT_EQ('.', text[8]) << "time with milliseconds: " << text;

    // The file stays open here, so only the enable field can keep the line out.
    ts.enable = 0;
    set_trace_settings(&ts);
    trace_print(TRACE_SIP, TRACE_NONE, "not written");
    EXPECT_EQ(std::string::npos, phone_test::readFile(path).find("not written"));
}

// Mode kinds and where they send the trace.
TEST_F(Trace, ModeKinds)
{
    struct Case {
        const char *mode;
        int output;
        bool file_open;
    } cases[] = {
        {"Console", TRACE_OUT_CONSOLE, false},
        {"server", TRACE_OUT_SYSLOG, false},
        {"ServerAndFile", TRACE_OUT_SYSLOG, false},
        {"voip.trace", TRACE_OUT_CONSOLE, true},
        {"/var/log/voip2.trace", TRACE_OUT_CONSOLE, true},
        {"../etc/passwd", TRACE_OUT_OFF, true},          // refused: /dev/null
        {"/etc/voip.trace", TRACE_OUT_OFF, true},        // outside the log directory
        {"Telnet", TRACE_OUT_OFF, true},                 // no terminal: /dev/null
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this, a file left open by the previous row could satisfy or break the file_open
        // check.
        trace_set_file(NULL);
        core_test::loaded_config cfg(trace_conf(c.mode, "true", "0"));
        EXPECT_TRUE(processTrace(cfg.obj, 0));
        EXPECT_EQ(c.output, get_trace_settings().output);
        EXPECT_EQ(c.file_open, trace_get_file() != NULL);
    }
    // An accepted name creates its file in the log directory; a refused one must create nothing at
    // the place it names.
    EXPECT_EQ(0, access((g_root + "/var/log/voip.trace").c_str(), F_OK));
    EXPECT_NE(0, access((g_root + "/etc/voip.trace").c_str(), F_OK));
}

TEST_F(Trace, TelnetWritesOnlyToAnExistingTerminal)
{
    std::string pts0 = g_root + "/dev/pts/0";
    // It takes the first terminal number, so the trace has to pass over it to reach the real one
    // at 1.
    phone_test::writeFile(pts0, ""); // a plain file is no terminal
    int master, slave;
    char name[64];
    ASSERT_EQ(0, openpty(&master, &slave, name, NULL, NULL));
    ASSERT_EQ(0, symlink(name, (g_root + "/dev/pts/1").c_str()));

    core_test::loaded_config cfg(trace_conf("Telnet", "true", "0"));
    EXPECT_TRUE(processTrace(cfg.obj, 1));
    EXPECT_EQ(TRACE_OUT_CONSOLE, get_trace_settings().output);
    trace_print(TRACE_APP, TRACE_INFO, "to the terminal");
    char buf[256] = {};
    // What is written to the slave side arrives at the master; the poll limits the wait to five
    // seconds, where a bare read could block forever.
    pollfd ready = {master, POLLIN, 0};
    ASSERT_EQ(1, poll(&ready, 1, 5000));
    // One byte stays unread, so the zeroed buffer is still terminated for strstr.
    ssize_t n = read(master, buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_NE(nullptr, strstr(buf, "[app:info]to the terminal"));
    EXPECT_EQ("", phone_test::readFile(pts0));
    trace_set_file(NULL);
    close(slave);
    close(master);
    // The root is shared, and the Telnet row of ModeKinds expects to find no terminal there.
    unlink((g_root + "/dev/pts/1").c_str());
    unlink(pts0.c_str());
}

// The SIP stack's environment for each level, enable and overwrite.
TEST_F(Trace, StackEnvironmentPerLevel)
{
    // Enable without SIPLevel still sets the variables to 0 but returns false; with neither,
    // nothing is set and applied keeps its -1.
    struct Case {
        const char *what;
        std::string text;
        int overwrite;
        const char *preset;  // SOFIA_DEBUG before the call, or NULL
        bool result;
        int applied;
        const char *sofia;   // SOFIA_DEBUG afterwards
        const char *nua;     // NUA_DEBUG afterwards
    } cases[] = {
        {"start-up level 5", trace_conf("Console", "true", "5"), 0, NULL, true, 5, "5", "5"},
        {"start-up keeps a preset", trace_conf("Console", "true", "5"), 0, "2", true, 5, "2", "5"},
        {"notice replaces", trace_conf("Console", "true", "7"), 1, "2", true, 7, "7", "7"},
        {"disabled gives 0", trace_conf("Console", "false", "9"), 1, NULL, true, 0, "0", "0"},
        {"no SIPLevel: not done", trace_conf("Console", "true", ""), 0, NULL, false, 0, "0", "0"},
        {"neither: untouched", trace_conf("Console", "", ""), 0, NULL, false, -1, NULL, NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *e : kEnv)
            unsetenv(e);
        if (c.preset)
            setenv("SOFIA_DEBUG", c.preset, 1);
        sip_trace_level = 0;
        // No row expects -1 from a call that applied a level, so it marks an untouched one.
        sip_trace_level_applied = -1;
        core_test::loaded_config cfg(c.text);
        EXPECT_EQ(c.result, (bool)processTrace(cfg.obj, c.overwrite));
        EXPECT_EQ(c.applied, sip_trace_level_applied);
        const char *sofia = getenv("SOFIA_DEBUG");
        const char *nua = getenv("NUA_DEBUG");
        // EXPECT_STREQ accepts two null pointers as equal, which the untouched row relies on.
        EXPECT_STREQ(c.sofia, sofia);
        EXPECT_STREQ(c.nua, nua);
        if (c.nua) {
            for (const char *e : kEnv)
                EXPECT_NE(nullptr, getenv(e)) << e;
        }
    }
}

TEST_F(Trace, LoggerLevelFlagsAndApplicationMask)
{
    logSetLevel(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO);
    // Only Warning and Debug are named, so the first is cleared, the second added, and the error
    // and info flags stay as they were.
    core_test::loaded_config cfg("config.Trace.VoIP Warning false\nconfig.Trace.VoIP Debug true\n");
    processTrace(cfg.obj, 1);
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_INFO | LOG_FLAG_DEBUG, logGetLevel());

    trace_settings ts = get_trace_settings();
    ts.app_mask = 0x1F;
    set_trace_settings(&ts);
    // Cleared first, so the 1 checked below must come from this call.
    config_dump_flag = 0;
    processTrace(cfg.obj, 1);
    EXPECT_EQ(0x1F, get_trace_settings().app_mask) << "a notice keeps the mask";
    EXPECT_EQ(1, config_dump_flag);
    // The configuration is the same as before; only the start-up argument makes the mask go from
    // 0x1F to 0.
    processTrace(cfg.obj, 0);
    EXPECT_EQ(0, get_trace_settings().app_mask) << "start-up clears it";

    // "config." is retried without the prefix.
    core_test::loaded_config shortcfg("Trace.Common Mode Console\nTrace.VoIP SIPLevel 3\nTrace.Common Enable true\n");
    EXPECT_TRUE(processTrace(shortcfg.obj, 1));
    EXPECT_EQ(3, sip_trace_level_applied);
}
