/* Seams of the SIP engine: the state the core reads and the calls it makes, without engine. */
#include "sip_seams.h"

#include <sofia-sip/su_log.h>

#include "init_config.h"
#include "trace.h"

// Answers for a SIP engine that is not there: starting it fails, the state queries return 0, and
// the calls for timers and remote services do nothing. The restart flag and the routing of the
// Sofia log into the trace do work.
#define LOG_SRC "pbx_sip"
#include "voip_log.h"

pthread_mutex_t sip_mutex = PTHREAD_MUTEX_INITIALIZER;
struct blf_entry blf_entries[BLF_ENTRY_COUNT];

// Reached only through the atomic load and store below, so readers need no mutex.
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
    // A negative applied level drops the stack's output.
    if (sip_trace_level_applied < 0)
        return;
    trace_vprint(TRACE_SIP, TRACE_NONE, fmt, ap);
}

void sip_log_apply_level(int level)
{
    // Clamped before the cast, since -1 as unsigned would become the highest level.
    su_log_set_level(NULL, (unsigned)(level < 0 ? 0 : level));
    // The redirect is installed from level 1 up; lower levels pass NULL as the logger.
    su_log_redirect(NULL, level >= 1 ? sofia_log_redirect : NULL, NULL);
}
