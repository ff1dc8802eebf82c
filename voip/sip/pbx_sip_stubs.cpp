/* Entry points of the engine that registration, calls, media and subscriptions fill in.
 * Until then each one logs what it was asked and does nothing. */
#include <stdlib.h>
#include <string.h>

#include <sofia-sip/sip_tag.h>

#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static void not_yet(const char *what)
{
    LOG_W("%s: %s not handled yet\n", sip_stack.name ? sip_stack.name : "sip", what);
}

/* Calls and media. */
void transfer_failed(struct sip_call *call, int status)
{
    (void)call;
    (void)status;
    not_yet("failed transfer");
}

#define ITC_STUB(fn)        \
    void fn(void *msg)      \
    {                       \
        (void)msg;          \
        not_yet(#fn);       \
    }

int notify_refer_progress(struct sip_call *call, const char *state, int status, const char *phrase)
{
    (void)state;
    (void)phrase;
    LOG_W("%s: call %08x: transfer progress %d not reported yet\n", sip_stack.name, call ? call->call_id : 0, status);
    return -1;
}

/* Call control of the key handler. */
int transfer_call_to_number(uint32_t call_id, const char *user, const char *host, int port)
{
    LOG_W("%s: transfer of call %08x to %s@%s:%d not done yet\n", "sip", call_id, user ? user : "", host ? host : "",
          port);
    return -1;
}

int transfer_call_to_call(uint32_t call_id, uint32_t target_call_id)
{
    LOG_W("%s: transfer of call %08x to call %08x not done yet\n", "sip", call_id, target_call_id);
    return -1;
}
