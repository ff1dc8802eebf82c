// ./run.sh meeting damage. Its pieces alone: the tree file's check (a file that is no tree moved
// aside, one cut off or with malformed lines mended from the defaults), the log writer turning
// over at line ends and on a full disk, a start on a full run root. Whole runs: a damaged tree
// and database under a phone that still starts; the run's link set down and up; a full disk
// under the speaker in a call; a run killed with SIGKILL, whose programs end, whose root
// refuses a second run while it holds it, and whose leftovers the next run ends first.
#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NetNamespace.h"
#include "testing/PhoneRun.h"
#include "testing/RunRoot.h"
#include "testing/SmallDisk.h"
#include "run_steps.h"

using namespace phone_test;

namespace {

// Bytes of a fixed seed: the same "random" file at every run of the test.
std::string noise(size_t size)
{
    std::mt19937 gen(7);
    std::string out(size, '\0');
    for (char &c : out)
        c = static_cast<char>(gen() & 0xff);
    return out;
}

// "node param" -> value of every parameter line of a tree text.
std::map<std::string, std::string> treeParams(const std::string &text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string node, param, value;
        if (!(words >> node >> param) || node[0] == '#')
            continue;
        std::getline(words >> std::ws, value);
        out[node + " " + param] = value;
    }
    return out;
}

// The node of every item line of a tree text.
std::set<std::string> treeNodes(const std::string &text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line, node;
    while (std::getline(in, line))
        if (std::istringstream(line) >> node && node[0] != '#')
            out.insert(node);
    return out;
}

// The tree text with the value of one parameter's line replaced where it stands.
std::string withValue(const std::string &tree, const std::string &nodeParam, const std::string &value)
{
    const size_t at = tree.find("\n" + nodeParam + " ") + 1;
    return tree.substr(0, at) + nodeParam + " " + value + tree.substr(tree.find('\n', at));
}

size_t lineCount(const std::string &text)
{
    return countOf(text, "\n");
}

// Runs script in bash with the run's tree functions loaded, $top set and the root as $2; its
// output, after "exit N: " when it failed.
std::string treeScript(const RunRoot &root, const std::string &script)
{
    ChildProcess bash;
    const std::string out = root.path("/script.out");
    unlink(out.c_str());
    const std::string prelude = "set -eu; top=$1; . \"$top/sim/config/tree.sh\"; ";
    if (!bash.start({"bash", "-c", prelude + script, "bash", sourceDir(), root.path()}, out,
                    {"PHONE_BUILD=" + buildDir()}))
        return "no bash";
    const int code = bash.exitCode(60000);
    return (code == 0 ? "" : "exit " + std::to_string(code) + ": ") + readFile(out);
}

class TreeCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ("", treeScript(m_root, "tree_new \"$2/new.conf\""));
        m_new = readFile(m_root.path("/new.conf"));
        ASSERT_GT(lineCount(m_new), 1000u);
    }
    std::string conf() const { return m_root.path("/etc/config/phone.conf"); }
    void writeTree(const std::string &text)
    {
        mkdir(m_root.path("/etc").c_str(), 0700);
        mkdir(m_root.path("/etc/config").c_str(), 0700);
        writeFile(conf(), text);
    }
    // The moved-aside files of the tree.
    std::vector<std::string> aside() const
    {
        std::vector<std::string> found;
        DIR *d = opendir(m_root.path("/etc/config").c_str());
        if (!d)
            return found;
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("phone.conf.damaged-", 0) == 0)
                found.push_back(m_root.path("/etc/config/") + e->d_name);
        closedir(d);
        return found;
    }

    RunRoot m_root{"tree-check"};
    std::string m_new;  // a new run root's tree
};

