// libsundry: log levels and outputs, the signal-safe writer, outside commands, helpers.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "phone/run_root.h"
#include "phone/sundry.h"
#include "phone/sundry_signals.h"
#include "../src/sundry/sleep_clock.h"

using phone_test::readFile;
using phone_test::rootPath;
using phone_test::RunRoot;

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Each test logs into its own file under the run root's /var/log.
class SundryLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRoot::shared();
        name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        unlink(path().c_str());
        logSetIdent("sundrytest");
        logSetLevel(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO);
        ASSERT_EQ(0, logSetOutput(1, name_.c_str()));
    }
    void TearDown() override { logCloseSink(); }

    std::string path() const { return rootPath("/var/log/" + name_); }
    std::string text() const { return readFile(path()); }

    std::string name_;
};

TEST_F(SundryLog, LevelWordSelectsLines)
{
    int level = logGetLevel();
    logSetLevelFlag(&level, 0, LOG_FLAG_INFO);
    logSetLevelFlag(&level, 1, LOG_FLAG_DEBUG);
    logSetLevel(level);
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_DEBUG, logGetLevel());

    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_DEBUG, "main", 10, "debug %d\n", 1);
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_INFO, "main", 11, "info %d", 2);
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_WARNING, "main", 12, "warning %s", "three");
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "pbx_sip", 13, "error %u", 4u);
    EXPECT_EQ("sundrytest: [DEBUG] main:10 debug 1\n"
              "sundrytest: [WARNING] main:12 warning three\n"
              "sundrytest: [ERROR] pbx_sip:13 error 4\n",
              text());
}

TEST_F(SundryLog, DisabledOutputWritesNothingAndSubmodulesHaveTheirOwnLevels)
{
    int sub = logAddSubmodule("console");
    ASSERT_GE(sub, 0);
    EXPECT_EQ(sub, logAddSubmodule("console")) << "same name, same id";
    logSetLevelSubmodule(sub, LOG_FLAG_DEBUG);
    logWriteSubmodule(sub, LOG_FLAG_DEBUG, "ext", 5, "poll %d", 1);
    logWriteSubmodule(sub, LOG_FLAG_ERROR, "ext", 6, "not at this level");
    logSetEnableSubmodule(sub, 0);
    logWriteSubmodule(sub, LOG_FLAG_DEBUG, "ext", 7, "switched off");
    forseManualLogWrite("module %d record", 3);

    // Turning logging off silences everything, forced lines included.
    ASSERT_EQ(0, logSetOutput(0, name_.c_str()));
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "main", 1, "lost");
    forseManualLogWrite("lost too");
    ASSERT_EQ(0, logSetOutput(1, name_.c_str()));
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "main", 2, "back");

    EXPECT_EQ("sundrytest/console: [DEBUG] ext:5 poll 1\n"
              "sundrytest: module 3 record\n"
              "sundrytest: [ERROR] main:2 back\n",
              text());
}

TEST_F(SundryLog, FileModesStayInsideVarLog)
{
    // "File" names the file after the ident; an absolute name directly under /var/log works.
    ASSERT_EQ(0, logSetOutput(1, "file"));
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "main", 1, "to ident file");
    ASSERT_EQ(0, logSetOutput(1, "/var/log/absolute.log"));
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "main", 2, "to absolute file");
    logCloseSink();
    EXPECT_TRUE(contains(readFile(rootPath("/var/log/sundrytest.log")), "to ident file"));
    EXPECT_TRUE(contains(readFile(rootPath("/var/log/absolute.log")), "to absolute file"));

    const char *refused[] = {
        "../escape.log", "/etc/escape.log", "/var/log/../escape.log", "sub/escape.log",
        "/var/log/sub/escape.log", "..", "/var/log/", "", "/var/logx/escape.log",
    };
    for (const char *mode : refused) {
        EXPECT_EQ(-1, logSetOutput(1, mode)) << mode;
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "main", 3, "after refusal");  // goes to stderr
    }
    EXPECT_FALSE(phone_test::fileExists(rootPath("/var/escape.log")));
    EXPECT_FALSE(phone_test::fileExists(rootPath("/etc/escape.log")));
    EXPECT_FALSE(phone_test::fileExists(rootPath("/var/log/sub")));
}

