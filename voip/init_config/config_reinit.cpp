/* Re-initialisation flags and the messages that make the SIP engine take new settings. */
#include <string.h>
#include <time.h>

#include "core/app.h"
#include "init_config/init_config.h"
#include "core/mapped_ports.h"
#include "core/pbx_itc.h"
#include "core/pbx_ports.h"
#include "phone/parley.h"
#include "core/sip_seams.h"
#include "core/ut/ut.h"

// Keeps a set of pending re-initialisation requests and turns them into restart messages for the
// SIP engine. Other code raises flags through the setters, and config_reinit later reads them and
// acts on the widest one. A full restart first waits for an earlier one to end, then marks itself
// as in progress before its messages go out. Two frame handlers bypass the flags and restart one
// account's registration or the accounts of one profile directly.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

/* Index 0 full, 1 lines mask, 3 BLF, 4 VAS line flags (one byte). Guarded by reinit_mutex. */
static int reinit_flags[5];

int get_reinit_flag(int index)
{
    if (index < 0 || index > 4)
        return 0;
    pthread_mutex_lock(&reinit_mutex);
    int v = reinit_flags[index];
    pthread_mutex_unlock(&reinit_mutex);
    return v;
}

void set_reinit_flag(int index, int value)
{
    if (index < 0 || index > 4)
        return;
    pthread_mutex_lock(&reinit_mutex);
    reinit_flags[index] = index == REINIT_VAS ? (value & 0xFF) : value;
    pthread_mutex_unlock(&reinit_mutex);
}

// The OR happens under the mutex, so bits added by two threads at once are both kept.
void or_reinit_flag(int index, int bits)
{
    if (index < 0 || index > 4)
        return;
    pthread_mutex_lock(&reinit_mutex);
    reinit_flags[index] |= bits;
    // Keeps the one-byte limit that set_reinit_flag also applies: 0x01 OR 0x102 becomes 0x03.
    if (index == REINIT_VAS)
        reinit_flags[index] &= 0xFF;
    pthread_mutex_unlock(&reinit_mutex);
}

void clear_reinit_flag(int index)
{
    set_reinit_flag(index, 0);
}

void clear_reinit_flags(void)
{
    pthread_mutex_lock(&reinit_mutex);
    memset(reinit_flags, 0, sizeof reinit_flags);
    pthread_mutex_unlock(&reinit_mutex);
}

/* As long as a shutdown waits for the stack: its deferred restart ends within 30 s. */
static const int SIP_RESTART_WAIT_MS = 35000;

// Monotonic time, so setting the wall clock neither stretches nor cuts a wait. The cast comes
// before the multiplication to keep the product in 64 bits.
static int64_t monotonic_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Returns 0 once no restart is in progress, or -1 when limit_ms has passed first. A limit of 0
// checks once without pausing. The stop flag is looked at in each round, so a program stop need
// not sit out the limit.
int sip_restart_wait(int limit_ms)
{
    int64_t deadline = monotonic_ms() + limit_ms;
    while (sip_restart_in_progress()) {
        if (stop_flag.load())
            voip_shutdown();
        if (monotonic_ms() >= deadline) {
            LOG_E("sip_restart is still in progress after %d ms: reinit goes on\n", limit_ms);
            return -1;
        }
        LOG_I("sip_restart is in progress. wait\n");
        app_pause(0, 200);
    }
    return 0;
}

// The order matters: the wait comes before the new mark is set, or it would wait for its own
// restart, and the mark is set before the restart messages are sent, so it is already up when the
// engine gets them.
static void full_reinit(struct itc_task *task)
{
    LOG_I("Need full reinit");
    // Runs on the main thread: a restart that never ends must not stop the bus for good.
    sip_restart_wait(SIP_RESTART_WAIT_MS);
    for (int n = 0; n < VOIP_ACCOUNTS; n++)
        itc_send_set_rtp_port(task, "sip", n, voip_cfg.rtp_range[n].min);
    switch_off_remote_services(0);
    // Only a running SIP engine ever clears the mark.
    if (sip_is_enabled())
        sip_set_restart_in_progress(1);
    mapped_ports_save(MAPPED_PORTS_FILE);
    pbx_restart(1);
    itc_send_restart(task, "sip", 0, 0, 1);
    itc_send_restart(task, "sip", 1, 0, 0);
}

