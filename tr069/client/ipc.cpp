/* Broker thread: received frames, the configuration request queue and its waits.
 *
 * Frames that arrive while the thread waits for a configuration answer are kept in a FIFO of
 * its own and handled in later turns (sending them back to module 11 would lose their
 * sender, which the broker stamps). */
#include "client/ipc.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>

#include <deque>

#include "client/client.h"
#include "client/ipc_notice.h"
#include "phone/parley.h"
#include "client/trace.h"

int ipc_answer_wait_ms = 10000;
int ipc_caller_wait_ms = 60000;

enum request_state { REQ_PENDING = 1, REQ_DONE = 2, REQ_FAILED = 3 };
enum request_kind { REQ_GET = 0, REQ_SEND = 1 };

struct ConfigRequest {
    int kind;
    char node[256];
    config_object *object;
    int state;   /* guarded by queue_mutex */
    bool taken;  /* the broker thread works on it */
    ConfigRequest *next;
};

/* queue_mutex guards the list and every entry's state; done_cond wakes the callers. The
 * broker thread sleeps on the broker queue's descriptor and on wake_fd, which a queued
 * request and the stop write. */
static pthread_mutex_t queue_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t done_cond;
static int wake_fd = -1;
static ConfigRequest *queue_head, *queue_tail;

/* Broker thread only. */
static std::deque<uint8_t *> held_frames;
static const size_t held_limit = 1024;
static pthread_mutex_t broker_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_t ipc_tid;
static bool ipc_started;
static volatile int ipc_run;
/* Guarded by queue_mutex: requests are taken only while the broker thread serves them. */
static bool ipc_serving;

/* Fails every queued request (caller holds queue_mutex). */
static void fail_queued(void)
{
    for (ConfigRequest *r = queue_head; r; r = r->next)
        r->state = REQ_FAILED;
    queue_head = queue_tail = nullptr;
    pthread_cond_broadcast(&done_cond);
}

static void init_conds(void)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] {
        pthread_condattr_t a;
        pthread_condattr_init(&a);
        pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
        pthread_cond_init(&done_cond, &a);
        pthread_condattr_destroy(&a);
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    });
}

static struct timespec deadline_in(int ms)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

static long ms_left(const struct timespec &end)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (end.tv_sec - now.tv_sec) * 1000L + (end.tv_nsec - now.tv_nsec) / 1000000L;
}

static void hold_frame(uint8_t *frame)
{
    if (held_frames.size() >= held_limit) {
        ERROR("Held frames full: dropping the oldest\n");
        free(held_frames.front());
        held_frames.pop_front();
    }
    held_frames.push_back(frame);
}

void ipc_hold_frame(uint8_t *frame)
{
    hold_frame(frame);
}

static uint8_t cmd_of(const uint8_t *frame)
{
    const broker_msg *h = (const broker_msg *)frame;
    return h->len ? frame[sizeof(broker_msg)] : 0xFF;
}

/* Waits for a frame from module 1 whose command is one of a or b; others are held. */
static uint8_t *wait_answer(uint8_t a, uint8_t b)
{
    struct timespec end = deadline_in(ipc_answer_wait_ms);
    long left;
    while ((left = ms_left(end)) > 0) {
        uint8_t *f = GetMsgFromQueue(left < 50 ? (int)left : 50);
        if (!f)
            continue;
        uint8_t c = cmd_of(f);
        if (((const broker_msg *)f)->src == 1 && (c == a || c == b))
            return f;
        hold_frame(f);
    }
    return nullptr;
}

static int carry_out(ConfigRequest *r)
{
    config_object *obj = r->object;
    if (!obj)
        return REQ_FAILED;
    if (r->kind == REQ_GET) {
        obj->begin(obj, 1, eGet);
        obj->add(obj, r->node, nullptr, nullptr);
        int sent = obj->send(obj);
        obj->release(obj);
        if (sent != 0)
            return REQ_FAILED;
        uint8_t *f = wait_answer(eResponse, eResponse);
        if (!f)
            return REQ_FAILED;
        const broker_msg *h = (const broker_msg *)f;
        int ok = obj->load(obj, f + sizeof(broker_msg), h->len) == 0;
        if (ok)
            obj->postLoad(obj);
        free(f);
        return ok ? REQ_DONE : REQ_FAILED;
    }
    if (obj->send(obj) != 0)
        return REQ_FAILED;
    uint8_t *f = wait_answer(eConfigApplied, eConfigNotApplied);
    if (!f)
        return REQ_FAILED;
    int state = cmd_of(f) == eConfigApplied ? REQ_DONE : REQ_FAILED;
    free(f);
    return state;
}

static void wake_broker_thread(void)
{
    if (wake_fd >= 0)
        eventfd_write(wake_fd, 1);
}

/* Sleeps until a frame is queued, a request was put or the stop was asked. A request put
 * after the caller looked is not missed: its wake-up stays counted in wake_fd. */