// The signal-safe writer's lines must read as logWrite's for the formats programs use.
TEST_F(SundryLog, UnsyncFormatsLikeLogWrite)
{
    int x = 0;
    struct {
        const char *fmt;
        long long a;
    } cases[] = {
        {"num %d", -2147483647LL}, {"hex %x", 0xdeadbeefLL}, {"HEX %08X", 0xabcLL},
        {"call %08x not found", 0x12LL}, {"u %u", 4000000000LL}, {"pad [%5d] [%-4d]", 42},
        {"pct 100%% %c", 'z'},
    };
    for (const auto &c : cases) {
        unlink(path().c_str());
        ASSERT_EQ(0, logSetOutput(1, name_.c_str()));
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "src", 1, c.fmt, static_cast<int>(c.a), static_cast<int>(c.a));
        logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "src", 1, c.fmt, static_cast<int>(c.a),
                       static_cast<int>(c.a));
        std::string t = text();
        size_t nl = t.find('\n');
        ASSERT_NE(std::string::npos, nl) << c.fmt;
        EXPECT_EQ(t.substr(0, nl + 1), t.substr(nl + 1)) << c.fmt;
    }
    unlink(path().c_str());
    ASSERT_EQ(0, logSetOutput(1, name_.c_str()));
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "src", 1, "%s|%p|%ld|%s", "text", static_cast<void *>(&x), -5L,
             static_cast<const char *>(nullptr));
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "src", 1, "%s|%p|%ld|%s", "text", static_cast<void *>(&x),
                   -5L, static_cast<const char *>(nullptr));
    std::string t = text();
    size_t nl = t.find('\n');
    EXPECT_EQ(t.substr(0, nl + 1), t.substr(nl + 1));
}

volatile sig_atomic_t g_handled;
void *g_fault_addr;

void on_usr1(int sig, siginfo_t *info, void *)
{
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, "main", 99, "Received signal %d, code %d, fault addr %p\n", sig,
                   info->si_code, info->si_addr);
    g_fault_addr = info->si_addr;
    g_handled = 1;
}

TEST_F(SundryLog, UnsyncWritesFromSignalHandlerWhateverTheLevel)
{
    logSetLevel(0);  // the signal flag is written all the same
    struct sigaction sa = {};
    sa.sa_sigaction = on_usr1;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &sa, nullptr));
    g_handled = 0;
    raise(SIGUSR1);
    ASSERT_EQ(1, g_handled);
    signal(SIGUSR1, SIG_DFL);
    char expected[128];
    snprintf(expected, sizeof expected, "sundrytest: [SIGNAL] main:99 Received signal %d, code %d, fault addr %p\n",
             SIGUSR1, SI_TKILL, g_fault_addr);
    EXPECT_EQ(expected, text());
}

TEST(SundryRun, ExecPassesArgumentsUntouchedAndReportsStatus)
{
    std::string out = rootPath("/tmp/exec-args.txt");
    unlink(out.c_str());
    // Blanks, quotes and shell characters reach the program as one argument each.
    const char *argv[] = {"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.c_str(), "a b  c", "$(touch x); 'q'",
                          nullptr};
    EXPECT_EQ(0, runExec(argv, 5000));
    EXPECT_EQ("a b  c|$(touch x); 'q'|", readFile(out));

    const char *exit3[] = {"sh", "-c", "exit 3", nullptr};
    EXPECT_EQ(3, runExec(exit3, -1));
    const char *missing[] = {"no-such-program-here", nullptr};
    EXPECT_EQ(-1, runExec(missing, 1000));
    const char *empty[] = {nullptr};
    EXPECT_EQ(-1, runExec(empty, 1000));
    const char *killed[] = {"sh", "-c", "kill -9 $$", nullptr};
    EXPECT_EQ(-1, runExec(killed, 5000));

    EXPECT_EQ(7, runSystem("exit 7"));
    EXPECT_EQ(0, runSystem(("echo piped | tr a-z A-Z > " + out).c_str()));
    EXPECT_EQ("PIPED\n", readFile(out));
}

