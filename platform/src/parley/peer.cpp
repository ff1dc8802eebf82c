// Broker client: connection, group joins, the receive thread and the frame queue.
#include "phone/parley.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "phone/run_root.h"
#include "phone/sundry.h"

#define PLOG(level, ...) logWrite(LOG_SINK_DEFAULT, level, "parley", __LINE__, __VA_ARGS__)

namespace {

constexpr size_t kQueueCap = 1024;
constexpr uint32_t kMaxPayload = 16u * 1024 * 1024;  // larger means a broken stream
constexpr size_t kMinPayloadBlock = 2048;
constexpr int kRetryMs = 200;
constexpr int kSendTimeoutMs = 2000;  // whole frame, waiting for the lock included
constexpr int kSocketTimeoutS = 1;    // one blocked write
constexpr int kMaxGroups = 16;

// Identity from InitLibParams; written only while the peer is stopped.
uint8_t g_module_id;
uint8_t g_groups[kMaxGroups];
int g_group_count;
std::string g_socket_path;
bool g_inited;
int g_loop_mode;

// The send lock guards g_fd and g_seq and is held for the whole write of one frame.
// Only the receive thread (and ModulePeerStop after joining it) opens or closes g_fd.
// It is a flag under a mutex rather than a timed mutex so that a sender can give up after
// a deadline with tools (thread sanitizer) that do not understand timed locks.
std::mutex g_send_gate;
std::condition_variable g_send_cv;
bool g_send_busy;
int g_fd = -1;
uint32_t g_seq;

// Holds the send lock for its scope; with a deadline, owns() tells whether it was had.
class send_lock {
public:
    send_lock() : owned_(take(-1)) {}
    explicit send_lock(int timeout_ms) : owned_(take(timeout_ms)) {}
    ~send_lock()
    {
        if (!owned_)
            return;
        {
            std::lock_guard<std::mutex> gate(g_send_gate);
            g_send_busy = false;
        }
        g_send_cv.notify_one();
    }
    send_lock(const send_lock &) = delete;
    send_lock &operator=(const send_lock &) = delete;
    bool owns() const { return owned_; }

private:
    static bool take(int timeout_ms)
    {
        std::unique_lock<std::mutex> gate(g_send_gate);
        auto free_now = [] { return !g_send_busy; };
        if (timeout_ms < 0)
            g_send_cv.wait(gate, free_now);
        else if (!g_send_cv.wait_for(gate, std::chrono::milliseconds(timeout_ms), free_now))
            return false;
        g_send_busy = true;
        return true;
    }
    bool owned_;
};

// g_state_lock guards the connection state below; taken after the send lock when both are held.
std::mutex g_state_lock;
std::condition_variable g_state_cv;
bool g_connected;
uint32_t g_join_seq[kMaxGroups + 1];  // seq of each join (and the probe) still unanswered
uint8_t g_join_group[kMaxGroups + 1];
int g_join_pending;

// g_queue_lock guards g_queue, g_queue_closed and the level of g_queue_fd.
std::mutex g_queue_lock;
std::condition_variable g_queue_cv;
std::deque<uint8_t *> g_queue;
bool g_queue_closed = true;
// Readable exactly while g_queue holds a frame; made on first demand, never closed.
int g_queue_fd = -1;
std::atomic<unsigned long> g_dropped{0};

// Receive thread "parley-rx" and its stop signal.
std::thread g_rx;
std::mutex g_rx_join_lock;  // ModulePeerStop and ModulePeerServe may both join it
std::atomic<bool> g_running{false};
std::atomic<bool> g_stop{false};
int g_wake[2] = {-1, -1};

// ModulePeerServe: the receive thread hands the connection over at a frame boundary, and
// ModulePeerStop waits for the serving thread to leave. g_serve_lock also orders the stop
// flag against a server's registration.
std::atomic<bool> g_handover{false};
std::mutex g_serve_lock;
std::condition_variable g_serve_cv;
bool g_serving;
std::thread::id g_server;

// Where received frames go: the queue, or a server's sink.
using frame_sink = void (*)(uint8_t *frame, void *context);

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes the frame header + payload under the send lock (held by the caller).
// Returns 0, or -1; a frame cut off midway shuts the socket down so the receive thread
// reconnects instead of the broker reading garbage as the next header.
int send_frame_locked(uint8_t dst, const void *payload, uint32_t len)
{
    if (g_fd < 0)
        return -1;
    broker_msg hdr;
    hdr.magic[0] = BROKER_MAGIC0;
    hdr.magic[1] = BROKER_MAGIC1;
    hdr.src = g_module_id;
    hdr.dst = dst;
    hdr.len = len;
    hdr.seq = ++g_seq;

    iovec iov[2] = {{&hdr, BROKER_HEADER_LEN}, {const_cast<void *>(payload), len}};
    size_t total = BROKER_HEADER_LEN + static_cast<size_t>(len), sent = 0;
    long long deadline = now_ms() + kSendTimeoutMs;
    while (sent < total) {
        // Skip what was already written.
        iovec part[2];
        int n = 0;
        size_t skip = sent;
        for (const iovec &v : iov) {
            if (skip >= v.iov_len) {
                skip -= v.iov_len;
                continue;
            }
            part[n].iov_base = static_cast<char *>(v.iov_base) + skip;
            part[n].iov_len = v.iov_len - skip;
            skip = 0;
            n++;
        }
        msghdr mh = {};
        mh.msg_iov = part;
        mh.msg_iovlen = static_cast<size_t>(n);
        ssize_t w = sendmsg(g_fd, &mh, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && now_ms() < deadline)
            continue;
        break;
    }
    if (sent == total)
        return 0;
    PLOG(LOG_FLAG_ERROR, "send of %u bytes to %s failed after %zu bytes: %s", len, getStringIpcModule(dst),
         sent, strerror(errno));
    if (sent > 0)
        shutdown(g_fd, SHUT_RDWR);
    return -1;
}

// Connects a non-blocking attempt to the module's socket; the slot's backlog being full
// must not hang the caller. Returns the socket or -1.
int connect_once()
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    int dirfd = -1;
    if (g_socket_path.size() < sizeof addr.sun_path) {
        memcpy(addr.sun_path, g_socket_path.c_str(), g_socket_path.size() + 1);
    } else {
        // A deep run root: reach the socket through its directory's descriptor.
        size_t slash = g_socket_path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : g_socket_path.substr(0, slash ? slash : 1);
        dirfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int n = dirfd < 0 ? -1
                          : snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dirfd,
                                     g_socket_path.c_str() + slash + 1);
        if (n < 0 || static_cast<size_t>(n) >= sizeof addr.sun_path) {
            if (dirfd >= 0)
                close(dirfd);
            close(fd);
            return -1;
        }
    }
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (dirfd >= 0)
        close(dirfd);
    if (rc != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv = {kSocketTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// Takes a new connection into use and sends the group joins on it.
void connection_up(int fd)
{
    send_lock send;
    g_fd = fd;
    std::lock_guard<std::mutex> state(g_state_lock);
    g_connected = true;
    g_join_pending = 0;
    for (int i = 0; i < g_group_count; i++) {
        uint8_t req[2] = {eGroupRegister, g_groups[i]};
        if (send_frame_locked(MODULE_BROKER, req, sizeof req) == 0) {
            g_join_seq[g_join_pending] = g_seq;
            g_join_group[g_join_pending] = g_groups[i];
            g_join_pending++;
        }
    }
    // connect() returns before the broker accepts, and frames for a module not yet accepted
    // are lost: a probe to ourselves comes back only once the broker serves this connection.
    uint8_t probe[2] = {eGroupRegisterAck, 0};
    if (send_frame_locked(g_module_id, probe, sizeof probe) == 0) {
        g_join_seq[g_join_pending] = g_seq;
        g_join_group[g_join_pending] = 0;
        g_join_pending++;
    }
    g_state_cv.notify_all();
}

void connection_down()
{
    send_lock send;
    if (g_fd >= 0)
        close(g_fd);
    g_fd = -1;
    std::lock_guard<std::mutex> state(g_state_lock);
    g_connected = false;
    g_join_pending = 0;
    g_state_cv.notify_all();
}

// A join answered (by seq for an acknowledgement, by group for a refusal).
void join_answered(bool by_seq, uint32_t value)
{
    std::lock_guard<std::mutex> state(g_state_lock);
    for (int i = 0; i < g_join_pending; i++) {
        if (by_seq ? g_join_seq[i] == value : g_join_group[i] == value) {
            g_join_seq[i] = g_join_seq[g_join_pending - 1];
            g_join_group[i] = g_join_group[g_join_pending - 1];
            g_join_pending--;
            g_state_cv.notify_all();
            return;
        }
    }
}

// Brings g_queue_fd's level in line with the queue (g_queue_lock held).
void queue_fd_sync()
{
    if (g_queue_fd < 0)
        return;
    if (g_queue.empty()) {
        eventfd_t drained;
        eventfd_read(g_queue_fd, &drained);
    } else {
        eventfd_write(g_queue_fd, 1);
    }
}

// The oldest frame or nullptr (g_queue_lock held).
uint8_t *queue_pop_locked()
{
    if (g_queue.empty())
        return nullptr;
    uint8_t *f = g_queue.front();
    g_queue.pop_front();
    if (g_queue.empty())
        queue_fd_sync();
    return f;
}

void queue_push(uint8_t *frame)
{
    uint8_t *dropped = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_queue_lock);
        if (g_queue.size() >= kQueueCap) {
            dropped = g_queue.front();
            g_queue.pop_front();
        }
        g_queue.push_back(frame);
        if (g_queue.size() == 1)
            queue_fd_sync();
    }
    g_queue_cv.notify_one();
    if (dropped) {
        unsigned long n = ++g_dropped;
        const broker_msg *m = reinterpret_cast<const broker_msg *>(dropped);
        PLOG(LOG_FLAG_WARNING, "receive queue full (%zu frames): dropped oldest frame %s from %s (%lu dropped)",
             kQueueCap, getStringIpcCmd(m->payload[0]), getStringIpcModule(m->src), n);
        free(dropped);
    }
}

