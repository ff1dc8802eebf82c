/* Seams of the SIP engine: the state the core reads and the calls it makes, without engine. */
#include "core/sip_seams.h"

#include <sofia-sip/su_log.h>

#include "init_config/init_config.h"
#include "core/trace.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

pthread_mutex_t sip_mutex = PTHREAD_MUTEX_INITIALIZER;
struct blf_entry blf_entries[BLF_ENTRY_COUNT];

static int restart_in_progress;

int pbx_sip_init(void)
{
    LOG_W("sip client disabled\n");
    return -1;
}

int sip_is_ready(void)
{
    return 0;
}

int sip_is_running(void)
{
    return 0;
}

int sip_is_enabled(void)
{
    return 0;
}

int sip_restart_in_progress(void)
{
    return __atomic_load_n(&restart_in_progress, __ATOMIC_SEQ_CST);
}

void sip_set_restart_in_progress(int value)
{
    __atomic_store_n(&restart_in_progress, value, __ATOMIC_SEQ_CST);
}

void switch_off_remote_services(int mark)
{
    (void)mark;
}

void initVASRemote(uint8_t line_flags)
{
    (void)line_flags;
}

int forward_call(uint32_t call_id, const char *number)
{
    LOG_W("sip client disabled: forward of call %08x to %s not done\n", call_id, number ? number : "");
    return -1;
}

int transfer_call_to_number(uint32_t call_id, const char *user, const char *host, int port)
{
    LOG_W("sip client disabled: transfer of call %08x to %s@%s:%d not done\n", call_id, user ? user : "",
          host ? host : "", port);
    return -1;
}

int transfer_call_to_call(uint32_t call_id, uint32_t target_call_id)
{
    LOG_W("sip client disabled: transfer of call %08x to call %08x not done\n", call_id, target_call_id);
    return -1;
}

/* Written by the "sip" task's thread, read when the engine starts the stack. */
static int next_rtp_port[8];

void sip_set_next_rtp_port(int line, int port)
{
    if (line >= 0 && line < 8)
        __atomic_store_n(&next_rtp_port[line], port, __ATOMIC_SEQ_CST);
}

int sip_get_next_rtp_port(int line)
{
    return (line >= 0 && line < 8) ? __atomic_load_n(&next_rtp_port[line], __ATOMIC_SEQ_CST) : 0;
}

void sip_apply_timers(int profile, int t1, int t2, int tb)
{
    (void)profile;
    (void)t1;
    (void)t2;
    (void)tb;
}

void sofia_log_redirect(void *stream, const char *fmt, va_list ap)
{
    (void)stream;
    if (sip_trace_level_applied < 0)
        return;
    trace_vprint(TRACE_SIP, TRACE_NONE, fmt, ap);
}

void sip_log_apply_level(int level)
{
    su_log_set_level(NULL, (unsigned)(level < 0 ? 0 : level));
    su_log_redirect(NULL, level >= 1 ? sofia_log_redirect : NULL, NULL);
}
