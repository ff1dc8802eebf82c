// Each slot's outgoing frames: written at once while the socket takes them, queued behind
// the slot's writer thread otherwise.
#include "outbox.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "modules.h"
#include "trace.h"

struct out_frame {
    out_frame *next;
    size_t len;
    size_t off; /* bytes already written; a frame begun is never dropped */
    uint8_t bytes[];
};

namespace {

/* A client that has not taken a whole frame this long after its socket filled up is cut off.
 * The environment may lengthen it, so a test can hold a reader stalled for as long as it
 * needs without racing the cut-off. */
int send_timeout_s = 5;
const int SEND_TIMEOUT_MAX_S = 86400;

/* Frames held for one client beyond what its socket holds; a larger frame is kept alone. A
 * reader that falls this far behind loses its oldest frames instead of slowing its senders;
 * a burst of several megabytes to a reader that keeps reading still arrives whole. */
const size_t OUTBOX_MAX_BYTES = 8 << 20;

/* Milliseconds until deadline on the monotonic clock, rounded up; 0 once it has passed. */
int ms_until(const struct timespec *deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns = (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    return ns > 0 ? static_cast<int>((ns + 999999) / 1000000) : 0;
}

/* Waits until fd takes bytes again; false when the deadline passes first. */
bool wait_writable(int fd, const struct timespec *deadline)
{
    int left;
    while ((left = ms_until(deadline)) > 0) {
        struct pollfd pfd = {fd, POLLOUT, 0};
        int r = poll(&pfd, 1, left);
        if (r > 0)
            return true; /* writable, or an error that the next send reports */
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

/* Writes what the socket takes without waiting. Returns the bytes written, or -1 on an error
 * other than a full socket; a connection that fails part-way through a frame is shut down. */
ssize_t send_now(int fd, const uint8_t *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = send(fd, p + done, n - done, MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            if (done > 0)
                shutdown(fd, SHUT_RDWR);
            return -1;
        }
    }
    return static_cast<ssize_t>(done);
}

/* A frame stopped part-way leaves the client's stream out of step, as does one it never
 * takes: the connection is shut down and the slot's relay thread closes it. */
void cut_off(module_slot *s, int fd)
{
    trace_print(TRACE_WARN, "%s: client does not take frames, connection shut down\n", s->name);
    shutdown(fd, SHUT_RDWR);
}

/* Writes the rest of f, waiting while the client's socket is full. The frame has one deadline
 * however little the client takes at a time. False when the connection failed. */
bool write_frame(module_slot *s, int fd, out_frame *f)
{
    struct timespec deadline;
    bool waited = false;
    for (;;) {
        ssize_t w = send_now(fd, f->bytes + f->off, f->len - f->off);
        if (w < 0) {
            if (f->off > 0)
                cut_off(s, fd);
            return false;
        }
        f->off += static_cast<size_t>(w);
        if (f->off == f->len)
            return true;
        if (!waited) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += send_timeout_s;
            waited = true;
        }
        if (!wait_writable(fd, &deadline)) {
            cut_off(s, fd);
            return false;
        }
    }
}

/* Caller holds the slot lock. */
void discard_all(module_slot *s)
{
    while (out_frame *f = s->out_head) {
        s->out_head = f->next;
        free(f);
    }
    s->out_tail = nullptr;
    s->out_bytes = 0;
}

/* Makes room for need bytes by dropping the oldest frames. Only the head can have been begun
 * (a partly written frame is queued only when nothing waits) and it stays. Caller holds the
 * slot lock. */
void drop_oldest(module_slot *s, size_t need)
{
    out_frame **link = &s->out_head;
    if (*link && (*link)->off > 0)
        link = &(*link)->next;
    while (*link && s->out_bytes + need > OUTBOX_MAX_BYTES) {
        out_frame *f = *link;
        *link = f->next;
        if (s->out_tail == f)
            s->out_tail = link == &s->out_head ? nullptr : s->out_head;
        s->out_bytes -= f->len;
        free(f);
        trace_print(TRACE_WARN, "%s: queue full, oldest frame dropped\n", s->name);
    }
}

}  // namespace

void outbox_init(void)
{
    const char *v = getenv("LARKSPUR_SEND_TIMEOUT_S");
    if (v && *v) {
        char *end;
        long t = strtol(v, &end, 10);
        if (*end == '\0' && t > 0 && t <= SEND_TIMEOUT_MAX_S)
            send_timeout_s = static_cast<int>(t);
    }
}

ssize_t outbox_send(module_slot *s, const broker_msg *m, size_t n)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(m);
    size_t done = 0;
    // Nothing ahead of this frame: the socket may take it at once, with no copy.
    if (!s->out_head && !s->writing) {
        ssize_t w = send_now(s->client_fd, bytes, n);
        if (w < 0)
            return -1;
        done = static_cast<size_t>(w);
        if (done == n)
            return static_cast<ssize_t>(n);
    }
    out_frame *f = static_cast<out_frame *>(malloc(sizeof(out_frame) + n));
    if (!f) {
        trace_print(TRACE_WARN, "%s: no memory to queue a frame of %zu bytes, dropped\n", s->name, n);
        if (done > 0)
            cut_off(s, s->client_fd);
        return -1;
    }
    memcpy(f->bytes, bytes, n);
    f->len = n;
    f->off = done;
    f->next = nullptr;
    if (done == 0)
        drop_oldest(s, n);
    if (s->out_tail)
        s->out_tail->next = f;
    else
        s->out_head = f;
    s->out_tail = f;
    s->out_bytes += n;
    pthread_cond_signal(&s->out_ready);
    return static_cast<ssize_t>(n);
}

void outbox_close(module_slot *s, int fd)
{
    discard_all(s);
    if (!s->writing)
        return;
    // The writer may be waiting on this client; a shut-down socket wakes it at once.
    shutdown(fd, SHUT_RDWR);
    while (s->writing)
        pthread_cond_wait(&s->out_idle, &s->lock);
}

void *outbox_writer(void *arg)
{
    module_slot *s = static_cast<module_slot *>(arg);
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (!s->out_head)
            pthread_cond_wait(&s->out_ready, &s->lock);
        out_frame *f = s->out_head;
        s->out_head = f->next;
        if (!s->out_head)
            s->out_tail = nullptr;
        s->out_bytes -= f->len;
        int fd = s->client_fd; /* frames are queued only while there is a client */
        s->writing = 1;
        pthread_mutex_unlock(&s->lock);

        bool ok = write_frame(s, fd, f);
        free(f);

        pthread_mutex_lock(&s->lock);
        s->writing = 0;
        // Frames behind one the client did not take would reach it out of step.
        if (!ok && s->client_fd == fd)
            discard_all(s);
        pthread_cond_broadcast(&s->out_idle);
    }
    return nullptr;
}
