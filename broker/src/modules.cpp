// Module slots, listening sockets, relay threads and routing of the broker.
#include "modules.h"
#include "modules_internal.h"

#include <errno.h>
#include <malloc.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "block_pool.h"
#include "outbox.h"
#include "phone/run_root.h"
#include "trace.h"

namespace {

const char BROKER_NAME[] = "Larkspur";
const int LISTEN_BACKLOG = 4;
const int LISTEN_ATTEMPTS = 13;
const int RETRY_STEPS = 50;          /* 50 x 200 ms between attempts */
const int RETRY_STEP_US = 200000;
const size_t RELAY_STACK = 2097152;
const int SOCK_SNDBUF_BYTES = 65536;
const int SOCK_RCVBUF_BYTES = 131072;
const unsigned INBOX_CAPACITY = 32;
const size_t RELAY_BUF_INITIAL = 16384;
/* Frames above this are read into a buffer of their own, so one large frame does not
 * pin memory for the life of the slot. */
const size_t RELAY_BUF_KEEP_MAX = 262144;
const size_t WRITER_STACK = 131072;

struct module_def {
    const char *name;
    const char *path;
};

const module_def module_table[MODULE_COUNT] = {
    {"Larkspur", nullptr},
    {"CONF module", "/var/run/config.sock"},
    {"Brimble module", "/var/run/brimble.sock"},
    {"Ostler module", "/var/run/ostler.sock"},
    {"Network module", "/var/run/network.sock"},
    {"VOIP module", "/var/run/voip.sock"},
    {"Phone module", "/var/run/phone.sock"},
    {"Media module", "/var/run/media.sock"},
    {"Calder module", "/var/run/calder.sock"},
    {"CLI module", "/var/run/cli.sock"},
    {"Get/Set upgrade status module", "/var/run/tolliver.sock"},
    {"TR069 module", "/var/run/tr069.sock"},
    {"Ferrow module", "/var/run/ferrow.sock"},
    {"Pellam module", "/var/run/pellam.sock"},
    {"Control module", "/var/run/control.sock"},
    {"Verano module", "/var/run/verano.sock"},
};

}  // namespace

module_slot slots[MODULE_COUNT];

bool is_module_id(unsigned id)
{
    return id >= 1 && id < MODULE_COUNT;
}

/* ---- writing to a slot's client ---- */

namespace {

/* Caller holds slots[id].lock. Nothing happens when the slot has no client. */
void module_send(uint8_t id, const broker_msg *m)
{
    module_slot *s = &slots[id];
    if (s->client_fd < 0)
        return;
    trace_print(TRACE_INFO, "TX[%d:%d]\n", id, m->src);
    outbox_send(s, m, BROKER_HEADER_LEN + static_cast<size_t>(m->len));
}

}  // namespace

void module_send_locked(uint8_t id, const broker_msg *m)
{
    pthread_mutex_lock(&slots[id].lock);
    module_send(id, m);
    pthread_mutex_unlock(&slots[id].lock);
}

namespace {

/* An error notice {9, code, argument} from the broker to module dst. */
struct broker_error_frame {
    alignas(4) uint8_t bytes[BROKER_HEADER_LEN + 3];
};

broker_msg *broker_error_new(broker_error_frame *f, uint8_t dst, uint8_t code, uint8_t arg)
{
    broker_msg *m = reinterpret_cast<broker_msg *>(f->bytes);
    memset(f, 0, sizeof *f);
    m->magic[0] = BROKER_MAGIC0;
    m->magic[1] = BROKER_MAGIC1;
    m->src = MODULE_BROKER;
    m->dst = dst;
    m->len = 3;
    m->seq = 0;
    m->payload[0] = eBrokerError;
    m->payload[1] = code;
    m->payload[2] = arg;
    return m;
}

}  // namespace

void send_error(uint8_t dst, uint8_t code, uint8_t arg)
{
    if (!is_module_id(dst))
        return;
    broker_error_frame f;
    module_send_locked(dst, broker_error_new(&f, dst, code, arg));
}

/* ---- routing ---- */

