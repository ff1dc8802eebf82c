/* FTP transfers through the ftpget and ftpput commands (argument vectors, no shell); their error
 * output is read through a pipe. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "transfer/download_queue.h"
#include "client/trace.h"
#include "transfer/transfer.h"

// Runs an FTP transfer as a child process and turns its outcome into HTTP-like statuses. A get or
// a put enters ftp_transfer, which has the URL checked and split here, builds the argument vector
// and lets run_ftp fork the command, collect its error output and reap it. For a get, a Watch
// carries the size limit to the polling loop, which kills a command whose file outgrows it. The
// parser writes host, port and path only after its checks have passed, so on -1 they are
// unchanged.
int transfer_ftp_parse(const char *url, char *host, size_t host_cap, char *port, size_t port_cap, char *path,
                       size_t path_cap)
{
    if (strncasecmp(url, "ftp://", 6) != 0)
        return -1;
    const char *p = url + 6;
    const char *slash = strchr(p, '/');
    if (!slash)
        return -1;
    std::string authority(p, slash);
    std::string address = authority, port_text;
    size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        address = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
        // At most five digits go to atoi, which so cannot overflow; "70000" passes the length test
        // and fails the range test.
        if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos ||
            atoi(port_text.c_str()) < 1 || atoi(port_text.c_str()) > 65535)
            return -1;
    }
    struct in_addr a;
    // Takes a numeric IPv4 address only, so a host name is refused.
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return -1;
    const char *remote = slash + 1;
    /* Positional arguments: one that begins with "-" would be read as an option. */
    if (!*remote || *remote == '-' || address.size() >= host_cap || port_text.size() >= port_cap ||
        strlen(remote) >= path_cap)
        return -1;
    snprintf(host, host_cap, "%s", address.c_str());
    snprintf(port, port_cap, "%s", port_text.c_str());
    snprintf(path, path_cap, "%s", remote);
    return 0;
}

/* A local file that ftpget grows: stopped once it holds more than max bytes (0: no bound). */
struct Watch {
    const char *path;
    unsigned long long max;
    bool exceeded;
};

// The exceeded flag stays true once set. A null watch (a put) or a max of 0 gives false.
static bool grew_past(Watch *w)
{
    struct stat st;
    if (w && w->max && stat(w->path, &st) == 0 && (unsigned long long)st.st_size > w->max)
        w->exceeded = true;
    return w && w->exceeded;
}

/* Runs argv with its error output on a pipe; the exit status and the first error line. A
 * watched file that grows past its bound has the command killed (-1). */
static int run_ftp(const std::vector<const char *> &argv, const char *caller, std::string *first_line, Watch *watch)
{
    std::string words;
    for (size_t i = 0; argv[i]; i++) {
        bool secret = i > 0 && !strcmp(argv[i - 1], "-p");
        words += (i ? " " : "") + std::string(secret ? "******" : argv[i]);
    }
    INFO("%s> system: '%s'\n", caller, words.c_str());
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(err[0]);
        close(err[1]);
        return -1;
    }
    if (pid == 0) {
        // A process group of its own lets the parent kill the command together with the children
        // it starts.
        setpgid(0, 0);
        dup2(err[1], 2);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[0], (char *const *)argv.data());
        _exit(127);
    }
    // While the parent holds the write end open, read() would never see the end of the output.
    close(err[1]);
    std::string out;
    char buf[512];
    for (;;) {
        struct pollfd p = {err[0], POLLIN, 0};
        // The 100 ms timeout gets the file size checked even while the command prints nothing.
        int ready = poll(&p, 1, 100);
        if (grew_past(watch)) {
            kill(-pid, SIGKILL);
            // Reaches the child even if it has not got to setpgid yet, when the group does not
            // exist.
            kill(pid, SIGKILL);
            break;
        }
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output past the limit is still read but dropped, so the command does not block on a full
        // pipe.
        if (out.size() < 4096)
            out.append(buf, (size_t)n);
    }
    close(err[0]);
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    *first_line = out.substr(0, out.find('\n'));
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* 200 for a good exit, else what the first error line says. */
static int ftp_transfer(const char *program, const TransferRequest *r, const char *local, bool get,
                        const char *caller, Watch *watch)
{
    char host[64], port[8], remote[TRANSFER_TEXT];
    if (transfer_ftp_parse(r->URL, host, sizeof host, port, sizeof port, remote, sizeof remote) != 0) {
        ERROR("Refused FTP URL %s\n", r->URL);
        return TRANSFER_REFUSED;
    }
    std::vector<const char *> argv = {program};
    if (r->Username[0]) {
        argv.push_back("-u");
        argv.push_back(r->Username);
    }
    if (r->Password[0]) {
        argv.push_back("-p");
        argv.push_back(r->Password);
    }
    if (port[0]) {
        argv.push_back("-P");
        argv.push_back(port);
    }
    argv.push_back(host);
    // The two commands take the file names in opposite order: ftpget local then remote, ftpput
    // remote then local.
    argv.push_back(get ? local : remote);
    argv.push_back(get ? remote : local);
    argv.push_back(nullptr);
    std::string line;
    int rc = run_ftp(argv, caller, &line, watch);
    // Looked at again because the file can outgrow its bound between the last poll and the exit.
    // It comes before the test of rc, as a command that ended well may still have written too
    // much.
    if (grew_past(watch))
        return TRANSFER_TOO_LARGE;
    if (rc == 0)
        return 200;
    if (line.empty())
        return -1;
    if (line.find("530") != std::string::npos)
        return 401;
    if (line.find("550") != std::string::npos)
        return 404;
    return -1;
}

int transfer_ftp_get(const TransferRequest *r, const char *local, unsigned long long max_bytes)
{
    Watch watch = {local, max_bytes, false};
    return ftp_transfer("ftpget", r, local, true, "download_ftp_file_helper", &watch);
}

int transfer_ftp_put(const TransferRequest *r, const char *local)
{
    return ftp_transfer("ftpput", r, local, false, "upload_ftp_file_helper", nullptr);
}
