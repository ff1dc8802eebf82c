/* The registrar's location table through kamcmd, run without a shell and bounded in time. */
#include "phone_registrar.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

const char phone_registrar_socket[] = "/var/run/kamailio/ctl.sock";

namespace {
const char kConfig[] = "/var/run/kamailio/kamailio.cfg";
}  // namespace

phone_run_registrar phone_registrar_of_run(const std::string &root)
{
    // Starts out empty and is returned so when no socket exists; at_run_registrar takes an empty
    // socket to mean that there is no registrar to ask.
    phone_run_registrar r;
    struct stat st;
    if (stat((root + phone_registrar_socket).c_str(), &st) != 0)
        return r;
    r.socket = root + phone_registrar_socket;
    // "listen=udp:127.0.0.1:5070", one line each protocol.
    std::ifstream in(root + kConfig);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("listen=", 0) != 0)
            continue;
        const size_t colon = line.find(':');
        const std::string address = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (!address.empty() && std::find(r.addresses.begin(), r.addresses.end(), address) == r.addresses.end())
            r.addresses.push_back(address);
    }
    return r;
}

bool phone_registrar_serves(const phone_run_registrar &registrar, const std::string &server)
{
    std::string address = server.rfind("sip:", 0) == 0 ? server.substr(4) : server;
    if (address.find(':') == std::string::npos)
        address += ":5060";
    return std::find(registrar.addresses.begin(), registrar.addresses.end(), address) != registrar.addresses.end();
}

namespace {

// A registrar that answers does so at once; this bounds one that hangs.
const int kAnswerMs = 5000;
// Output past this size is still read but dropped, so that kamcmd does not block on a full pipe.
const size_t kAnswerMax = 256 * 1024;

long long now_ms()
{
    // The monotonic clock keeps the deadline in place when the system time is set.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// kamcmd's output and whether it ran to its end with status 0.
bool ask(const std::string &socket, const std::string &user, std::string *answer)
{
    int out[2];
    // Close-on-exec drops both original ends in kamcmd; the copy that dup2 puts on stdout lacks
    // the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    const std::string target = "unix:" + socket;
    // "s:": kamcmd would send digits as a number.
    const std::string aor = "s:" + user;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        const char *argv[] = {"kamcmd", "-s", target.c_str(), "ul.lookup", "location", aor.c_str(), nullptr};
        execvp(argv[0], const_cast<char *const *>(argv));
        // Reached only when execvp fails. _exit skips the parent's exit handlers and buffered
        // output copied by fork, and the nonzero status makes ask return false.
        _exit(127);
    }
    // The parent must give up its write end, or read would not see the end of the output even
    // after kamcmd exits.
    close(out[1]);
    const long long deadline = now_ms() + kAnswerMs;
    bool whole = false;
    char buf[4096];
    for (;;) {
        // Worked out anew each round, so the limit covers the whole answer and not each wait:
        // after 2 s of output, poll gets at most 3 s.
        const long long left = deadline - now_ms();
        pollfd p = {out[0], POLLIN, 0};
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only the end of the output makes the answer whole; a timeout or a read error leaves
            // it false.
            whole = n == 0;
            break;
        }
        if (answer->size() < kAnswerMax)
            answer->append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // The kill must come before waitpid, which would otherwise wait on a kamcmd that hangs.
    if (!whole)
        kill(pid, SIGKILL);
    int status = 0;
    // Collects the child so that no zombie stays behind, trying again when a signal interrupts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

phone_registration phone_registrar_lookup(const std::string &socket, const std::string &user)
{
    std::string answer;
    if (!ask(socket, user, &answer))
        return {phone_registration::NO_ANSWER, 0, 0};
    // A user without contacts is an error line ("AOR not found"); otherwise one "Contact:"
    // block each, with its "Expires:" seconds.
    phone_registration r = {phone_registration::NOT_HELD, 0, 0};
    // kamcmd ran to its end but printed no record, which counts as NOT_HELD, unlike the failed run
    // above.
    if (answer.find("AoR:") == std::string::npos)
        return r;
    const std::string key = "Expires:";
    // Each "Expires:" counts as one contact and the largest value is kept: 30 and 57 give two
    // contacts and 57 s.
    for (size_t at = answer.find(key); at != std::string::npos; at = answer.find(key, at + key.size())) {
        r.contacts++;
        const int expires = atoi(answer.c_str() + at + key.size());
        if (expires > r.expires)
            r.expires = expires;
    }
    if (r.contacts > 0)
        r.state = phone_registration::HELD;
    return r;
}

std::string phone_registrar_describe(const phone_registration &r)
{
    switch (r.state) {
    case phone_registration::HELD:
        return "the registrar holds " + std::to_string(r.contacts) + (r.contacts == 1 ? " contact" : " contacts") +
               ", for " + std::to_string(r.expires) + " s";
    case phone_registration::NOT_HELD: return "the registrar holds no contact";
    default: return "the registrar does not answer";
    }
}