namespace {

void group_send(uint8_t group, broker_msg *m)
{
    uint8_t members[GROUP_MAX_MEMBERS];
    // A delivery works on a copy: joins and leaves during it take effect from the next frame.
    int n = group_members(group, members);
    for (int i = 0; i < n; i++) {
        module_slot *s = &slots[members[i]];
        m->dst = members[i];
        pthread_mutex_lock(&s->lock);
        if (s->client_fd >= 0) {
            trace_print(TRACE_INFO, "GROUP SEND TX[%d:%d]\n", members[i], m->src);
            if (outbox_send(s, m, BROKER_HEADER_LEN + static_cast<size_t>(m->len)) < 0)
                trace_print(TRACE_ERR, "Can't send message to group %d\n", group);
        }
        pthread_mutex_unlock(&s->lock);
    }
}

/* Hands a frame for the broker to the main thread through slot 0's inbox. */
void push_to_inbox(module_slot *from, const broker_msg *m)
{
    size_t n = BROKER_HEADER_LEN + static_cast<size_t>(m->len);
    void *copy = block_alloc(static_cast<long>(n));
    if (!copy) {
        trace_print(TRACE_WARN, "%s: frame for the broker dropped, no pool block for %zu bytes\n",
                    from->name, n);
        return;
    }
    pthread_mutex_lock(&from->lock);
    memcpy(copy, m, n);
    int dropped = mqueue_push(&slots[MODULE_BROKER].inbox, copy);
    pthread_mutex_unlock(&from->lock);
    if (dropped)
        trace_print(TRACE_WARN, "Broker inbox full, oldest frame dropped\n");
}

void route_frame(module_slot *from, broker_msg *m)
{
    // The connection, not the header, tells who sent a frame.
    if (!is_module_id(m->src))
        trace_print(TRACE_WARN, "Unknown source ID: %d\n", m->src);
    else if (m->src != from->id)
        trace_print(TRACE_WARN, "%s: frame claims source %d, taken as %d\n", from->name, m->src,
                    from->id);
    m->src = from->id;

    uint8_t dst = m->dst;
    if (dst == MODULE_BROKER) {
        push_to_inbox(from, m);
    } else if (dst < MODULE_COUNT) {
        module_send_locked(dst, m);
    } else if (!(dst & BROKER_GROUP_BIT)) {
        send_error(from->id, BROKER_ERR_UNKNOWN_DST, dst);
        trace_print(TRACE_WARN, "Unknown destination ID: %d\n", dst);
    } else {
        group_send(dst, m);
    }
}

/* ---- relay thread ---- */

/* The relay thread reads through its slot's buffer: buf_off..buf_fill holds bytes received
 * and not yet handled, possibly several frames or the start of one. */

int check_message_header(const broker_msg *h)
{
    return h->magic[0] == BROKER_MAGIC0 && h->magic[1] == BROKER_MAGIC1;
}

/* One read into p; EINTR or EAGAIN is retried once. End of stream or an error fails. */
ssize_t read_some(int fd, void *p, size_t n)
{
    ssize_t r = read(fd, p, n);
    if (r < 0 && (errno == EINTR || errno == EAGAIN))
        r = read(fd, p, n);
    return r > 0 ? r : -1;
}

/* Reads exactly n bytes. */
int read_full(int fd, void *buf, size_t n)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = read_some(fd, p, n);
        if (r < 0)
            return -1;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return 0;
}

/* Waits until fd has input (a client's bytes, its end, or a connection to accept); 0, or -1
 * when poll failed. A read() blocked on a client's socket would also wake each time the
 * client takes a frame written to it, as that frees space on the same socket: a wake-up for
 * nothing on every frame the module receives. poll wakes for input only. A wait cut short by
 * a signal is repeated once. */
int wait_readable(int fd)
{
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, -1) < 0 && (errno != EINTR || poll(&pfd, 1, -1) < 0))
        return -1;
    return 0;
}

/* Makes at least n bytes (n <= buf_cap) available from buf_off, reading as much as the
 * socket holds so that frames sent back to back cost one read. */
int slot_fill(module_slot *s, size_t n)
{
    if (s->buf_fill - s->buf_off >= n)
        return 0;
    // An empty buffer starts over, so the next read has room for a whole frame instead of
    // taking the first part of it into the tail and the rest in a second wait and read.
    if (s->buf_off == s->buf_fill) {
        s->buf_off = s->buf_fill = 0;
    } else if (s->buf_cap - s->buf_off < n) {
        memmove(s->buf, s->buf + s->buf_off, s->buf_fill - s->buf_off);
        s->buf_fill -= s->buf_off;
        s->buf_off = 0;
    }
    while (s->buf_fill - s->buf_off < n) {
        // A failed wait leaves it to the read, which blocks as needed.
        (void)wait_readable(s->client_fd);
        ssize_t r = read_some(s->client_fd, s->buf + s->buf_fill, s->buf_cap - s->buf_fill);
        if (r < 0)
            return -1;
        s->buf_fill += static_cast<size_t>(r);
    }
    return 0;
}