// Handles one kind of request per call, in the order full, lines, BLF, VAS; a lesser flag raised
// together with a wider one is not acted on in that call. If the task cannot be opened, the flags
// stay as they were.
void config_reinit(void)
{
    struct itc_task task = ITC_TASK_INIT("reconfig");
    if (itc_task_init(&task) < 0)
        return;
    LOG_I("Check reinit config...");
    int lines = get_reinit_flag(REINIT_LINES);
    int vas = get_reinit_flag(REINIT_VAS);
    if (get_reinit_flag(REINIT_FULL)) {
        full_reinit(&task);
    } else if (lines) {
        LOG_I("Reinit lines settings");
        // Bit n stands for account n: lines = 5 selects accounts 0 and 2. Disabled accounts are
        // skipped here, yet the message below carries the whole mask.
        for (int n = 0; n < VOIP_ACCOUNTS; n++)
            if ((lines & (1 << n)) && accounts[n].enabled)
                resetVASRemote(n);
        itc_send_restart(&task, "sip", 0, (uint32_t)lines, 2);
    } else if (get_reinit_flag(REINIT_BLF)) {
        LOG_I("Reinit BLF setting");
        itc_send_restart_blf(&task, "sip", NULL, 1);
        clear_reinit_flag(REINIT_BLF);
    } else if (vas) {
        LOG_I("%s(): reinit remote VAS settings, lineFlags = 0x%x", "config_reinit", vas);
        initVASRemoteForLines((uint8_t)vas);
    } else {
        LOG_I("%s(): not needed", "config_reinit");
    }
    itc_task_close(&task);
}

// Byte 4 of the payload is the account counted from 1, hence the minimum length of 5. The reply's
// first byte depends on flag, and its second is 0 for success or 1 for an invalid account.
void processSipRegistration(const uint8_t *frame, int flag)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    const uint8_t *payload = frame + BROKER_HEADER_LEN;
    if (hdr->len < 5)
        return;
    int byte = payload[4];
    LOG_I("{ type: \"%s\", account: \"%d\" }\n", getStringIpcCmd(payload[0]), byte);
    int account = byte - 1;
    uint8_t reply[2] = {(uint8_t)(flag ? 65 : 63), 0};
    // A byte of 0 becomes -1 and is refused here, before account is used as an index.
    if (account < 0 || account >= VOIP_ACCOUNTS) {
        LOG_E("Invalid account: %d", byte);
        reply[1] = 1; // nothing was restarted: report the failure
        MsgSend(reply, hdr->src, sizeof reply);
        return;
    }
    // One byte per account, so VOIP_ACCOUNTS must not exceed 8.
    uint8_t flags[8] = {0};
    flags[account] = 1;
    struct itc_task task = ITC_TASK_INIT("reconfig");
    if (itc_task_init(&task) < 0)
        return;
    if (itc_send_restart_all_regs(&task, "sip", flags, flag) >= 0)
        MsgSend(reply, hdr->src, sizeof reply);
    itc_task_close(&task);
}

void resetSipProfile(const uint8_t *frame)
{
    const broker_msg *hdr = (const broker_msg *)frame;
    if (hdr->len < 2)
        return;
    int profile = frame[BROKER_HEADER_LEN + 1];
    LOG_I("Reset SIP profile %d\n", profile);
    // Collects the accounts that use the profile: accounts 0 and 2 give 1 + 4 = 5. With none, the
    // function ends before pbx_restart.
    uint32_t mask = 0;
    for (int n = 0; n < VOIP_ACCOUNTS; n++)
        if (accounts[n].profile == profile)
            mask |= 1u << n;
    if (!mask)
        return;
    struct itc_task task = ITC_TASK_INIT("reconfig");
    if (itc_task_init(&task) < 0)
        return;
    pbx_restart(0);
    itc_send_restart(&task, "sip", 0, mask, 0);
    itc_task_close(&task);
}
