// Test harness: runs the real broker in a fresh run root and talks to it as modules do.
#include "broker_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace harness {

namespace {

// Runs the broker program as a child process under a temporary root and speaks its framed protocol
// over the Unix sockets it opens there. A run goes from prepare to start, which returns once the
// broker has reported itself ready, then to connections and frames; the destructor undoes all of
// it. The child's output goes to files in the root, which can be read again at any time while it
// runs. Reads and waits are bounded by deadlines, so a silent broker fails a test instead of
// hanging it.
const char *const socket_names[MODULE_COUNT] = {
    nullptr, "config", "brimble", "ostler", "network", "voip", "phone", "media",
    "calder", "cli", "tolliver", "tr069", "ferrow", "pellam", "control", "verano"};

long now_ms()
{
    struct timespec ts;
    // The monotonic clock keeps deadlines right when the wall clock is set during a test.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Callback of nftw; a non-zero result, here a failed remove, ends the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// The deadline covers all the pieces together, so a slow trickle cannot extend it. After false
// some bytes may already be consumed, and the stream is no longer at a frame boundary.
bool read_exact(int fd, void *buf, size_t n, long deadline)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        long left = deadline - now_ms();
        if (left <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return false;
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

pid_t spawn(const std::string &root, const std::vector<std::string> &args,
            const std::vector<std::string> &env, const std::string &notify)
{
    std::string prog = std::string(PHONE_BUILD_DIR) + "/broker/larkspur";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(prog.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    // Taken by the parent and also by a failed fork, whose -1 goes to the caller.
    if (pid != 0)
        return pid;
    setenv("PHONE_ROOT", root.c_str(), 1);
    if (!notify.empty())
        setenv("NOTIFY_SOCKET", notify.c_str(), 1);
    else
        unsetenv("NOTIFY_SOCKET");
    // putenv keeps the pointer and makes no copy; env outlives the call to execv, so that is
    // enough here.
    for (const auto &e : env)
        putenv(const_cast<char *>(e.c_str()));
    int out = open((root + "/broker.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((root + "/broker.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(prog.c_str(), argv.data());
    // Ends the child without running the exit handlers or flushing the stdio buffers it inherited
    // from the test. A program that cannot be executed shows up as status 127.
    _exit(127);
}

}  // namespace

std::vector<uint8_t> frame_bytes(uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload,
                                 uint32_t seq)
{
    std::vector<uint8_t> b(BROKER_HEADER_LEN + payload.size());
    broker_msg h = {};
    h.magic[0] = BROKER_MAGIC0;
    h.magic[1] = BROKER_MAGIC1;
    h.src = src;
    h.dst = dst;
    // Counts the payload alone, not the header: {0x21, 1, 2, 3} gives 4.
    h.len = static_cast<uint32_t>(payload.size());
    h.seq = seq;
    memcpy(b.data(), &h, BROKER_HEADER_LEN);
    if (!payload.empty())
        memcpy(b.data() + BROKER_HEADER_LEN, payload.data(), payload.size());
    return b;
}

broker::~broker()
{
    for (int fd : fds_)
        close(fd);
    // pid_ is -1 until a start, and kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (notify_fd_ >= 0)
        close(notify_fd_);
    // Comes after the broker has ended, so nothing is created behind the walk. FTW_DEPTH visits a
    // directory after its contents, when remove can succeed; FTW_PHYS keeps it from following
    // symbolic links out of the root.
    if (!root_.empty())
        nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void broker::prepare(bool make_var_run)
{
    // Lets a test call this first and put files in place; the call in start then keeps that root,
    // whatever make_var_run said.
    if (!root_.empty())
        return;
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/larkspur-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        abort();
    root_ = buf.data();
    if (make_var_run) {
        mkdir((root_ + "/var").c_str(), 0700);
        mkdir((root_ + "/var/run").c_str(), 0700);
    }
}

bool broker::start(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    prepare();
    std::string notify = root_ + "/notify.sock";
    notify_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notify.c_str());
    // Bound before the broker is spawned, so its datagram waits in the socket even if it is sent
    // before the poll below.
    if (bind(notify_fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0)
        return false;

    pid_ = spawn(root_, args, env, notify);
    if (pid_ < 0)
        return false;
    struct pollfd pfd = {notify_fd_, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0)
        return false;
    char msg[256] = {};
    // One byte less than the zeroed buffer leaves a terminator for strstr.
    ssize_t n = recv(notify_fd_, msg, sizeof msg - 1, 0);
    return n > 0 && strstr(msg, "READY=1") != nullptr;
}

int broker::run_to_exit(const std::vector<std::string> &args, int timeout_ms)
{
    prepare();
    // Kept out of pid_, because this function reaps the process itself and the destructor must not
    // signal a number that may be in use again.
    pid_t pid = spawn(root_, args, {}, "");
    long deadline = now_ms() + timeout_ms;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string broker::socket_path(uint8_t module) const
{
    // The table has no name for module 0, so the id must be 1 or higher.
    return root_ + "/var/run/" + socket_names[module] + ".sock";
}

std::string broker::out() const { return slurp(root_ + "/broker.out"); }
std::string broker::err() const { return slurp(root_ + "/broker.err"); }

bool broker::wait_out(const std::string &text, int timeout_ms) const
{
    long deadline = now_ms() + timeout_ms;
    // The text is looked for at least once, even with a time-out of 0.
    do {
        if (out().find(text) != std::string::npos)
            return true;
        usleep(10000);
    } while (now_ms() < deadline);
    return false;
}

int broker::connect_raw(uint8_t module)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path(module).c_str());
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
        close(fd);
        return -1;
    }
    // The destructor closes the descriptor, also when connect_module later reports failure.
    fds_.push_back(fd);
    return fd;
}

int broker::connect_module(uint8_t module)
{
    int fd = connect_raw(module);
    if (fd < 0)
        return -1;
    frame f;
    // A successful connect only puts the connection in the listen backlog. The echo of this
    // sequence number shows that it has been accepted and that its frames are routed.
    if (!send_frame(fd, module, module, {0xEE}, 0xC0FFEE) || !recv_frame(fd, &f) || f.seq != 0xC0FFEE)
        return -1;
    return fd;
}

bool send_all(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into a failed call; SIGPIPE would end the test
        // program.
        ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool send_frame(int fd, uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq)
{
    return send_all(fd, frame_bytes(src, dst, payload, seq));
}

bool recv_frame(int fd, frame *out, int timeout_ms)
{
    long deadline = now_ms() + timeout_ms;
    broker_msg h;
    if (!read_exact(fd, &h, BROKER_HEADER_LEN, deadline))
        return false;
    if (h.magic[0] != BROKER_MAGIC0 || h.magic[1] != BROKER_MAGIC1)
        return false;
    out->src = h.src;
    out->dst = h.dst;
    out->len = h.len;
    out->seq = h.seq;
    out->payload.assign(h.len, 0);
    return h.len == 0 || read_exact(fd, out->payload.data(), h.len, deadline);
}

bool quiet_for(int fd, int ms)
{
    struct pollfd pfd = {fd, POLLIN, 0};
    // End of stream also makes the descriptor readable, so a closed connection does not count as
    // quiet.
    return poll(&pfd, 1, ms) == 0;
}

bool closed_within(int fd, int timeout_ms)
{
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        long left = deadline - now_ms();
        struct pollfd pfd = {fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return false;
        // Data still queued ahead of the end of stream is read and thrown away.
        uint8_t b[256];
        ssize_t r = recv(fd, b, sizeof b, 0);
        if (r == 0 || (r < 0 && errno == ECONNRESET))
            return true;
        if (r < 0)
            return false;
    }
}

}  // namespace harness