// The programs find the `control` stand-in first on PATH; its record keeps each argument whole.
TEST(SundryRun, ControlStandInRecordsArgumentVectors)
{
    std::string log = rootPath("/tmp/control.log");
    unlink(log.c_str());
    // Only the record matters here: the stand-in is told to do no work.
    phone_test::writeFile(rootPath("/tmp/control.exit"), "0\n");
    std::string path = phone_test::sourcePath("sim/bin") + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    const char *image[] = {"control", "image", "set", "console", "1", "background", "my \"file\".png", nullptr};
    const char *reset[] = {"control", "reset", nullptr};
    EXPECT_EQ(0, runExec(image, 10000));
    EXPECT_EQ(0, runExec(reset, 10000));
    EXPECT_EQ("[\"image\", \"set\", \"console\", \"1\", \"background\", \"my \\\"file\\\".png\"]\n"
              "[\"reset\"]\n",
              readFile(log));
    unlink(rootPath("/tmp/control.exit").c_str());
}

// The time-out, or a readable cancel descriptor, kills the command and what it started; how
// close the time-out lands to the time asked is measured by bench/platform.
TEST(SundryRun, ExecTimeoutOrCancelKillsTheCommandAndWhatItStarted)
{
    const struct {
        const char *what;
        int timeoutMs;
        bool cancel;
    } cases[] = {{"time-out", 1000, false}, {"cancel", 60000, true}, {"cancel without a time limit", -1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string marker = rootPath("/tmp/exec-marker"), child = rootPath("/tmp/exec-child");
        unlink(marker.c_str());
        unlink(child.c_str());
        int cancel[2] = {-1, -1};
        ASSERT_EQ(0, pipe(cancel));
        // Cancelled once the shell's child runs: what the command started must go too.
        std::thread canceller([&] {
            if (c.cancel && phone_test::waitFor([&] { return !readFile(child).empty(); }, 20000)) {
                EXPECT_EQ(1, write(cancel[1], "x", 1));
            }
        });
        // The shell notes its background child, waits for it and would then leave the marker.
        const char *argv[] = {"sh", "-c", "sleep 30 & echo $! > \"$1\"; wait; touch \"$0\"", marker.c_str(),
                              child.c_str(), nullptr};
        EXPECT_EQ(-1, runExecCancellable(argv, c.timeoutMs, c.cancel ? cancel[0] : -1));
        canceller.join();
        close(cancel[0]);
        close(cancel[1]);
        // runExec has reaped the shell: no marker can come any more.
        EXPECT_FALSE(phone_test::fileExists(marker));
        // A child the shell got to start before the end is gone too (or left unreaped).
        std::string pid = readFile(child);
        while (!pid.empty() && pid.back() == '\n')
            pid.pop_back();
        if (c.cancel) {
            EXPECT_FALSE(pid.empty());
        }
        if (!pid.empty()) {
            EXPECT_TRUE(phone_test::waitFor(
                [&] {
                    std::string stat = readFile("/proc/" + pid + "/stat");
                    size_t paren = stat.rfind(')');
                    return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
                },
                5000))
                << "the shell's child " << pid << " outlived the end";
        }
    }
}

// waitTimer asks the clock for the whole time at once and, when a signal cuts the sleep short,
// for what was left.
TEST(SundryHelpers, WaitTimerAsksForTheWholeTimeAndResumesAfterASignal)
{
    static std::vector<long> asked;
    asked.clear();
    auto real = sundry_nanosleep;
    sundry_nanosleep = [](const struct timespec *req, struct timespec *rem) -> int {
        asked.push_back(req->tv_sec * 1000 + req->tv_nsec / 1000000);
        if (asked.size() == 1) {
            rem->tv_sec = 0;
            rem->tv_nsec = 70 * 1000000L;
            errno = EINTR;
            return -1;
        }
        return 0;
    };
    waitTimer(1, 120);
    EXPECT_EQ((std::vector<long>{1120, 70}), asked);
    asked = {-1};
    waitTimer(-3, -5);
    EXPECT_EQ((std::vector<long>{-1, 0}), asked);
    sundry_nanosleep = real;
}

volatile sig_atomic_t g_pipe_signals;

void count_pipe_signal(int)
{
    g_pipe_signals = g_pipe_signals + 1;
}

// A write into a pipe whose reader went: errno EPIPE, not the end of the program.
int write_to_closed_pipe()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    close(fds[0]);
    errno = 0;
    const ssize_t n = write(fds[1], "x", 1);
    const int err = errno;
    close(fds[1]);
    return n < 0 ? err : 0;
}