// A file that is no tree goes aside under a name the output gives, and the root gets a new tree.
TEST_F(TreeCheck, AFileThatIsNoTreeIsMovedAsideAndTheRootStartsFromANewTree)
{
    std::string garbled;  // text, but mostly lines the daemon refuses
    for (int i = 0; i < 40; i++)
        garbled += "config.A" + std::to_string(i) + " Value \\q\n";
    garbled += "config.B Kept yes\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {{"random bytes", noise(8192)}, {"random bytes without NUL", [] {
                      std::string s = noise(4096);
                      for (char &c : s)
                          c = c ? c : 'x';
                      return s;
                  }()},
                 {"text mostly malformed", garbled},
                 {"empty", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &old : aside())
            unlink(old.c_str());
        writeTree(c.text);
        const std::string out = treeScript(m_root, "tree_check \"$2\"; tree_file \"$2\" >/dev/null");
        const std::vector<std::string> moved = aside();
        ASSERT_EQ(1u, moved.size()) << out;
        EXPECT_EQ(c.text, readFile(moved[0]));
        EXPECT_NE(std::string::npos, out.find("moved to " + moved[0])) << out;
        EXPECT_EQ(1u, lineCount(out)) << out;
        EXPECT_EQ(m_new, readFile(conf()));
    }
}

// A tree cut off in a line, or with malformed lines amid sound ones: the sound lines stay (with
// the values they hold), each bad line is named once and left out, and every parameter the tree
// lacks comes from a new tree. Nothing follows a cut line; a sound tree is left as it is.
TEST_F(TreeCheck, ACutOrPartlyMalformedTreeKeepsItsSoundLinesAndTakesTheRestFromTheDefaults)
{
    const std::string edited = withValue(m_new, "config.VoIP.Accounts.Account1.Common Name", "Desk Seven");

    // Cut ten bytes into a line in the middle of the file.
    const size_t cutLine = edited.find("\nconfig.VoI", edited.size() / 2) + 1;
    ASSERT_NE(0u, cutLine);
    const std::string cut = edited.substr(0, cutLine + 10);
    const size_t cutNumber = lineCount(cut) + 1;

    // Two malformed lines (a broken escape, an empty node component) instead of lines 10 and 20.
    std::istringstream in(edited);
    std::string malformed, line;
    std::set<std::string> replaced;
    for (int n = 1; std::getline(in, line); n++) {
        if (n == 10 || n == 20) {
            replaced.insert(line.substr(0, line.find(' ', line.find(' ') + 1)));
            line = n == 10 ? "config.Bad Value \\q" : "config..Bad Value 1";
        }
        malformed += line + "\n";
    }

    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> named;  // what the output names, each once
    } cases[] = {
        {"cut off", cut, {":" + std::to_string(cutNumber) + ": line cut off before its end, left out"}},
        {"malformed lines", malformed, {":10: malformed line, left out", ":20: malformed line, left out"}},
    };
    const auto full = treeParams(edited);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeTree(c.text);
        const std::string out = treeScript(m_root, "tree_check \"$2\"");
        for (const std::string &n : c.named)
            EXPECT_EQ(1u, countOf(out, conf() + n)) << out;
        EXPECT_EQ(1u, countOf(out, "parameters taken from the default tree")) << out;
        EXPECT_EQ(c.named.size() + 1, lineCount(out)) << out;
        EXPECT_TRUE(aside().empty());

        const std::string mended = readFile(conf());
        ASSERT_EQ('\n', mended.back());
        const auto params = treeParams(mended);
        // Every parameter of a new tree is there; the sound lines keep their values.
        for (const auto &p : treeParams(m_new))
            EXPECT_EQ(1u, params.count(p.first)) << p.first;
        for (const auto &p : treeParams(c.text)) {
            if (!replaced.count(p.first) && p.first.find("Bad ") == std::string::npos) {
                EXPECT_EQ(p.second, params.at(p.first)) << p.first;
            }
        }
        EXPECT_EQ("Desk Seven", params.at("config.VoIP.Accounts.Account1.Common Name"));
        EXPECT_EQ(full.size(), params.size());
        EXPECT_EQ(std::string::npos, mended.find("config.Bad"));
        EXPECT_EQ(std::string::npos, mended.find("\n" + edited.substr(cutLine, 10) + "\n"));

        // Mended, it is a sound tree: the next check leaves it as it is and says nothing.
        EXPECT_EQ("", treeScript(m_root, "tree_check \"$2\""));
        EXPECT_EQ(mended, readFile(conf()));
    }
}

