/* Inter-task messaging: task binding, sending, receiving and dispatch. */
#include "core/pbx_itc.h"

#include <errno.h>
#include <atomic>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include "core/app.h"
#include "phone/run_root.h"
#include "core/sip_seams.h"

// Carries records between the tasks of this process over Unix datagram sockets with abstract
// names. A task is bound by itc_task_init first; itc_send_message then derives the receiver's
// address from its name, and itc_receive_message takes one datagram, checks who sent it and calls
// the handler registered for its type. Records may hold heap pointers that pass to the receiver,
// so a record of this process that finds no handler has them freed. A datagram of one byte is a
// bare wake-up, sent by itc_ports_signal. Senders wait for a full receiver until stop_flag is set.
#define LOG_SRC "pbx_itc"
#include "core/voip_log.h"

// The position in this table becomes task->number, so reordering it renumbers the tasks.
static const char *const itc_task_names[] = {"pbx", "h323", "sip", "net", "radius",
                                             "group", "stun", "reconfig", "tone", "ras"};
static const int ITC_SEND_ATTEMPTS = 100;

// Indexed by message type, so the order must match enum itc_msg_type. The table ends at 40:
// msg_ras_event (41) can have a handler but is logged as "not_a_message".
static const char *const itc_names[] = {
    "msg_call", "msg_free", "msg_queued", "msg_busy", "msg_answer", "msg_early_media",
    "msg_set_rtp_port", "msg_set_crypto", "msg_digit", "msg_info", "msg_flash", "msg_hold",
    "msg_mode", "msg_clear", "msg_redirect", "msg_pickup", "msg_pickuped", "msg_pin",
    "mg_nouser", "msg_fxs_state", "msg_group_call", "msg_send180", "msg_restart_all_regs",
    "msg_waiting", "msg_statistic", "msg_sscc_number", "msg_reinit_endpoints",
    "msg_reinit_groups", "msg_reinit_nuas", "msg_restart", "msg_restartBLF", "msg_dvo_sip",
    "msg_tone", "msg_init_call", "not_a_message", "msg_update_moni", "msg_sip_message",
    "msg_update_call_id", "msg_hide_call", "msg_autoanswer", "msg_talking"};

const char *itc_msg_name(int type)
{
    if (type < 0 || type >= (int)(sizeof itc_names / sizeof itc_names[0]))
        return "not_a_message";
    return itc_names[type];
}

/* The whole zero-padded path is the name: abstract byte, run root, "/itc/", task name. */
static int itc_build_addr(struct sockaddr_un *addr, const char *task)
{
    // The zero left in the first byte of sun_path marks an abstract name. Callers pass the full
    // structure size, so the trailing zeros belong to the name and must be the same on both sides.
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    char name[sizeof addr->sun_path];
    char rel[32];
    snprintf(rel, sizeof rel, "/itc/%s", task);
    // The limit is one less than the buffer, which keeps room for the leading zero byte.
    if (run_root_abstract_name(name, sizeof name - 1, rel) < 0)
        return -1;
    memcpy(addr->sun_path + 1, name, strlen(name));
    return 0;
}

// sock and number are stored on success alone, so a failed call leaves the task as unbound as it
// was. An abstract name disappears with its socket; there is no file to remove before binding
// again.
int itc_task_init(struct itc_task *task)
{
    int number = -1;
    for (size_t i = 0; i < sizeof itc_task_names / sizeof itc_task_names[0]; i++)
        if (strcmp(task->name, itc_task_names[i]) == 0)
            number = (int)i;
    if (number < 0) {
        LOG_E("itc error: task %s not found!\n", task->name);
        return -1;
    }
    if (itc_build_addr(&task->addr, task->name) < 0) {
        LOG_E("application error \"%s\" at %s\n", strerror(ENAMETOOLONG), "itc_task_init");
        return -1;
    }
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Credentials before bind: no datagram may arrive without its sender's pid.
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
        setsockopt(s, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) < 0 ||
        bind(s, (struct sockaddr *)&task->addr, sizeof task->addr) < 0) {
        LOG_E("application error \"%s\" at %s\n", strerror(errno), "itc_task_init");
        if (s >= 0)
            close(s);
        return -1;
    }
    task->sock = s;
    task->number = (uint8_t)number;
    return 0;
}