/* Throws away the next n bytes of the stream, keeping it in step with the frames. */
int slot_skip(module_slot *s, size_t n)
{
    size_t held = s->buf_fill - s->buf_off;
    size_t used = n < held ? n : held;
    s->buf_off += used;
    n -= used;
    uint8_t scrap[4096];
    while (n > 0) {
        size_t piece = n < sizeof scrap ? n : sizeof scrap;
        if (read_full(s->client_fd, scrap, piece) < 0)
            return -1;
        n -= piece;
    }
    return 0;
}

void close_client(module_slot *s)
{
    pthread_mutex_lock(&s->lock);
    int fd = s->client_fd;
    s->client_fd = -1;
    s->connected = 0;
    outbox_close(s, fd);
    close(fd);
    pthread_mutex_unlock(&s->lock);
    s->buf_off = s->buf_fill = 0;
}

void client_gone(module_slot *s)
{
    trace_print(TRACE_INFO, "%s listen: client disconnected\n", s->name);
    close_client(s);
    trace_print(TRACE_INFO, "%s listen: socket was close by core\n", s->name);
    if (s->buf_cap > RELAY_BUF_INITIAL) {
        uint8_t *small = static_cast<uint8_t *>(realloc(s->buf, RELAY_BUF_INITIAL));
        if (small) {
            s->buf = small;
            s->buf_cap = RELAY_BUF_INITIAL;
        }
    }
    malloc_trim(0);
}

/* Waits for the slot's next client and takes it. */
void accept_client(module_slot *s)
{
    if (wait_readable(s->listen_fd) < 0)
        return;
    int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    pthread_mutex_lock(&s->lock);
    s->client_fd = fd;
    s->connected = 1;
    pthread_mutex_unlock(&s->lock);
    s->buf_off = s->buf_fill = 0;
    trace_print(TRACE_INFO, "%s listen: client connected\n", s->name);
}

/* Reads the rest of a frame of n bytes whose header is at buf_off. Returns where the whole
 * frame lies: in the slot's buffer (grown when the frame fits the size that is kept), or in
 * a buffer of its own (*owned set) that the caller frees. NULL with *lost false: no memory,
 * the payload is still unread; with *lost true: the connection failed. */
uint8_t *frame_read(module_slot *s, size_t n, bool *owned, bool *lost)
{
    *owned = false;
    *lost = false;
    if (n > s->buf_cap && n <= RELAY_BUF_KEEP_MAX) {
        uint8_t *grown = static_cast<uint8_t *>(realloc(s->buf, n));
        if (!grown)
            return nullptr;
        s->buf = grown;
        s->buf_cap = n;
    }
    if (n <= s->buf_cap) {
        if (slot_fill(s, n) < 0) {
            *lost = true;
            return nullptr;
        }
        uint8_t *frame = s->buf + s->buf_off;
        s->buf_off += n;
        return frame;
    }
    uint8_t *own = static_cast<uint8_t *>(malloc(n));
    if (!own)
        return nullptr;
    size_t held = s->buf_fill - s->buf_off; /* less than n: the buffer is smaller */
    memcpy(own, s->buf + s->buf_off, held);
    s->buf_off = s->buf_fill = 0;
    if (read_full(s->client_fd, own + held, n - held) < 0) {
        free(own);
        *lost = true;
        return nullptr;
    }
    *owned = true;
    return own;
}

}  // namespace

void module_relay_one(module_slot *s)
{
    if (slot_fill(s, BROKER_HEADER_LEN) < 0) {
        client_gone(s);
        return;
    }
    broker_msg h;
    memcpy(&h, s->buf + s->buf_off, BROKER_HEADER_LEN);
    if (!check_message_header(&h)) {
        // The notice goes back on this connection: the header's bytes cannot be trusted.
        send_error(s->id, BROKER_ERR_BAD_HEADER, 0);
        trace_print(TRACE_WARN, "%s check_message_header: failed\n", s->name);
        close_client(s);
        return;
    }
    if (h.len == 0) {
        s->buf_off += BROKER_HEADER_LEN;
        return;
    }

    size_t n = BROKER_HEADER_LEN + static_cast<size_t>(h.len);
    bool owned, lost;
    uint8_t *frame = frame_read(s, n, &owned, &lost);
    if (!frame && !lost) {
        trace_print(TRACE_INFO, "Allocation payload error!\n");
        if (slot_skip(s, n) < 0)
            client_gone(s);
        return;
    }
    if (!frame) {
        trace_print(TRACE_INFO, "Read payload error, cause: %s listen: client disconnected\n",
                    s->name);
        close_client(s);
        return;
    }
    if (s->connected)
        route_frame(s, reinterpret_cast<broker_msg *>(frame));
    if (owned)
        free(frame);
}