// The number of read(2) as the program pid runs numbers it: the writer is the build machine's
// perl, and under a cross build's emulator this test is of another machine.
long readCallOf(pid_t pid)
{
    Elf64_Ehdr header{};
    const int fd = open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
    const bool got = fd >= 0 && read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
    if (fd >= 0)
        close(fd);
    if (got && header.e_machine == EM_X86_64)
        return 0;
    if (got && header.e_machine == EM_AARCH64)
        return 63;
    return SYS_read;
}

// Whether the writer has taken everything written to the pipe and waits for more.
bool writerIdle(pid_t writer, int pipeIn)
{
    int queued = -1;
    if (ioctl(pipeIn, FIONREAD, &queued) != 0 || queued != 0)
        return false;
    const std::string call = readFile("/proc/" + std::to_string(writer) + "/syscall");
    return call.rfind(std::to_string(readCallOf(writer)) + " 0x0 ", 0) == 0;
}

// The log writer of scripts/capped-log.sh on a pipe of this test: its pid; *pipeIn is the end to
// write to.
pid_t startWriter(const std::string &file, const std::string &max, int *pipeIn)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const std::string script = sourcePath("scripts/capped-log.sh");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        execl("/bin/sh", "sh", script.c_str(), file.c_str(), max.c_str(), "append", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    *pipeIn = fds[1];
    return pid;
}