void itc_task_close(struct itc_task *task)
{
    if (task->sock >= 0)
        close(task->sock);
    // -1 makes later sends from this task fail early instead of using a descriptor number that may
    // since belong to something else.
    task->sock = -1;
}

static void itc_pause_10ms(const struct itc_task *task)
{
    struct timeval tv = {0, 10000};
    // select serves as a plain timer here. Linux writes the remaining time back to tv, so a repeat
    // after EINTR waits for the rest, not for another full 10 ms.
    while (select(0, NULL, NULL, NULL, &tv) < 0) {
        LOG_E("%s(): select %s", "itc_send_message", strerror(errno));
        if (errno != EINTR)
            return;
        LOG_E("%s(): select %s, task %s, sock %d", "itc_send_message", strerror(errno), task->name,
              task->sock);
    }
}

// Atomic, as it may be replaced while another thread is sending.
static std::atomic<itc_pause_fn> send_pause{itc_pause_10ms};

void itc_set_send_pause(itc_pause_fn pause)
{
    send_pause.store(pause ? pause : itc_pause_10ms);
}

// Returns the bytes sent or -1, and can block the caller for long. One round is 100 tries with 10
// ms pauses, about 1 s. A failed send frees nothing, so heap pointers inside msg remain the
// caller's.
int itc_send_message(struct itc_task *task, const char *dst, const void *msg, size_t len)
{
    if (!task || !dst || !msg || len == 0 || len > ITC_MSG_MAX) {
        LOG_E("%s(): bad message (%zu bytes) to %s\n", "itc_send_message", len, dst ? dst : "?");
        return -1;
    }
    if (task->sock < 0) {
        LOG_E("%s(): task %s is not bound\n", "itc_send_message", task->name);
        return -1;
    }
    struct sockaddr_un to;
    if (itc_build_addr(&to, dst) < 0)
        return -1;
    int32_t type;
    memcpy(&type, msg, sizeof type);
    if (type != msg_statistic)
        LOG_D("%s -[%s]-> %s\n", task->name, itc_msg_name(type), dst);
    for (;;) {
        int err = 0;
        // Other errors are retried as well, such as a receiver that is not bound yet; the last
        // errno decides what follows the round.
        for (int attempt = 0; attempt < ITC_SEND_ATTEMPTS; attempt++) {
            ssize_t n = sendto(task->sock, msg, len, MSG_DONTWAIT, (struct sockaddr *)&to, sizeof to);
            if (n >= 0)
                return (int)n;
            err = errno;
            send_pause.load()(task);
        }
        // A full receiver is waited for; shutdown must still get through.
        if ((err == EAGAIN || err == EWOULDBLOCK) && !stop_flag.load()) {
            LOG_W("message \"%s\" has some issues with sending. sendto aksed for EAGAIN\n",
                  itc_msg_name(type));
            // Starts another full round. Once stop_flag is set this branch is not taken, so a full
            // receiver costs a shutdown about one second per message.
            continue;
        }
        LOG_W("application error \"%s\" at %s:%d task %s, sock %d\n", strerror(err),
              "itc_send_message", 145, task->name, task->sock);
        return -1;
    }
}

/* Releases a heap copy that a dropped message carries. */
static void itc_drop_payload(uint8_t *buf, ssize_t n)
{
    int32_t type;
    memcpy(&type, buf, sizeof type);
    // The size test makes sure the pointer field really arrived; a short datagram whose first
    // bytes look like this type frees nothing.
    if (type == msg_set_crypto && n >= (ssize_t)sizeof(itc_set_crypto_msg)) {
        itc_set_crypto_msg *m = (itc_set_crypto_msg *)buf;
        free(m->crypto);
    } else if (type == msg_sip_message && n >= (ssize_t)sizeof(itc_sip_message_msg)) {
        itc_sip_message_msg *m = (itc_sip_message_msg *)buf;
        free(m->text);
    }
}

/* Pid of the datagram's sender, or -1 when it came without credentials. Closes any
 * descriptors passed along. */
