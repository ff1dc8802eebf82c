/* A CWMP session: opening with Inform (with retries), the exchange, closing. */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "cwmp_H.h"
#include "model/datamodel.h"
#include "model/pattern.h"
#include "client/trace.h"

// Runs one whole conversation with the ACS, from Inform to close, and decides when to try again.
// cwmp_run_session calls open_session, which moves the pending events and parameters into the
// session fields and sends Inform. After a failure close_session puts the events back, and the
// next try follows a random wait taken from the retry window. Once Inform is answered, exchange
// passes messages in both directions until neither side has more, and close_session ends the
// session. Nothing here takes the context's session lock; the callers in events.cpp hold it.
int pattern_inform_values(CwmpContext *ctx, ParameterValueList *out);

/* In the runtime's library; its header declares it only for builds WITH_COOKIES. */
extern "C" void soap_free_cookies(struct soap *soap);

/* Process-wide retry window, shared by all sessions. */
static pthread_mutex_t window_mutex = PTHREAD_MUTEX_INITIALIZER;
// Seconds. Both bounds are scaled together, so min stays below max and the divisor max - min + 1
// in cwmp_run_session cannot become zero.
static int window_min = 5, window_max = 10;

void cwmp_retry_window(int *min, int *max)
{
    pthread_mutex_lock(&window_mutex);
    *min = window_min;
    *max = window_max;
    pthread_mutex_unlock(&window_mutex);
}

static void window_reset(void)
{
    pthread_mutex_lock(&window_mutex);
    window_min = 5;
    window_max = 10;
    pthread_mutex_unlock(&window_mutex);
}

// While one session keeps failing, the window goes from 5..10 to 10..20, 20..40 and so on, so the
// ninth failure is followed by a wait of 1280 to 2560 seconds. Failures of another context widen
// it too.
static void window_double(void)
{
    pthread_mutex_lock(&window_mutex);
    window_min *= 2;
    window_max *= 2;
    pthread_mutex_unlock(&window_mutex);
}

/* The Inform's Event array: multiple events oldest first, then single events from the
 * highest code down. */
static int build_event_list(CwmpContext *ctx, EventList *out)
{
    // The counting and the filling loop walk this table with the same test, so the array is filled
    // exactly: with BOOT and VALUE CHANGE set and one M Reboot listed, n is 3 and the order is M
    // Reboot, VALUE CHANGE, BOOT.
    static const int singles[] = {EV_REQUEST_DOWNLOAD, EV_DIAGNOSTICS_COMPLETE, EV_TRANSFER_COMPLETE,
                                  EV_CONNECTION_REQUEST, EV_KICKED, EV_VALUE_CHANGE, EV_SCHEDULED, EV_PERIODIC,
                                  EV_BOOT, EV_BOOTSTRAP};
    int n = (int)ctx->session_multi_events.size();
    for (int code : singles)
        if (ctx->session_events & (uint32_t)code) {
            DEBUG("%s is on\n", cwmp_event_name(code));
            n++;
        }
    DEBUG("End of counting events: %d\n", n);
    out->__size = 0;
    out->__ptrEventStruct = nullptr;
    // With no events one element is still requested, so a null result can only mean that memory
    // ran out.
    cwmp__EventStruct *ev = (cwmp__EventStruct *)cwmp_temp_alloc(ctx, sizeof *ev * (size_t)(n ? n : 1));
    if (!ev) {
        ERROR("Out of memory");
        return -1;
    }
    int i = 0;
    for (auto it = ctx->session_multi_events.rbegin(); it != ctx->session_multi_events.rend(); ++it) {
        ev[i].EventCode = (char *)cwmp_event_name(it->code);
        // An event added without a command key carries its own name as CommandKey; one added with
        // an empty key stays empty.
        ev[i].CommandKey = cwmp_temp_strdup(ctx, it->has_key ? it->command_key.c_str() : cwmp_event_name(it->code));
        i++;
    }
    for (int code : singles)
        if (ctx->session_events & (uint32_t)code) {
            ev[i].EventCode = (char *)cwmp_event_name(code);
            ev[i].CommandKey = (char *)"";
            i++;
        }
    out->__ptrEventStruct = ev;
    out->__size = i;
    return 0;
}