namespace {

void *ModulePeerRX(void *arg)
{
    module_slot *s = static_cast<module_slot *>(arg);
    char thread_name[16];
    snprintf(thread_name, sizeof thread_name, "%s", s->name);
    pthread_setname_np(pthread_self(), thread_name);

    s->buf = static_cast<uint8_t *>(malloc(RELAY_BUF_INITIAL));
    if (!s->buf) {
        trace_print(TRACE_ERR, "%s: no frame buffer, slot not served\n", s->name);
        return nullptr;
    }
    s->buf_cap = RELAY_BUF_INITIAL;
    for (;;) {
        if (s->client_fd < 0)
            accept_client(s);
        else
            module_relay_one(s);
    }
    return nullptr;
}

/* ---- listening sockets ---- */

int module_listen_open(module_slot *s)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        trace_print(TRACE_ERR, "%s peer start: socket error, cause: %s\n", s->name, strerror(errno));
        return -1;
    }
    int sndbuf = SOCK_SNDBUF_BYTES, rcvbuf = SOCK_RCVBUF_BYTES;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);

    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (run_root_path(addr.sun_path, sizeof addr.sun_path, s->path) < 0) {
        trace_print(TRACE_ERR, "%s peer start: socket bind error, cause: %s\n", s->name,
                    strerror(ENAMETOOLONG));
        close(fd);
        return -1;
    }
    unlink(addr.sun_path); /* left by an earlier run */
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
        trace_print(TRACE_ERR, "%s peer start: socket bind error, cause: %s\n", s->name, strerror(errno));
        close(fd);
        return -1;
    }
    chmod(addr.sun_path, 0700);
    if (listen(fd, LISTEN_BACKLOG) < 0) {
        trace_print(TRACE_ERR, "%s peer start: socket listen error, cause: %s\n", s->name,
                    strerror(errno));
        close(fd);
        return -1;
    }
    s->listen_fd = fd;
    s->client_fd = -1;
    s->connected = 0;
    trace_print(TRACE_INFO, "%s peer start: socket listen ok\n", s->name);
    return 0;
}

void retry_pause(void)
{
    static const char spinner[] = "/-\\|";
    static unsigned turn;
    for (int i = 0; i < RETRY_STEPS; i++) {
        trace_print(TRACE_INFO, "%c\b", spinner[turn++ % 4]);
        fflush(stdout);
        usleep(RETRY_STEP_US);
    }
}

}  // namespace

const uint8_t module_start_order[15] = {5, 8, 1, 4, 2, 9, 11, 3, 6, 10, 7, 12, 13, 14, 15};

const char *module_name(unsigned id)
{
    return id < MODULE_COUNT ? module_table[id].name : "invalid";
}

int modules_init(void)
{
    outbox_init();
    memset(slots, 0, sizeof slots);
    for (unsigned id = 0; id < MODULE_COUNT; id++) {
        module_slot *s = &slots[id];
        s->id = static_cast<uint8_t>(id);
        s->name = module_table[id].name;
        s->path = module_table[id].path;
        s->listen_fd = -1;
        s->client_fd = -1;
        pthread_mutex_init(&s->lock, nullptr);
        pthread_cond_init(&s->out_ready, nullptr);
        pthread_cond_init(&s->out_idle, nullptr);
        if (mqueue_init(&s->inbox, INBOX_CAPACITY) < 0)
            return -1;
    }
    return 0;
}

int module_start(uint8_t id)
{
    if (!is_module_id(id))
        return -1;
    module_slot *s = &slots[id];
    trace_print(TRACE_DBG, "%s: try create %s socket\n", BROKER_NAME, s->name);
    fflush(stdout);

    int attempt = 1;
    while (module_listen_open(s) < 0) {
        if (attempt++ == LISTEN_ATTEMPTS) {
            trace_print(TRACE_ERR, "creation socket failed\n");
            return -1;
        }
        retry_pause();
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WRITER_STACK);
    int rc = pthread_create(&s->writer, &attr, outbox_writer, s);
    if (rc == 0) {
        char writer_name[16];
        snprintf(writer_name, sizeof writer_name, "%.12s tx", s->name);
        pthread_setname_np(s->writer, writer_name);
        pthread_attr_setstacksize(&attr, RELAY_STACK);
        rc = pthread_create(&s->thread, &attr, ModulePeerRX, s);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        trace_print(TRACE_ERR, "%s: relay thread not started, cause: %s\n", s->name, strerror(rc));
        return -1;
    }
    return 0;
}
