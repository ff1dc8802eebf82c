/* Events, Inform parameters, the request queue, the session lock and value changes. */
#include <stdlib.h>
#include <string.h>

#include "cwmp/cwmp.h"
#include "model/pattern.h"
#include "client/trace.h"

// Collects what the next session has to report or send, and starts a session when a value change
// calls for one. Single events are bits in a mask, multiple events a list with command keys; both
// gather in pending fields until open_session moves them to the session fields. Requests of our
// own wait in a queue that the session's exchange empties. Value changes come in through
// cwmp_value_changed, which works under the session lock and either runs a session at once or
// marks it for cwmp_run_deferred.
static const struct {
    int code;
    const char *name;
} event_table[] = {
    {EV_BOOTSTRAP, "0 BOOTSTRAP"},
    {EV_BOOT, "1 BOOT"},
    {EV_PERIODIC, "2 PERIODIC"},
    {EV_SCHEDULED, "3 SCHEDULED"},
    {EV_VALUE_CHANGE, "4 VALUE CHANGE"},
    {EV_KICKED, "5 KICKED"},
    {EV_CONNECTION_REQUEST, "6 CONNECTION REQUEST"},
    {EV_TRANSFER_COMPLETE, "7 TRANSFER COMPLETE"},
    {EV_DIAGNOSTICS_COMPLETE, "8 DIAGNOSTICS COMPLETE"},
    {EV_REQUEST_DOWNLOAD, "REQUEST_DOWNLOAD"},
    {EV_M_REBOOT, "M Reboot"},
    {EV_M_SCHEDULE_INFORM, "M ScheduleInform"},
    {EV_M_DOWNLOAD, "M Download"},
    {EV_M_UPLOAD, "M Upload"},
};

// Returns null for an unknown code; cwmp_add_event relies on that to reject one.
const char *cwmp_event_name(int code)
{
    for (const auto &e : event_table)
        if (e.code == code)
            return e.name;
    return nullptr;
}

int cwmp_add_event(CwmpContext *ctx, int code, const char *command_key)
{
    // Codes up to here are single bits, so adding the same event twice reports it once. Higher
    // codes get a list entry per call.
    if (code <= EV_REQUEST_DOWNLOAD) {
        DEBUG("ADD single event of type %d\n", code);
        ctx->pending_events |= (uint32_t)code;
        return 0;
    }
    if (!cwmp_event_name(code)) {
        ERROR("Nothing to add event %d\n", code);
        return 0;
    }
    DEBUG("ADD multiple event of type %d\n", code);
    // The newest goes to the front, which is why build_event_list walks from the back. The flag
    // keeps a missing key apart from an empty one.
    ctx->pending_multi_events.push_front({code, command_key ? command_key : "", command_key != nullptr});
    return 0;
}

// Affects the session's events only. What is cleared here is not put back into pending when the
// session closes.
int cwmp_clear_events(CwmpContext *ctx, uint32_t set)
{
    DEBUG("Clearing events set %x\n", set);
    ctx->session_events &= ~set;
    auto &l = ctx->session_multi_events;
    for (auto it = l.begin(); it != l.end();)
        it = ((uint32_t)it->code & set) ? l.erase(it) : it + 1;
    return 0;
}

void cwmp_clear_pending_events(CwmpContext *ctx, uint32_t set)
{
    ctx->pending_events &= ~set;
    auto &l = ctx->pending_multi_events;
    for (auto it = l.begin(); it != l.end();)
        it = ((uint32_t)it->code & set) ? l.erase(it) : it + 1;
}

int cwmp_add_inform_parameter(CwmpContext *ctx, const char *path)
{
    DEBUG("Add '%s' to parameter list\n", path);
    ctx->pending_parameters.push_front(path);
    return 0;
}

// The queue takes over body, which must come from malloc: it is released with free() once answered
// or when the queue is cleared.
int cwmp_queue_request(CwmpContext *ctx, uint32_t type, void *body)
{
    DEBUG("Request Queue: Adding new request of type '%d'\n", (int)type);
    ctx->request_queue.push_back({type, body});
    return 0;
}

// Returns 1 and leaves the outputs untouched when the queue is empty; otherwise body belongs to
// the caller.
int cwmp_pop_request(CwmpContext *ctx, uint32_t *type, void **body)
{
    if (ctx->request_queue.empty())
        return 1;
    *type = ctx->request_queue.front().type;
    *body = ctx->request_queue.front().body;
    ctx->request_queue.pop_front();
    return 0;
}

int cwmp_has_requests(CwmpContext *ctx)
{
    return !ctx->request_queue.empty();
}

void cwmp_clear_requests(CwmpContext *ctx)
{
    for (auto &r : ctx->request_queue)
        free(r.body);
    ctx->request_queue.clear();
}

int cwmp_session_lock(CwmpContext *ctx)
{
    int r = pthread_mutex_lock(&ctx->session_lock);
    if (r)
        ERROR("Unable to get session_lock\n");
    return r;
}

int cwmp_session_trylock(CwmpContext *ctx)
{
    return pthread_mutex_trylock(&ctx->session_lock);
}

int cwmp_session_unlock(CwmpContext *ctx)
{
    int r = pthread_mutex_unlock(&ctx->session_lock);
    if (r)
        ERROR("Unable to unlock session. Posibility of dead lock\n");
    return r;
}

/* Set while a thread holds the configuration mutex: an active value change then only records
 * that a session is due (running it would wait on answers the broker thread cannot give). */
static __thread int defer_sessions;
// Process-wide, unlike the per-thread switch above, so another thread can run the session. Several
// changes leave one mark and lead to one session.
static volatile int deferred_session;

void cwmp_defer_sessions(int on)
{
    defer_sessions = on;
}

void cwmp_run_deferred(CwmpContext *ctx)
{
    if (!deferred_session || !ctx)
        return;
    if (cwmp_session_lock(ctx) != 0)
        return;
    // Cleared before the session rather than after it, so that a mark set meanwhile is not wiped.
    deferred_session = 0;
    if (cwmp_run_session(ctx) != 0)
        ERROR("There were some problems with notify message\n");
    cwmp_session_unlock(ctx);
}

// Only the mark goes; the events and parameters stay pending for the next session.
void cwmp_drop_deferred(void)
{
    deferred_session = 0;
}

int cwmp_value_changed(CwmpContext *ctx, const char *path)
{
    PatternNode *n = pattern_node_of(ctx, path);
    if (!n) {
        ERROR("There were some problems with notify message\n");
        return -1;
    }
    // With 1 the change waits for the next session, with 2 it also calls for one now; other values
    // are ignored.
    int attr = (uint8_t)n->notification;
    if (attr != 1 && attr != 2)
        return 0;
    if (cwmp_session_lock(ctx) != 0)
        return -1;
    // The event and its path are added under one lock, so a session started under that lock cannot
    // pick up one without the other.
    int r = cwmp_add_event(ctx, EV_VALUE_CHANGE, nullptr) | cwmp_add_inform_parameter(ctx, path);
    if (r == 0 && attr == 2) {
        if (defer_sessions)
            deferred_session = 1;
        else
            r = cwmp_run_session(ctx);
    }
    cwmp_session_unlock(ctx);
    if (r != 0)
        ERROR("There were some problems with notify message\n");
    return r;
}