// Runs after a failed try as well as after a full session. Events still in the session fields
// return to pending, so they are reported again until cwmp_clear_events removes them.
static void close_session(CwmpContext *ctx)
{
    INFO("Invoking after session handlers\n");
    for (const auto &h : ctx->after_session_handlers)
        h.fn(ctx, h.user);
    /* Handlers scheduled by this session's requests run once, after those. */
    auto scheduled = std::move(ctx->scheduled);
    // A moved-from container has unspecified content, hence the clear. A handler may schedule
    // another one while the local list is walked; that one waits for the next close.
    ctx->scheduled.clear();
    for (const auto &h : scheduled)
        h.first(ctx, h.second);
    ctx->pending_events |= ctx->session_events;
    ctx->session_events = 0;
    ctx->pending_multi_events.insert(ctx->pending_multi_events.begin(), ctx->session_multi_events.begin(),
                                     ctx->session_multi_events.end());
    ctx->session_multi_events.clear();
    ctx->session_parameters.clear();
    ctx->request_id.clear();
    ctx->has_request_id = false;
    ctx->use_basic_auth = 0;
    ctx->fault = {};
    cwmp_temp_free_all(ctx);
    soap_closesock(ctx->soap);
    /* The ACS's cookies track one session: the next one starts without them. */
    soap_free_cookies(ctx->soap);
    ctx->in_session = 0;
    // A redirect holds for one session only: the URL saved by open_session comes back here, before
    // the next try.
    if (ctx->saved_url[0]) {
        INFO("Revert URL after session (%s)\n", cwmp_url_for_log(ctx->saved_url).c_str());
        snprintf(ctx->acs_url, sizeof ctx->acs_url, "%s", ctx->saved_url);
    }
}

// Returns 0 once Inform is answered, 1 when the ACS sent an empty message instead, otherwise -1 or
// cwmp_send's error. The caller closes the session after any result but 0.
static int open_session(CwmpContext *ctx)
{
    INFO("Invoking befor session handlers\n");
    // These run before the pending events are taken over, so what a handler adds still goes into
    // this Inform.
    for (const auto &h : ctx->before_session_handlers)
        h.fn(ctx, h.user);
    INFO("Done\n");
    ctx->in_session = 0;
    ctx->session_events = 0;
    ctx->session_multi_events.clear();
    ctx->session_parameters.clear();
    ctx->fault = {};
    ctx->request_id.clear();
    ctx->has_request_id = false;
    ctx->saved_url[0] = 0;
    if (ctx->acs_url[0]) {
        snprintf(ctx->saved_url, sizeof ctx->saved_url, "%s", ctx->acs_url);
        INFO("Save URL before session (%s)\n", cwmp_url_for_log(ctx->saved_url).c_str());
    }
    if (!ctx->parameter_key_path[0]) {
        if (pattern_find(ctx, "InternetGatewayDevice.ManagementServer.ParameterKey")) {
            cwmp_set_parameter_key_path(ctx, "InternetGatewayDevice.ManagementServer.ParameterKey");
            INFO("ParameterKey fallows TR-098 (%s)\n", ctx->parameter_key_path);
        } else if (pattern_find(ctx, "Device.ManagementServer.ParameterKey")) {
            cwmp_set_parameter_key_path(ctx, "Device.ManagementServer.ParameterKey");
            INFO("ParameterKey fallows TR-106 (%s)\n", ctx->parameter_key_path);
        } else {
            ERROR("You should set parameter key before starting session\n");
        }
    }
    // Moved rather than copied: an event added from here on lands in the emptied pending fields
    // and waits for a later session.
    ctx->session_events = ctx->pending_events;
    ctx->pending_events = 0;
    ctx->session_multi_events = std::move(ctx->pending_multi_events);
    ctx->pending_multi_events.clear();
    ctx->session_parameters = std::move(ctx->pending_parameters);
    ctx->pending_parameters.clear();
    ctx->in_session = 1;

    // A temporary, released inside cwmp_send; it must not be used after that call.
    cwmp__Inform *inform = (cwmp__Inform *)cwmp_temp_alloc(ctx, sizeof *inform);
    if (!inform)
        return -1;
    inform->DeviceId.Manufacturer = cwmp_temp_strdup(ctx, ctx->manufacturer.c_str());
    inform->DeviceId.OUI = cwmp_temp_strdup(ctx, ctx->oui.c_str());
    inform->DeviceId.ProductClass = cwmp_temp_strdup(ctx, ctx->product_class.c_str());
    inform->DeviceId.SerialNumber = cwmp_temp_strdup(ctx, ctx->serial_number.c_str());
    build_event_list(ctx, &inform->Event);
    inform->MaxEnvelopes = 1;
    inform->CurrentTime = time(nullptr);
    inform->RetryCount = ctx->retry_count;
    /* A parameter that cannot be read goes out empty and leaves no fault behind. */
    pattern_inform_values(ctx, &inform->ParameterList);
    ctx->fault = {};
    int r = cwmp_send(ctx, MSG_INFORM, 1, inform);
    if (r != 0) {
        ERROR("Problem while sending/receiving Inform message: %s\n", ctx->failure.c_str());
        return r;
    }
    // cwmp_send clears both pending pairs on entry, so whatever is set here came with this answer.
    if (ctx->pending_response_type == MSG_INFORM) {
        cwmp_handle_response(ctx, MSG_INFORM);
        return 0;
    }
    if (ctx->pending_request_type == MSG_EMPTY) {
        INFO("ACS don't want session now\n");
        return 1;
    }
    if (ctx->pending_response_type != MSG_NONE || ctx->pending_request_type != MSG_NONE) {
        ERROR("Unrecognize response for Inform request: %d\n",
              (int)(ctx->pending_response_type != MSG_NONE ? ctx->pending_response_type : ctx->pending_request_type));
        return -1;
    }
    ERROR("Response not found\n");
    return -1;
}