bool writeAll(int fd, const std::string &data)
{
    return write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

int exitStatus(pid_t pid)
{
    int status = -1;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Feeds text to a log writer of FILE and cap in writes of 1 to 29 bytes, each taken before the
// next, as a program's buffered output comes (lines across writes); true once it has ended.
bool feedWriter(const std::string &file, const std::string &cap, const std::string &text)
{
    int in = -1;
    const pid_t writer = startWriter(file, cap, &in);
    if (writer <= 0)
        return false;
    bool fed = true;
    for (size_t at = 0, n = 1; fed && at < text.size(); at += n, n = n % 23 + 7)
        fed = writeAll(in, text.substr(at, n)) && waitFor([&] { return writerIdle(writer, in); }, 30000);
    close(in);
    return exitStatus(writer) == 0 && fed;
}

// A log whose next line would pass its cap moves to FILE.1 and starts again with that line:
// each file holds whole lines, and the two hold the latest output. A line longer than a file
// may be is cut there and marked, its rest dropped. A file that a killed writer left inside a
// line gets its line end before the next.
TEST(LogWriter, ALogTurnsOverAtALineEndAndALineTooLongIsCutAndMarked)
{
    RunRoot root("log-writer");
    std::string lines;
    for (int i = 0; i < 60; i++)
        lines += "line " + std::to_string(i) + " " + std::string(i % 37, 'x') + "\n";
    const std::string file = root.path("/lines.out");
    ASSERT_TRUE(feedWriter(file, "200", lines));
    const std::string old = readFile(file + ".1"), last = readFile(file);
    for (const std::string &f : {old, last}) {
        ASSERT_FALSE(f.empty());
        EXPECT_LE(f.size(), 200u);
        EXPECT_EQ('\n', f.back()) << f;
    }
    EXPECT_GT(old.size() + last.find('\n') + 1, 200u) << "turned over before the cap";
    EXPECT_EQ(lines.substr(lines.size() - old.size() - last.size()), old + last);

    const std::string mark = " [line cut: longer than the log file may be]\n";
    const std::string tooLong = "long " + std::string(400, 'L') + "\n";
    const std::string cut = root.path("/cut.out");
    ASSERT_TRUE(feedWriter(cut, "200", "before\n" + tooLong + "after\n"));
    EXPECT_EQ(tooLong.substr(0, 200 - mark.size()) + mark, readFile(cut + ".1"));
    EXPECT_EQ("after\n", readFile(cut));

    const std::string killed = root.path("/killed.out");
    writeFile(killed, "left inside a line");
    ASSERT_TRUE(feedWriter(killed, "200", "next\n"));
    EXPECT_EQ("left inside a line\nnext\n", readFile(killed));
}

// On a full disk the writer goes on reading (its program would die of SIGPIPE otherwise), drops
// what it cannot write and, once it can write again, says how many lines went.
TEST(LogWriter, OnAFullDiskLinesAreDroppedAndCountedAndTheWriterGoesOn)
{
    RunRoot root("log-writer");
    const std::string disk = root.path("/disk");
    root.make("/disk");
    SmallDisk small(disk, 64 << 10);
    ASSERT_EQ("", small.error());
    signal(SIGPIPE, SIG_IGN);
    int in = -1;
    const pid_t writer = startWriter(disk + "/prog.out", "1000000", &in);
    ASSERT_GT(writer, 0);
    ASSERT_TRUE(writeAll(in, "before\n"));
    ASSERT_TRUE(waitFor([&] { return writerIdle(writer, in); }, 30000));

    ASSERT_TRUE(small.fill());
    const std::string zeros(1000, '0');
    for (int i = 1; i <= 8; i++)
        ASSERT_TRUE(writeAll(in, "dropped " + std::to_string(i) + " " + zeros + "\n")) << "the writer ended at line " << i;
    ASSERT_TRUE(waitFor([&] { return writerIdle(writer, in); }, 30000));
    EXPECT_EQ(0, waitpid(writer, nullptr, WNOHANG));

    small.release();
    ASSERT_TRUE(writeAll(in, "after\n"));
    ASSERT_TRUE(waitFor([&] { return writerIdle(writer, in); }, 30000));
    close(in);
    EXPECT_EQ(0, exitStatus(writer));

    const std::string log = readFile(disk + "/prog.out");
    EXPECT_EQ(0u, log.rfind("before\n", 0)) << log;
    const std::string tail = "\nafter\n";
    ASSERT_EQ(log.size() - tail.size(), log.rfind(tail)) << log;
    // The lines written whole and those the note counts make the eight.
    size_t whole = 0;
    for (int i = 1; i <= 8; i++)
        whole += countOf(log, "dropped " + std::to_string(i) + " " + zeros + "\n");
    const size_t note = log.rfind("[log writer: ");
    ASSERT_NE(std::string::npos, note) << log;
    EXPECT_EQ(8 - whole, static_cast<size_t>(atoi(log.c_str() + note + 13))) << log.substr(note);
    EXPECT_EQ(log.size() - tail.size(), log.find('\n', note)) << "the note is the line before the next";
    EXPECT_LT(whole, 8u) << "the disk was not full";
}

// A start on a run root without room says so in one line naming the root and changes nothing
// there: no file is made, emptied or left half written.
TEST(FullRunRoot, AStartWithoutRoomSaysSoAndWritesNothing)
{
    RunRoot root("full-root");
    const std::string disk = root.path("/disk");
    root.make("/disk");
    SmallDisk small(disk, 256 << 10);
    ASSERT_EQ("", small.error());
    ASSERT_EQ("", treeScript(root, "tree_file \"$2/disk\" >/dev/null"));
    const std::string tree = readFile(disk + "/etc/config/phone.conf");
    ASSERT_FALSE(tree.empty());
    ASSERT_TRUE(small.fill());
    const auto listing = [&] {
        ChildProcess find;
        const std::string out = root.path("/find.out");
        unlink(out.c_str());
        find.start({"find", disk, "-printf", "%p %s\n"}, out);
        find.exitCode(30000);
        return readFile(out);
    };
    const std::string before = listing();

    ChildProcess run;
    const std::string out = root.path("/run.out");
    ASSERT_TRUE(run.start({"bash", sourcePath("scripts/run-phone.sh")}, out,
                          {"PHONE_ROOT=" + disk, "PHONE_BUILD=" + buildDir(), "PHONE_RUN_ID", "PHONE_ONLY", "PHONE_SKIP"}));
    EXPECT_EQ(1, run.exitCode(60000));
    EXPECT_EQ(1u, lineCount(readFile(out))) << readFile(out);
    EXPECT_NE(std::string::npos, readFile(out).find("no space to start under " + disk + ":")) << readFile(out);
    EXPECT_EQ(before, listing());
    EXPECT_EQ(tree, readFile(disk + "/etc/config/phone.conf"));
}

// The run: the phone alone with the local registrar, no UI program, no management programs.
const std::vector<std::string> kLeanRun{"PHONE_PEER", "PHONE_UI=offscreen", "PHONE_SKIP=quillon ferrow pellam tessaly verano"};

// A tree cut off in a line and a monitoring database of random bytes: the run names both, the
// database goes aside and is laid out anew, the tree is mended, and the phone starts with the
// whole tree (account 1 registers).
TEST(RunFaults, ADamagedTreeAndDatabaseAreNamedAndThePhoneStarts)
{
    PhoneRun run("run-faults");
    const RunRoot &root = run.root();
    ASSERT_EQ("", treeScript(root, "tree_file \"$2\" >/dev/null"));
    const std::string conf = root.path("/etc/config/phone.conf");
    const std::string whole = withValue(readFile(conf), "config.VoIP.Accounts.Account1.Common Name", "Desk Seven");
    const size_t cutAt = whole.find("\nconfig.VoI", whole.size() / 2) + 11;
    writeFile(conf, whole.substr(0, cutAt));
    const std::string db = root.path("/var/lib/databases/monitoring.db");
    root.make("/var");
    root.make("/var/lib");
    root.make("/var/lib/databases");
    writeFile(db, noise(4096));

    ASSERT_TRUE(run.start(kLeanRun));
    ASSERT_TRUE(run.run().waitOutput("phone running under", 180000)) << run.logs({"sim-configd"});
    const std::string out = run.run().output();
    EXPECT_EQ(1u, countOf(out, conf + ":" + std::to_string(lineCount(whole.substr(0, cutAt)) + 1) +
                                   ": line cut off before its end, left out"))
        << out;
    EXPECT_EQ(1u, countOf(out, db + " is no sound database (file is not a database (26)): moved to " + db + ".damaged-"))
        << out;
    const size_t moved = out.find(db + ".damaged-");
    EXPECT_EQ(noise(4096), readFile(out.substr(moved, out.find(';', moved) - moved)));

    // The daemon serves every node of the tree the file held before its cut (and those the run
    // may have added).
    const std::string serving = conf + ": ";
    ASSERT_TRUE(waitFor([&] { return readFile(root.path("/var/log/sim-configd.out")).find(serving) != std::string::npos; },
                        kProgramStartMs, 100))
        << run.logs({"sim-configd"});
    const std::string log = readFile(root.path("/var/log/sim-configd.out"));
    EXPECT_GE(static_cast<size_t>(atoi(log.c_str() + log.find(serving) + serving.size())), treeNodes(whole).size()) << log;
    EXPECT_TRUE(waitFor([&] { return run.registeredAtKamailio("1001"); }, 90000, 250)) << run.logs({"voip"});
    EXPECT_EQ("Desk Seven", treeParams(readFile(conf)).at("config.VoIP.Accounts.Account1.Common Name"));
}

// The run's interface (the loopback, in a network namespace of the test's own as in the README's
// runs beside others) set down and up again: the phones see the link go, and register again
// within seconds of its return, not on their retry timer a half minute on. The same run with
// a small PHONE_LOG_MAX turns its logs over at line ends.
TEST(RunFaults, TheLinkGoingDownAndComingBackIsSeenAndThePhonesRegisterAtOnce)
{
    std::string why;
    if (!enterOwnNetNamespace(&why))
        GTEST_SKIP() << why;
    PhoneRun run("run-link");
    ASSERT_EQ("", run.startAndRegister({"PHONE_UI=offscreen", "PHONE_SKIP=quillon ferrow pellam tessaly verano",
                                        "PHONE_LOG_MAX=2000"}));
    const auto registration = [&](const std::string &state) {
        return run.statusShows("account 1 1001: registration " + state, "account 1 1002: registration " + state);
    };
    ASSERT_TRUE(waitFor([&] { return registration("done"); }, 30000, 200)) << run.phone({"status"}).out;

    ASSERT_EQ(0, runIp("link set lo down"));
    EXPECT_TRUE(waitFor([&] { return registration("off"); }, 30000, 200))
        << "the link's loss was not seen: " << run.phone({"status"}).out << run.logs({"sim-netd", "voip"});
    ASSERT_EQ(0, runIp("link set lo up"));
    EXPECT_TRUE(waitFor([&] { return registration("done"); }, 15000, 200))
        << run.phone({"status"}).out << run.logs({"sim-netd", "voip", "peer/voip"});
    EXPECT_TRUE(run.registeredAtKamailio("1001") && run.registeredAtKamailio("1002"));

    // Its logs, turned over at a small cap meanwhile, hold whole lines: each old file ends at a
    // line end, and the next starts with the line after it.
    size_t turned = 0;
    for (const std::string &dir : {run.root().path("/var/log"), run.root().path("/peer/var/log")}) {
        DIR *d = opendir(dir.c_str());
        ASSERT_NE(nullptr, d) << dir;
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 6 || name.compare(name.size() - 6, 6, ".out.1") != 0)
                continue;
            turned++;
            const std::string old = readFile(dir + "/" + name);
            EXPECT_LE(old.size(), 2000u) << name;
            EXPECT_EQ('\n', old.back()) << name << " ends in a line: " << old.substr(old.size() - std::min<size_t>(old.size(), 80));
        }
        closedir(d);
    }
    EXPECT_GT(turned, 0u) << "no log reached the cap";
}