void queue_clear()
{
    std::lock_guard<std::mutex> hold(g_queue_lock);
    for (uint8_t *f : g_queue)
        free(f);
    g_queue.clear();
    queue_fd_sync();
}

constexpr int kReadEnd = -1, kReadHandedOver = 1;
constexpr ssize_t kNoneHandedOver = -2;

// One read of up to n bytes, waiting for them and waking up for ModulePeerStop.
// frame_start: nothing of the frame is read yet, where a pending hand-over ends the reading
// before anything is taken from the socket. Returns the bytes read, kNoneHandedOver, or
// kReadEnd (stop, end, error).
ssize_t read_some(int fd, void *buf, size_t n, bool frame_start)
{
    for (;;) {
        const bool handover = g_handover.load();
        if (handover && frame_start)
            return kNoneHandedOver;
        // Mid-frame the hand-over's byte keeps the wake pipe readable: wait on the socket
        // alone then, looking for a stop between short waits.
        pollfd pfd[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        int r = poll(pfd, handover ? 1 : 2, handover ? 10 : -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || g_stop.load())
            return kReadEnd;
        if (r == 0 || !pfd[0].revents)
            continue;
        ssize_t got = read(fd, buf, n);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got > 0 ? got : kReadEnd;
    }
}

// The bytes read from a connection ahead of the frame being taken: one read brings a short
// frame's header and payload together, often the frames after it too.
struct InBuffer {
    uint8_t data[16384];
    size_t begin = 0, end = 0;
};

// Takes n bytes of the stream into out. Returns 0, kReadHandedOver (only at frame_start with
// nothing buffered) or kReadEnd.
int take(int fd, InBuffer &in, void *out, size_t n, bool frame_start)
{
    uint8_t *p = static_cast<uint8_t *>(out);
    while (n > 0) {
        if (in.begin == in.end) {
            in.begin = in.end = 0;
            ssize_t got;
            if (n >= sizeof in.data) {
                // A large remainder goes straight into place.
                got = read_some(fd, p, n, frame_start);
                if (got > 0) {
                    p += got;
                    n -= static_cast<size_t>(got);
                    frame_start = false;
                    continue;
                }
            } else {
                got = read_some(fd, in.data, sizeof in.data, frame_start);
                if (got > 0)
                    in.end = static_cast<size_t>(got);
            }
            if (got == kNoneHandedOver)
                return kReadHandedOver;
            if (got <= 0)
                return kReadEnd;
        }
        size_t k = in.end - in.begin < n ? in.end - in.begin : n;
        memcpy(p, in.data + in.begin, k);
        in.begin += k;
        p += k;
        n -= k;
        frame_start = false;
    }
    return 0;
}

// Waits ms unless ModulePeerStop comes first. Returns false on stop.
bool pause_ms(int ms)
{
    pollfd pfd = {g_wake[0], POLLIN, 0};
    poll(&pfd, 1, ms);
    return !g_stop.load();
}

// Reads frames into sink (the queue when null) until the connection ends (kReadEnd) or
// is handed over (kReadHandedOver).
int serve_connection(int fd, frame_sink sink, void *context)
{
    InBuffer in;
    for (;;) {
        broker_msg hdr;
        int rc = take(fd, in, &hdr, BROKER_HEADER_LEN, true);
        if (rc != 0)
            return rc;
        if (hdr.magic[0] != BROKER_MAGIC0 || hdr.magic[1] != BROKER_MAGIC1 || hdr.len > kMaxPayload) {
            PLOG(LOG_FLAG_ERROR, "bad frame header from broker (magic %02X %02X, len %u): reconnecting",
                 hdr.magic[0], hdr.magic[1], hdr.len);
            return kReadEnd;
        }
        size_t block = hdr.len < kMinPayloadBlock ? kMinPayloadBlock : hdr.len;
        uint8_t *frame = static_cast<uint8_t *>(malloc(BROKER_HEADER_LEN + block + 1));
        if (!frame) {
            PLOG(LOG_FLAG_ERROR, "no memory for a frame of %u bytes: reconnecting", hdr.len);
            return kReadEnd;
        }
        memcpy(frame, &hdr, BROKER_HEADER_LEN);
        if (take(fd, in, frame + BROKER_HEADER_LEN, hdr.len, false) != 0) {
            free(frame);
            return kReadEnd;
        }
        memset(frame + BROKER_HEADER_LEN + hdr.len, 0, block - hdr.len + 1);
        if (hdr.len == 0) {
            free(frame);  // carries no command
            continue;
        }
        uint8_t cmd = frame[BROKER_HEADER_LEN];
        if (cmd == eGroupRegisterAck && (hdr.src == MODULE_BROKER || hdr.src == g_module_id)) {
            join_answered(true, hdr.seq);
            free(frame);
            continue;
        }
        if (hdr.src == MODULE_BROKER && cmd == eBrokerError && hdr.len >= 3 &&
            frame[BROKER_HEADER_LEN + 1] == BROKER_ERR_UNKNOWN_GROUP) {
            PLOG(LOG_FLAG_ERROR, "broker refused group 0x%02X", frame[BROKER_HEADER_LEN + 2]);
            join_answered(false, frame[BROKER_HEADER_LEN + 2]);
        }
        if (sink)
            sink(frame, context);
        else
            queue_push(frame);
    }
}

// Connects, reads and reconnects until ModulePeerStop; the queue's reader (sink null) also
// ends at a hand-over, leaving the connection up for the server.
void receive_loop(frame_sink sink, void *context)
{
    bool announced_wait = false;
    while (!g_stop.load()) {
        int fd;
        {
            send_lock send;
            fd = g_fd;
        }
        if (fd < 0) {
            if (!sink && g_handover.load())
                return;
            fd = connect_once();
            if (fd < 0) {
                if (!announced_wait) {
                    PLOG(LOG_FLAG_WARNING, "broker socket %s not reachable (%s): retrying every %d ms",
                         g_socket_path.c_str(), strerror(errno), kRetryMs);
                    announced_wait = true;
                }
                if (!pause_ms(kRetryMs))
                    break;
                continue;
            }
            connection_up(fd);
            PLOG(LOG_FLAG_INFO, "connected to broker as %s", getStringIpcModule(g_module_id));
        }
        announced_wait = false;
        if (serve_connection(fd, sink, context) == kReadHandedOver)
            return;
        connection_down();
        if (g_stop.load())
            break;
        PLOG(LOG_FLAG_WARNING, "connection to broker lost: reconnecting");
    }
}

void rx_main()
{
    pthread_setname_np(pthread_self(), "parley-rx");
    receive_loop(nullptr, nullptr);
}

void join_rx()
{
    std::lock_guard<std::mutex> hold(g_rx_join_lock);
    if (g_rx.joinable())
        g_rx.join();
}

void wake_receiver()
{
    char b = 1;
    if (write(g_wake[1], &b, 1) < 0) {
        // The pipe is non-blocking and only needs one byte; a full pipe wakes the reader too.
    }
}

}  // namespace