static pid_t itc_sender_pid(struct msghdr *mh)
{
    pid_t pid = -1;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(mh); c; c = CMSG_NXTHDR(mh, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(struct ucred))) {
            struct ucred cred;
            memcpy(&cred, CMSG_DATA(c), sizeof cred);
            pid = cred.pid;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // cmsg_len includes the header: on a 64-bit system one descriptor gives (20 - 16) / 4
            // = 1.
            size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; i++) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
                // The kernel has already opened these descriptors in this process, so ignoring
                // them would leak them.
                close(fd);
            }
        }
    }
    return pid;
}

// Handles one datagram per call. Returns -1 on a receive error, 0 for an empty datagram, 1 for a
// wake-up, otherwise the size. Dropped records return their size too, so the result does not tell
// whether a handler ran.
int itc_receive_message(struct itc_task *task)
{
    uint8_t buf[ITC_MSG_MAX];
    // Fields beyond the end of a short record read as zero.
    memset(buf, 0, sizeof buf);
    union {
        struct cmsghdr align;
        char space[CMSG_SPACE(sizeof(struct ucred))];
    } control;
    struct iovec iov = {buf, sizeof buf};
    struct msghdr mh;
    memset(&mh, 0, sizeof mh);
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control.space;
    mh.msg_controllen = sizeof control.space;
    // Does not wait: with nothing queued it fails with EAGAIN, which is logged as an error, so
    // call it once the socket is readable.
    ssize_t n = recvmsg(task->sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        LOG_E("ITC MSG receive: %s at task %s\n", strerror(errno), task->name);
        return -1;
    }
    // The addresses are reachable by any local process, and some records carry pointers the
    // receiver frees: only this process's own records are read.
    pid_t sender = itc_sender_pid(&mh);
    // A missing credential gives -1, which matches no process. Pointers in a foreign record are
    // not freed, as they mean nothing in this address space.
    if (sender != getpid()) {
        task->foreign_dropped++;
        LOG_W("ITC MSG receive: datagram (%zd bytes) of pid %d from another process dropped at task %s, "
              "%u dropped\n", n, (int)sender, task->name, task->foreign_dropped);
        return (int)n;
    }
    if (n == 0) {
        LOG_E("ITC MSG receive: no message\n");
        return 0;
    }
    if (n == 1)
        return 1; // wake-up
    // Stays -1 for a datagram of 2 or 3 bytes, which then finds no handler.
    int32_t type = -1;
    if (n >= 4)
        memcpy(&type, buf, sizeof type);
    if (type != msg_statistic)
        LOG_D("ITC: [%s] -> %s\n", itc_msg_name(type), task->name);
    // Records that reach the SIP task while it is not ready are discarded, payload included,
    // before any handler sees them.
    if (strcmp(task->name, "sip") == 0 && !sip_is_ready()) {
        LOG_W("sip processing completed, ignore itc msg [%s]", itc_msg_name(type));
        itc_drop_payload(buf, n);
        return (int)n;
    }
    itc_handler h = (type >= 0 && type < ITC_TYPE_COUNT) ? task->handlers[type] : NULL;
    if (!h) {
        LOG_W("ITC receive [%s] at task %s - no callback\n", itc_msg_name(type), task->name);
        itc_drop_payload(buf, n);
        return (int)n;
    }
    // From here the handler answers for heap pointers in the record. buf itself lives on this
    // stack, so the handler must copy what it keeps.
    h(buf);
    return (int)n;
}

// Sends to the task's own address, from its own socket, so the datagram passes the pid check on
// receipt. Does nothing while the task is unbound.
void itc_ports_signal(struct itc_task *ports)
{
    if (!ports || ports->sock < 0)
        return;
    const char wake = '1';
    // A full socket is retried for about 1 s (100 times 10 ms), and a signal handler that calls
    // this is held up as long.
    for (int attempt = 0; attempt < ITC_SEND_ATTEMPTS; attempt++) {
        if (sendto(ports->sock, &wake, 1, MSG_DONTWAIT, (struct sockaddr *)&ports->addr,
                   sizeof ports->addr) == 1)
            return;
        // Called from signal handlers: nanosleep is async-signal-safe, waitTimer may not be.
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    // Uses the unsynchronised log because this may run inside a signal handler.
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, LOG_SRC, __LINE__, "%s() \"%s\", task %s, sock %d",
                   "itc_ports_signal", "send failed", ports->name, ports->sock);
}