// Handles one message per turn, by priority: a pending fault, a request from the ACS, our own
// queue, then an empty message that gives the ACS its turn.
static int exchange(CwmpContext *ctx)
{
    bool acs_done = false;
    for (;;) {
        int result = 0;
        if (cwmp_fault_pending(ctx)) {
            /* The answer to the request that failed; continue only if it went out. */
            if (cwmp_send_fault(ctx) != 0)
                break;
            continue;
        }
        if (ctx->pending_request_type != MSG_NONE) {
            uint32_t type = ctx->pending_request_type;
            void *body = ctx->pending_request;
            // Cleared before the handler runs; clearing afterwards would lose a request that a
            // cwmp_send made meanwhile had stored.
            ctx->pending_request_type = MSG_NONE;
            ctx->pending_request = nullptr;
            if (type == MSG_EMPTY) {
                INFO("Receive empty response\n");
                acs_done = true;
            } else {
                INFO("Trying to handle request of type %d\n", (int)type);
                result = cwmp_handle_request(ctx, type, body);
            }
        } else if (cwmp_has_requests(ctx)) {
            INFO("Trying to send messages from request queue\n");
            uint32_t type;
            void *body;
            if (cwmp_pop_request(ctx, &type, &body) != 0) {
                ERROR("Error while poping from request queue\n");
                return -1;
            }
            DEBUG("Request of type %d popped\n", (int)type);
            result = cwmp_send(ctx, type, 1, body);
            if (ctx->pending_response_type == type) {
                free(body);
                result = cwmp_handle_response(ctx, type);
            } else {
                ERROR("There is no responce for request of type %d\n", (int)type);
                /* Sent again in the next session, whatever kept its response. */
                cwmp_queue_request(ctx, type, body);
                // Non-zero so that the loop can end; otherwise the request just put back would be
                // popped again at once.
                result = -7;
            }
        } else if (!acs_done && ctx->soap->socket != SOAP_INVALID_SOCKET && soap_poll(ctx->soap) == SOAP_OK) {
            INFO("Nothing to do - sending empty request\n");
            result = cwmp_send(ctx, MSG_EMPTY, 1, nullptr);
        } else {
            INFO("No messages in queue - finishing\n");
            break;
        }
        if (result != 0 && !cwmp_fault_pending(ctx))
            break;
    }
    return 0;
}

int cwmp_run_session(CwmpContext *ctx)
{
    int result = -1;
    /* A stop asked for meanwhile ends the tries as a restart does: the signal handlers only
     * set the flag, and the tries with their time-outs could outlast the service manager's
     * patience. */
    for (int attempt = 1; !client_restart && !client_stopping; attempt++) {
        result = open_session(ctx);
        if (result == 0)
            break;
        close_session(ctx);
        if (attempt == 10) {
            window_reset();
            return result;
        }
        int min, max;
        cwmp_retry_window(&min, &max);
        srandom((unsigned)time(nullptr));
        // Both ends are included: for 5 and 10 the remainder is 0 to 5, which gives a wait of 5 to
        // 10 seconds.
        int wait = min + (int)(random() % (max - min + 1));
        if (result == SOAP_SSL_ERROR) {
            if (wait < 30)
                wait = 30;
            ERROR("Couldn't open single TR-069 session(bad cert), try after timeout %d seconds\n", wait);
            INFO("Try#%d timeout %d\n", attempt, wait);
        } else {
            ERROR("Couldn't open single TR-069 session, try after timeout %d seconds\n", wait);
            INFO("Try#%d interval [%d:%d] timeout %d\n", attempt, min, max, wait);
        }
        if (wait > 0)
            client_sleep_scaled(wait);
        ctx->retry_count = (uint32_t)attempt;
        window_double();
    }
    // Nothing is left open on this path, since close_session followed each failed try. A session
    // whose Inform succeeded just as the stop came is still carried through.
    if ((client_restart || client_stopping) && result != 0)
        return -1;
    ctx->retry_count = 0;
    window_reset();
    dm_init_nat_firewall_reconfig(ctx->data_model);
    exchange(ctx);
    INFO("Finishing session\n");
    close_session(ctx);
    dm_finish_nat_firewall_reconfig(ctx->data_model);
    return 0;
}