TEST(SundryHelpers, BrokenPipeFailsTheWriteAndCommandsKeepTheDefault)
{
    // A handler of the program's own stays.
    g_pipe_signals = 0;
    signal(SIGPIPE, count_pipe_signal);
    ignoreBrokenPipe();
    EXPECT_EQ(EPIPE, write_to_closed_pipe());
    EXPECT_EQ(1, g_pipe_signals);

    signal(SIGPIPE, SIG_DFL);
    ignoreBrokenPipe();
    EXPECT_EQ(EPIPE, write_to_closed_pipe());
    // A command still ends by the signal, as pipelines in scripts expect.
    const char *killed_by_pipe[] = {"sh", "-c", "kill -PIPE $$; exit 0", nullptr};
    EXPECT_EQ(-1, runExec(killed_by_pipe, 5000));
    EXPECT_EQ(-1, runSystem("kill -PIPE $$; exit 0"));
    signal(SIGPIPE, SIG_DFL);
}

TEST(SundryHelpers, FilesAndOffsets)
{
    std::string f = rootPath("/tmp/helper-file");
    EXPECT_EQ(0, isFileExist(f.c_str()));
    EXPECT_EQ(0, deleteFile(f.c_str())) << "a missing file counts as deleted";
    std::ofstream(f) << "x";
    EXPECT_EQ(1, isFileExist(f.c_str()));
    EXPECT_EQ(0, deleteFile(f.c_str()));
    EXPECT_EQ(0, isFileExist(f.c_str()));
    EXPECT_EQ(-1, deleteFile(RunRoot::shared().path().c_str())) << "a directory is no file to delete";

    struct {
        long offset;
        int valid;
    } offsets[] = {{0, 1}, {10800, 1}, {-43200, 1}, {50400, 1}, {19800, 1}, {20700, 1},
                   {-43201, 0}, {50401, 0}, {51300, 0}, {3601, 0}, {-46800, 0}};
    for (const auto &o : offsets)
        EXPECT_EQ(o.valid, DHCPOptionTimeOffsetIsValid(o.offset)) << o.offset;
}

TEST(SundryHelpers, BoardTypes)
{
    struct {
        const char *raw;
        int rc;
        const char *model;
    } boards[] = {
        {"ZD-400PW", 0, "ZD-400PW"}, {"zd400pw_rev2", 0, "ZD-400PW"}, {"ZD-270P", 0, "ZD-270P"},
        {"zd-270", 0, "ZD-270"},     {"ZD-250P", 0, "ZD-250P"},       {"board 210", 0, "ZD-210"},
        {"", -1, ""},                {"ZD-999", -1, ""},              {nullptr, -1, ""},
    };
    for (const auto &b : boards) {
        char out[32] = "junk";
        EXPECT_EQ(b.rc, convertBoardType(b.raw, out, sizeof out)) << (b.raw ? b.raw : "(null)");
        EXPECT_STREQ(b.model, out);
    }
    char tiny[4];
    EXPECT_EQ(-1, convertBoardType("ZD-400PW", tiny, sizeof tiny));
}