// The run root's disk full during a call, under the speaker's recording: the speaker stand-in
// drops the sound, says so once and runs on (neither started again nor left stopped), and once
// there is room the next call is heard both ways.
TEST(RunFaults, AFullDiskDuringACallLeavesTheSpeakerRunningAndTheNextCallIsHeard)
{
    PhoneRun run("run-full-speaker");
    run.root().make("/alsa");
    // Room for the tone, the FIFOs and minutes of recording before the test fills it.
    SmallDisk disk(run.root().path("/alsa"), 16 << 20);
    ASSERT_EQ("", disk.error());
    ASSERT_EQ("", run.startAndRegister({"PHONE_UI=offscreen", "PHONE_SKIP=ferrow pellam tessaly verano"}));
    const pid_t speaker = run.programPid("speaker");
    ASSERT_GT(speaker, 0);
    ASSERT_NO_FATAL_FAILURE(run_steps::peerCallRings(run, "before the disk filled"));
    ASSERT_EQ(0, run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("incoming 1002 (Peer), talking", "outgoing 1001"); }, 30000, 200))
        << run.phone({"status"}).out << run.logs();
    run_steps::talksBothWays(run, "before the disk filled");

    ASSERT_TRUE(disk.fill());
    const std::string said = run.root().path("/var/log/speaker.out");
    EXPECT_TRUE(waitFor([&] { return readFile(said).find("cannot write") != std::string::npos; }, 30000, 100))
        << readFile(said);
    ASSERT_EQ(0, run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return run.statusShows("no call", "no call"); }, 30000, 200)) << run.phone({"status"}).out;
    disk.release();

    run_steps::peerCallIsAnswered(run, "after the disk had room again");
    EXPECT_EQ(speaker, run.programPid("speaker")) << run.run().output();
    EXPECT_EQ(std::string::npos, run.run().output().find("speaker ended")) << run.run().output();
    EXPECT_EQ(1u, countOf(readFile(said), "cannot write")) << readFile(said);
}

