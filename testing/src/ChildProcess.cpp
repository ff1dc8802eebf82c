// A program the test starts: its own environment, output to files, bounded waits for its end.
#include "testing/ChildProcess.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/Deadline.h"
#include "testing/Emulator.h"
#include "testing/Files.h"

extern char **environ;

namespace phone_test {

namespace {

// This process's environment with the changes of env applied ("NAME=value" sets, "NAME" removes).
std::vector<std::string> childEnvironment(const std::vector<std::string> &env)
{
    std::vector<std::string> out;
    for (char **e = environ; *e; ++e)
        out.emplace_back(*e);
    for (const std::string &change : env) {
        std::string name = change.substr(0, change.find('='));
        for (auto it = out.begin(); it != out.end();) {
            if (it->compare(0, name.size() + 1, name + "=") == 0)
                it = out.erase(it);
            else
                ++it;
        }
        if (change.find('=') != std::string::npos)
            out.push_back(change);
    }
    return out;
}

// The machine an ELF file is built for, or 0 when it is not one.
unsigned elfMachine(const std::string &path)
{
    Elf64_Ehdr header{};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, &header, sizeof header);
    close(fd);
    if (n < static_cast<ssize_t>(sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return 0;
    return header.e_machine;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::vector<std::string> emulatedCommand(const std::vector<std::string> &argv,
                                         const std::vector<std::string> &env)
{
    const char *emulator = getenv("PHONE_TEST_EMULATOR");
    if (argv.empty() || !emulator || !*emulator || argv[0].find('/') == std::string::npos)
        return argv;
    // The file the kernel will start: under qemu -L an absolute path opens the sysroot's file
    // of that name when there is one (its own python3, say), and /proc/self/root is not
    // redirected.
    std::string file = argv[0][0] == '/' ? "/proc/self/root" + argv[0] : argv[0];
    unsigned machine = elfMachine(file);
    if (machine == 0 || machine != elfMachine("/proc/self/exe"))
        return argv;
    std::vector<std::string> out;
    std::string words = emulator;
    for (size_t at = 0; at < words.size();) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos)
            end = words.size();
        if (end > at)
            out.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    const std::string preload = "LD_PRELOAD=";
    for (auto it = env.rbegin(); it != env.rend(); ++it) {
        if (it->compare(0, preload.size(), preload) != 0)
            continue;
        for (size_t i = 1; i < out.size(); ++i) {
            if (out[i - 1] == "-E" && out[i].compare(0, preload.size(), preload) == 0)
                out[i] += ":" + it->substr(preload.size());
        }
        break;
    }
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

ChildProcess::~ChildProcess()
{
    kill(SIGKILL);
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &outFile,
                         const std::vector<std::string> &env, const std::string &errFile)
{
    if (argv.empty())
        return false;
    kill(SIGKILL);
    m_out = outFile;
    m_status = -1;
    // Everything the child needs is made before fork: a test process has threads, and only
    // async-signal-safe calls may follow fork there.
    std::vector<std::string> args = emulatedCommand(argv, env);
    std::vector<std::string> envStrings = childEnvironment(env);
    std::vector<char *> argp = pointers(args);
    std::vector<char *> envp = pointers(envStrings);
    const char *out = outFile.empty() ? "/dev/null" : outFile.c_str();
    const char *err = errFile.empty() ? out : errFile.c_str();
    bool pathSearch = args[0].find('/') == std::string::npos;

    m_pid = fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // A runner started in the background hands on SIGINT and SIGQUIT ignored; the program
        // starts as from a terminal, where Ctrl-C reaches it.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int fd = open(out, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0)
            dup2(fd, STDOUT_FILENO);
        int efd = open(err, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (efd >= 0)
            dup2(efd, STDERR_FILENO);
        if (pathSearch)
            execvpe(argp[0], argp.data(), envp.data());
        else
            execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    return true;
}

std::string ChildProcess::output() const
{
    return readFile(m_out);
}

bool ChildProcess::waitOutput(const std::string &needle, int timeoutMs, size_t count) const
{
    return waitFor([&] { return countOf(output(), needle) >= count; }, timeoutMs);
}

void ChildProcess::signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

bool ChildProcess::reaped(int options)
{
    int st = 0;
    pid_t r = waitpid(m_pid, &st, options);
    if (r == m_pid) {
        m_status = st;
        m_pid = -1;
        return true;
    }
    if (r < 0) {
        // Reaped elsewhere or never ours: nothing left to wait for.
        m_pid = -1;
        return true;
    }
    return false;
}

int ChildProcess::wait(int timeoutMs)
{
    if (m_pid <= 0)
        return m_status;
    return waitFor([&] { return reaped(WNOHANG); }, timeoutMs, 5) ? m_status : -1;
}

int ChildProcess::exitCode(int timeoutMs)
{
    int st = wait(timeoutMs);
    if (m_pid > 0) {
        kill(SIGKILL);
        return -1;
    }
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool ChildProcess::running()
{
    return m_pid > 0 && !reaped(WNOHANG);
}

void ChildProcess::kill(int sig)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, sig);
    reaped(0);
}

void ChildProcess::stop(int timeoutMs)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (wait(timeoutMs) == -1 && m_pid > 0)
        kill(SIGKILL);
}

}  // namespace phone_test