extern "C" int InitLibParams(uint8_t module_id, const uint8_t *groups, int count, const char *socket_path)
{
    if (module_id < 1 || module_id >= MODULE_COUNT || count < 0 || (count > 0 && !groups) || !socket_path ||
        socket_path[0] != '/' || g_running.load())
        return -1;
    g_group_count = 0;
    for (int i = 0; i < count; i++) {
        uint8_t g = groups[i];
        if (g == 0)
            continue;  // the list's terminator
        if (!(g & BROKER_GROUP_BIT)) {
            PLOG(LOG_FLAG_WARNING, "group id 0x%02X is no group: not joined", g);
            continue;
        }
        bool seen = false;
        for (int j = 0; j < g_group_count; j++)
            seen = seen || g_groups[j] == g;
        if (!seen && g_group_count < kMaxGroups)
            g_groups[g_group_count++] = g;
    }
    g_module_id = module_id;
    g_socket_path = phone_path(socket_path);
    g_inited = true;
    return 0;
}

extern "C" int SetModuleLoop(int loop)
{
    g_loop_mode = loop;
    return 0;
}

extern "C" int GetModuleLoop(void)
{
    return g_loop_mode;
}

extern "C" int ModulePeerStart(void)
{
    if (!g_inited)
        return -1;
    if (g_running.load())
        return 0;
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_stop.store(false);
    {
        std::lock_guard<std::mutex> hold(g_queue_lock);
        g_queue_closed = false;
    }
    // One attempt now, so a frame sent right after the start is not lost while the
    // broker is up; the receive thread retries otherwise.
    int fd = connect_once();
    if (fd >= 0) {
        connection_up(fd);
        PLOG(LOG_FLAG_INFO, "connected to broker as %s", getStringIpcModule(g_module_id));
    }
    try {
        g_rx = std::thread(rx_main);
    } catch (...) {
        connection_down();
        close(g_wake[0]);
        close(g_wake[1]);
        g_wake[0] = g_wake[1] = -1;
        return -1;
    }
    g_running.store(true);
    return 0;
}