// The PHONE_RUN_ID of a process, empty when it has none (or has gone).
std::string runIdOf(pid_t pid)
{
    const std::string env = std::string(1, '\0') + readFile("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = std::string(1, '\0') + "PHONE_RUN_ID=";
    const size_t at = env.find(key);
    return at == std::string::npos ? "" : env.substr(at + key.size(), env.find('\0', at + 1) - at - key.size());
}

// A run killed with SIGKILL: while it ran, a second run on its root was refused naming it; once
// killed, its programs (the peer phone's run and the registrar among them) end by themselves; a
// program that cannot end (stopped) is ended by the next run on the root, which says so naming
// the killed run, and which then comes up with both phones registered. Nothing of the killed
// run is left beside it.
TEST(RunFaults, AKilledRunEndsItsProgramsAndARootHoldsOneRunAtATime)
{
    PhoneRun run("run-killed");
    const std::vector<std::string> env{"PHONE_UI=offscreen", "PHONE_SKIP=quillon ferrow pellam tessaly verano"};
    ASSERT_TRUE(run.start(env));
    ASSERT_TRUE(run.run().waitOutput("phone running under", 180000)) << run.logs();
    const pid_t first = run.run().pid();
    const std::string lock = readFile(run.root().path("/var/run/phone-run.lock"));
    const std::string firstId = lock.substr(0, lock.find(' '));
    ASSERT_NE(std::string::npos, lock.find("(pid " + std::to_string(first) + ")")) << lock;

    ChildProcess second;
    const std::string refusedOut = run.root().path("/refused.out");
    ASSERT_TRUE(second.start({"bash", sourcePath("scripts/run-phone.sh")}, refusedOut,
                             {"PHONE_ROOT=" + run.root().path(), "PHONE_BUILD=" + buildDir(), "PHONE_RUN_ID"}));
    EXPECT_EQ(1, second.exitCode(60000));
    const std::string refused = readFile(refusedOut);
    EXPECT_EQ(1u, lineCount(refused)) << refused;
    EXPECT_NE(std::string::npos, refused.find(run.root().path() + " is in use by the run " + firstId + " (pid " +
                                              std::to_string(first) + ")"))
        << refused;
    EXPECT_TRUE(run.run().running());

    const pid_t stuck = run.programPid("sim-netd");
    ASSERT_GT(stuck, 0);
    ASSERT_EQ(0, kill(stuck, SIGSTOP));
    run.run().kill(SIGKILL);
    // What is left: the stopped program and the log writer of its output.
    const auto others = [&] {
        std::vector<pid_t> left;
        for (pid_t pid : processesOfRoot(run.root().path())) {
            const std::string cmd = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            if (pid != stuck && cmd.find("/var/log/sim-netd.out") == std::string::npos)
                left.push_back(pid);
        }
        return left;
    };
    EXPECT_TRUE(waitFor([&] { return others().empty(); }, 60000, 100))
        << "left running without their run:" << commandLines(others());

    ASSERT_TRUE(run.start(env, "/run2.out"));
    ASSERT_TRUE(run.run().waitOutput("phone running under", 180000)) << run.logs();
    const std::string out = run.run().output();
    const std::string ended = "the run " + firstId + " (pid " + std::to_string(first) + ") under " + run.root().path() +
                              " ended without its stop; the ";
    const size_t said = out.find(ended);
    ASSERT_NE(std::string::npos, said) << out;
    EXPECT_NE(std::string::npos, out.find(" processes it left are ended\n", said)) << out;
    EXPECT_LT(said, out.find("started larkspur")) << out;
    EXPECT_TRUE(waitFor([&] { return run.registeredAtKamailio("1001") && run.registeredAtKamailio("1002"); }, 90000, 250))
        << run.logs();
    std::vector<pid_t> old;
    for (pid_t pid : processesOfRoot(run.root().path()))
        if (runIdOf(pid) == firstId || runIdOf(pid).rfind(firstId + "/", 0) == 0)
            old.push_back(pid);
    EXPECT_TRUE(old.empty()) << "left of the killed run:" << commandLines(old);
}

}  // namespace