// Without a system zone (no /etc/localtime in the run root) TZ decides.
TEST(SundryHelpers, AddedTzToTimeFollowsTz)
{
    RunRoot::shared();
    struct {
        const char *tz;
        const char *utc;
        int rc;
        const char *local;
    } cases[] = {
        {"<+03>-3", "2024-01-31 22:30:00", 0, "2024-02-01 01:30:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-07-01 12:00:00", 0, "2024-07-01 08:00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-01-01 00:00:05", 0, "2023-12-31 19:00:05"},
        {"UTC0", "2024-02-29 23:59:59", 0, "2024-02-29 23:59:59"},
        {"UTC0", "2024-13-01 00:00:00", -1, "2024-13-01 00:00:00"},
        {"UTC0", "2024-01-01 00:00:00 junk", -1, "2024-01-01 00:00:00 junk"},
        {"UTC0", "yesterday", -1, "yesterday"},
    };
    const char *saved = getenv("TZ");
    std::string old = saved ? saved : "";
    for (const auto &c : cases) {
        setenv("TZ", c.tz, 1);
        char out[32];
        EXPECT_EQ(c.rc, addedTZtoTime(c.utc, out)) << c.tz << " " << c.utc;
        EXPECT_STREQ(c.local, out) << c.tz << " " << c.utc;
    }
    char out[32];
    EXPECT_EQ(-1, addedTZtoTime("a text much longer than thirty-two bytes in all", out));
    EXPECT_EQ(31u, strlen(out)) << "the copy is cut to the buffer";
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
}

// The zone the run root's /etc/localtime names, as timedatectl leaves it, holds over TZ and is
// followed at the next conversion when the link changes; with no link TZ stays.
TEST(SundryHelpers, AddedTzToTimeFollowsTheSystemZone)
{
    const char *saved = getenv("TZ");
    const std::string old = saved ? saved : "";
    setenv("TZ", "UTC0", 1);
    mkdir(rootPath("/etc").c_str(), 0755);
    const std::string link = rootPath("/etc/localtime");
    const struct {
        const char *zone;  // null: no link
        const char *local;
    } cases[] = {
        {"Europe/Moscow", "2024-02-01 01:30:00"},
        {"Asia/Tokyo", "2024-02-01 07:30:00"},
        {"America/New_York", "2024-01-31 17:30:00"},
        {nullptr, "2024-01-31 17:30:00"},
    };
    for (const auto &c : cases) {
        unlink(link.c_str());
        if (c.zone) {
            ASSERT_EQ(0, symlink((std::string("/usr/share/zoneinfo/") + c.zone).c_str(), link.c_str()));
        }
        char out[32];
        EXPECT_EQ(0, addedTZtoTime("2024-01-31 22:30:00", out));
        EXPECT_STREQ(c.local, out) << (c.zone ? c.zone : "no link");
    }
    EXPECT_EQ(-1, run_root_tzset());
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace

// Under a run root a device path whose ".." segments climb above it is refused (no program
// here may reach the machine's own files); any other path is joined to the root as it stands.
TEST(RunRootPath, PathsThatClimbAboveTheRootAreRefused)
{
    const std::string root = RunRoot::shared().path();
    struct {
        const char *path;
        bool joined;
    } cases[] = {
        {"/etc/x", true},           {"/a/../b", true},          {"/a/b/../../c", true},
        {"/./a/./..", true},        {"/tmp/..hidden", true},    {"/a/..x/../..", true},
        {"/..", false},             {"/../etc/passwd", false},  {"/a/../../b", false},
        {"/a/./../..//b", false},   {"/../../../../tmp/outside.wav", false},
    };
    for (const auto &c : cases) {
        char out[4096];
        int r = run_root_path(out, sizeof out, c.path);
        EXPECT_EQ(c.joined ? 0 : -1, r) << c.path;
        EXPECT_EQ(c.joined ? root + c.path : std::string(), std::string(out)) << c.path;
    }
}