extern "C" int ModulePeerStop(void)
{
    if (!g_running.load())
        return 0;
    {
        std::lock_guard<std::mutex> hold(g_serve_lock);
        g_stop.store(true);
    }
    wake_receiver();
    join_rx();
    {
        // A server ends after the frame in hand; called from its own sink, it ends on return.
        std::unique_lock<std::mutex> hold(g_serve_lock);
        if (g_server != std::this_thread::get_id())
            g_serve_cv.wait(hold, [] { return !g_serving; });
    }
    connection_down();
    {
        std::lock_guard<std::mutex> hold(g_queue_lock);
        g_queue_closed = true;
    }
    g_queue_cv.notify_all();
    queue_clear();
    close(g_wake[0]);
    close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
    g_running.store(false);
    return 0;
}

extern "C" int ModulePeerServe(void (*sink)(uint8_t *frame, void *context), void *context)
{
    if (!sink)
        return -1;
    {
        std::lock_guard<std::mutex> hold(g_serve_lock);
        if (!g_running.load() || g_stop.load() || g_serving)
            return -1;
        g_serving = true;
        g_server = std::this_thread::get_id();
    }
    g_handover.store(true);
    wake_receiver();
    join_rx();
    // The byte was the hand-over's; a stop raised since is seen in g_stop.
    char drain[16];
    while (read(g_wake[0], drain, sizeof drain) > 0) {
    }
    g_handover.store(false);
    // What the receive thread queued comes first, in order.
    for (;;) {
        uint8_t *frame;
        {
            std::lock_guard<std::mutex> hold(g_queue_lock);
            frame = queue_pop_locked();
        }
        if (!frame)
            break;
        sink(frame, context);
    }
    receive_loop(sink, context);
    {
        std::lock_guard<std::mutex> hold(g_serve_lock);
        g_serving = false;
        g_server = std::thread::id();
    }
    g_serve_cv.notify_all();
    return 0;
}