static void wait_for_work(void)
{
    struct pollfd fds[2] = {{ModulePeerQueueFd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        /* Never spin on a broken descriptor: fall back to a short turn. */
        ERROR("ipc thread: poll: %s\n", strerror(errno));
        struct timespec ts = {0, 20 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    if (fds[1].revents & POLLIN) {
        eventfd_t drained;
        eventfd_read(wake_fd, &drained);
    }
}

static void *ipc_thread(void *)
{
    INFO("Opening ipc thread\n");
    while (ipc_run && !client_restart && !client_stopping) {
        pthread_mutex_lock(&broker_mutex);
        uint8_t *frame = nullptr;
        if (!held_frames.empty()) {
            frame = held_frames.front();
            held_frames.pop_front();
        } else {
            frame = GetMsgFromQueueNoWait();
        }
        if (frame) {
            process_ipc_message(frame);
            free(frame);
        }
        pthread_mutex_lock(&queue_mutex);
        ConfigRequest *r = queue_head;
        if (r) {
            queue_head = r->next;
            if (!queue_head)
                queue_tail = nullptr;
            r->taken = true;
        }
        pthread_mutex_unlock(&queue_mutex);
        if (r) {
            int state = carry_out(r);
            pthread_mutex_lock(&queue_mutex);
            r->state = state;
            pthread_cond_broadcast(&done_cond);
            pthread_mutex_unlock(&queue_mutex);
        }
        pthread_mutex_unlock(&broker_mutex);

        pthread_mutex_lock(&queue_mutex);
        bool idle = !queue_head && held_frames.empty();
        pthread_mutex_unlock(&queue_mutex);
        if (idle)
            wait_for_work();
    }
    /* A restart ends the thread: nobody waits a minute for an answer that cannot come. */
    pthread_mutex_lock(&queue_mutex);
    ipc_serving = false;
    fail_queued();
    pthread_mutex_unlock(&queue_mutex);
    return nullptr;
}

static int put_request(int kind, const char *node, config_object *obj, const char *name, int line)
{
    init_conds();
    ConfigRequest *r = (ConfigRequest *)calloc(1, sizeof *r);
    if (!r)
        return REQ_FAILED;
    r->kind = kind;
    if (node)
        snprintf(r->node, sizeof r->node, "%s", node);
    r->object = obj;
    r->state = REQ_PENDING;
    pthread_mutex_lock(&queue_mutex);
    if (!ipc_serving) {
        pthread_mutex_unlock(&queue_mutex);
        free(r);
        return REQ_FAILED;
    }
    if (queue_tail)
        queue_tail->next = r;
    else
        queue_head = r;
    queue_tail = r;
    wake_broker_thread();
    struct timespec end = deadline_in(ipc_caller_wait_ms);
    while (r->state == REQ_PENDING) {
        if (pthread_cond_timedwait(&done_cond, &queue_mutex, &end) == ETIMEDOUT && r->state == REQ_PENDING) {
            ERROR("[%s][%d] have exceeded the timeout waiting for a response from Sorrel\n", name, line);
            if (!r->taken) {
                /* Still queued: unlink it so the broker thread never touches obj. */
                ConfigRequest **p = &queue_head;
                while (*p && *p != r)
                    p = &(*p)->next;
                if (*p)
                    *p = r->next;
                queue_tail = nullptr;
                for (ConfigRequest *q = queue_head; q; q = q->next)
                    queue_tail = q;
                r->state = REQ_FAILED;
                break;
            }
            /* In progress: the broker thread's own limit ends it soon; obj stays in use. */
            while (r->state == REQ_PENDING)
                pthread_cond_wait(&done_cond, &queue_mutex);
            r->state = REQ_FAILED;
        }
    }
    int state = r->state;
    pthread_mutex_unlock(&queue_mutex);
    free(r);
    return state;
}

config_object *PutConfigGet(const char *node, config_object *obj)
{
    if (!node || !node[0] || !obj)
        return nullptr;
    return put_request(REQ_GET, node, obj, "PutConfigGet", __LINE__) == REQ_DONE ? obj : nullptr;
}

int PutConfigSet(config_object *req)
{
    if (!req)
        return -1;
    return put_request(REQ_SEND, nullptr, req, "_PutConfigSet", __LINE__) == REQ_DONE ? 0 : -1;
}

int ipc_thread_start(void)
{
    init_conds();
    ipc_run = 1;
    pthread_mutex_lock(&queue_mutex);
    ipc_serving = true;
    pthread_mutex_unlock(&queue_mutex);
    if (pthread_create(&ipc_tid, nullptr, ipc_thread, nullptr) != 0) {
        ERROR("ipc thread is not run\n");
        pthread_mutex_lock(&queue_mutex);
        ipc_serving = false;
        pthread_mutex_unlock(&queue_mutex);
        return -1;
    }
    ipc_started = true;
    return 0;
}

void ipc_thread_stop(void)
{
    if (!ipc_started)
        return;
    ipc_run = 0;
    wake_broker_thread();
    pthread_join(ipc_tid, nullptr);
    ipc_started = false;
    INFO("Close ipc thread\n");
    /* Callers still waiting fail at once. */
    pthread_mutex_lock(&queue_mutex);
    ipc_serving = false;
    fail_queued();
    pthread_mutex_unlock(&queue_mutex);
    for (uint8_t *f : held_frames)
        free(f);
    held_frames.clear();
}