extern "C" int MsgSend(const void *payload, uint8_t dst, uint32_t len)
{
    if (!payload || len == 0)
        return -1;
    send_lock send(kSendTimeoutMs);
    if (!send.owns()) {
        PLOG(LOG_FLAG_ERROR, "send to %s timed out waiting for the connection", getStringIpcModule(dst));
        return -1;
    }
    return send_frame_locked(dst, payload, len);
}

extern "C" uint8_t *GetMsgFromQueue(int timeout_ms)
{
    std::unique_lock<std::mutex> hold(g_queue_lock);
    auto ready = [] { return !g_queue.empty() || g_queue_closed; };
    if (timeout_ms < 0)
        g_queue_cv.wait(hold, ready);
    else
        g_queue_cv.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
    return queue_pop_locked();
}

extern "C" uint8_t *GetMsgFromQueueNoWait(void)
{
    std::lock_guard<std::mutex> hold(g_queue_lock);
    return queue_pop_locked();
}

extern "C" int ModulePeerQueueFd(void)
{
    std::lock_guard<std::mutex> hold(g_queue_lock);
    if (g_queue_fd < 0) {
        g_queue_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        queue_fd_sync();
    }
    return g_queue_fd;
}

extern "C" int ModulePeerIsConnected(void)
{
    std::lock_guard<std::mutex> state(g_state_lock);
    return g_connected ? 1 : 0;
}

extern "C" int ModulePeerWaitReady(int timeout_ms)
{
    if (!g_running.load())
        return -1;
    std::unique_lock<std::mutex> state(g_state_lock);
    auto ready = [] { return g_connected && g_join_pending == 0; };
    if (timeout_ms < 0) {
        g_state_cv.wait(state, ready);
        return 0;
    }
    return g_state_cv.wait_for(state, std::chrono::milliseconds(timeout_ms), ready) ? 0 : -1;
}

extern "C" unsigned long ModulePeerDroppedFrames(void)
{
    return g_dropped.load();
}
