/* Port task pass, port start-up, line records, number splitter and account accessors. */
#include "core/pbx_ports.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>

#include "core/app.h"
#include "database/database.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "links/send_message_to_quillon.h"
#include "net/net_status.h"
#include "phone/parley.h"
#include "core/sip_seams.h"
#include "stunnerc/stunnerc.h"
#include "core/ut/ut.h"

// Drives the port task on the main thread and holds small helpers for accounts, lines and outgoing
// calls. pbx_init binds the task's socket; after that pbx_select_pass is meant to be called
// repeatedly, and one pass checks the stop flag, the clock and the network-change flag, then waits
// in poll and dispatches at most one message. The network-change flag may be set from other
// threads and has its own mutex, while the restart and timing variables are plain statics of the
// main thread. Outgoing calls are first stored in the database, then announced to the "sip" task
// under the id of the new row.
#define LOG_SRC "pbx_ports"
#include "core/voip_log.h"

struct itc_task pbx_task = ITC_TASK_INIT("pbx");

/* network_changed is written by the monitor, the status handler and command 115. */
static pthread_mutex_t network_changed_mutex = PTHREAD_MUTEX_INITIALIZER;
static int network_changed;

/* Main thread only. */
static int restart_begun;
static time_t last_restart_check;
static time_t prev_pass_time;
static int first_pass_done;

static struct pbx_line lines[VOIP_ACCOUNTS];

int get_network_changed(void)
{
    pthread_mutex_lock(&network_changed_mutex);
    int v = network_changed;
    pthread_mutex_unlock(&network_changed_mutex);
    return v;
}

void set_network_changed(int value)
{
    pthread_mutex_lock(&network_changed_mutex);
    network_changed = value;
    pthread_mutex_unlock(&network_changed_mutex);
}

// STUN is started first but told that the ports are ready only at the end. A failed bind is logged
// and start-up continues.
void pbx_init(void)
{
    LOG_D("Initializing PBX\n");
    app_pause(1, 0);
    stun_start();
    // The port task starts with an empty handler table. The table has to be settled before
    // itc_task_init, since it is fixed from then on.
    memset(pbx_task.handlers, 0, sizeof pbx_task.handlers);
    // The socket test lets a repeated call keep a socket that is already bound.
    if (pbx_task.sock < 0 && itc_task_init(&pbx_task) < 0)
        LOG_E("%s(): port task not bound\n", "pbx_init");
    // The local port records are filled by now: the STUN thread may check them.
    stun_mark_ports_ready();
}

int init_protocols(void)
{
    if (pbx_sip_init() == 0)
        return 0;
    LOG_W("%s(): SIP engine not started; calls are not possible\n", "init_protocols");
    return -1;
}

void pbx_restart(int full)
{
    LOG_D("%s (%d): full = %d\n", "pbx_restart", 1344, full);
    // With full 0 the call does nothing but log.
    if (full) {
        stun_stop();
        stun_start();
    }
}

void on_set_rtp_port(void *msg)
{
    const struct itc_set_rtp_port_msg *m = (const struct itc_set_rtp_port_msg *)msg;
    // RTP takes the even port, RTCP the odd one above it.
    sip_set_next_rtp_port(m->line, (m->port + 1) & ~1);
}

// Returns the first profile's agent that matches. Profiles without a port record or without a
// running agent are skipped, so a later profile on the same port can still supply one. Pass lock 0
// when config_mutex is already held.
void *get_nua_by_port(int port, int lock)
{
    if (port == 0)
        port = 5060;
    if (lock)
        pthread_mutex_lock(&config_mutex);
    void *nua = NULL;
    for (int n = 0; n < VOIP_ACCOUNTS && !nua; n++) {
        const struct sip_iport *ip = profiles[n].iport;
        if (ip && ip->port == port && ip->nua)
            nua = ip->nua;
    }
    if (lock)
        pthread_mutex_unlock(&config_mutex);
    return nua;
}

void check_timeshift(time_t prev, time_t cur)
{
    // The unsigned subtraction catches both directions: a forward jump must exceed 1000000
    // seconds, while any step back wraps to a huge number. With prev 1000 and cur 990 the
    // difference is 2^64 - 10, so the shift is applied.
    uint64_t diff = (uint64_t)cur - (uint64_t)prev;
    if (diff <= 1000000)
        return;
    LOG_I("Detected timeshift: prev time=%lu cur time=%lu, interval=%lu\n", (unsigned long)prev,
          (unsigned long)cur, (unsigned long)diff);
    for (int i = 0; i < VOIP_ACCOUNTS; i++) {
        struct reg_status *rs = &accounts[i].reg_status;
        // Zero means no registration time is set; shifting it would make it look like one.
        if (rs->registered_since == 0)
            continue;
        // Moving the start by the same amount keeps the registration's age: a start of 500 with a
        // jump from 1000 to 990 becomes 490, still 500 seconds old.
        time_t moved = rs->registered_since + (cur - prev);
        LOG_D("SLIC %d: H.323 registration: %lu -> %lu\n", i, (unsigned long)rs->registered_since,
              (unsigned long)moved);
        rs->registered_since = moved;
    }
}

/* How long a pass may wait when nothing arrives: 20 ms while something is looked at on
 * every pass (the restart countdown counts passes; an address is awaited), else until the
 * next network-change check. */
static int pass_wait_ms(void)
{
    if (restart_countdown != 0 || get_net_init_state() == 2)
        return 20;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long due_ms = ((long long)last_restart_check + 2) * 1000;
    long long now_ms = (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    // The extra millisecond puts the wake-up just past the due time. With the last check at 100 s
    // and the clock at 101.250 s, this gives 102000 - 101250 + 1 = 751 ms.
    long long left = due_ms - now_ms + 1;
    if (left < 0)
        return 0;
    // The cap also bounds the wait when the clock was set back and the due time seems far away.
    return left > 2000 ? 2000 : (int)left;
}

void pbx_select_pass(void)
{
    if (stop_flag.load())
        voip_shutdown();
    time_t now = time(NULL);
    // The first pass has no earlier time to compare with; checking against the initial 0 would be
    // taken for a huge clock jump.
    if (!first_pass_done) {
        first_pass_done = 1;
        last_restart_check = now;
    } else {
        check_timeshift(prev_pass_time, now);
    }
    prev_pass_time = now;

    // The second test covers a clock set back: without it the check would pause until the old time
    // was reached again.
    if (now - last_restart_check >= 2 || now < last_restart_check) {
        last_restart_check = now;
        // The network flag is not cleared here, so restart_begun keeps later passes from asking
        // for the stop again.
        if (!restart_begun && get_network_changed() == 1) {
            LOG_I("Need reboot application by network changed!\n");
            restart_begun = 1;
            app_pause(5, 0);
            app_request_stop();
        }
    }

    // One wait per pass on everything the pass serves: the task's socket, the broker's
    // queue (taken by the next pass) and the stop wake-up, until the next thing due.
    struct pollfd fds[3] = {{pbx_task.sock, POLLIN, 0}, {ModulePeerQueueFd(), POLLIN, 0}, {app_wake_fd(), POLLIN, 0}};
    // poll ignores entries with a negative descriptor, so an unbound port task does not stop the
    // pass from waiting on the others.
    int n = poll(fds, 3, pass_wait_ms());
    if (n < 0) {
        // An interrupting signal is normal and not logged; the next pass simply waits again.
        if (errno != EINTR)
            LOG_E("pbx: poll %s", strerror(errno));
        return;
    }
    // The wake-up counter must be read empty, or poll would return at once on every later pass.
    if (fds[2].revents & POLLIN) {
        eventfd_t drained;
        eventfd_read(fds[2].fd, &drained);
    }
    // One datagram is taken per pass. Others stay queued and make the next poll return
    // immediately.
    if (fds[0].revents & POLLIN)
        itc_receive_message(&pbx_task);
}

struct pbx_line *pbx_get_line(int index, int *kind)
{
    if (index < 0 || index >= 3 * VOIP_ACCOUNTS)
        return NULL;
    if (kind)
        *kind = index / VOIP_ACCOUNTS;
    return &lines[index % VOIP_ACCOUNTS];
}

// user and host point into text, so they live only as long as that buffer. "100@pbx:5070" yields
// "100", "pbx" and 5070. Without '@' only user is set, so the caller must give host and port their
// defaults beforehand.
void split_user_host_port(int profile, char *text, char **user, char **host, int *port)
{
    char *at = strchr(text, '@');
    *user = text;
    if (!at)
        return;
    *at = '\0';
    *host = at + 1;
    char *colon = strchr(*host, ':');
    int p = 0;
    if (colon) {
        *colon = '\0';
        p = atoi(colon + 1);
    }
    // atoi gives 0 for text that is not a number, so "host:abc" gets the default port just like a
    // missing one.
    if (p == 0)
        p = get_profile(profile)->Transport == TRANSPORT_TLS ? 5061 : 5060;
    *port = p;
}

int create_outgoing_call(int account, const char *user, int flag)
{
    LOG_D("%s(): account: %d, user: %s", "create_outgoing_call", account, user);
    // The row comes first because its id serves as the call id in the message to "sip".
    int id = sql_outgoing_call(user, account, flag);
    if (id < 0) {
        LOG_E("%s(): can't create outgoing call", "create_outgoing_call");
        return -1;
    }
    struct call_address to;
    memset(&to, 0, sizeof to);
    to.call_id = (uint32_t)id;
    strcpy(to.task, "sip");
    itc_send_call(&pbx_task, &to, flag, 0, NULL);
    if (flag == 0)
        sendCallInvite(account, (uint32_t)id, 1, 0, 0, 0);
    return 0;
}

// Guards the accessors below: an index out of range reads as 0 or an empty string, and a write to
// it is ignored.
static int valid_account(int account)
{
    return account >= 0 && account < VOIP_ACCOUNTS;
}

int get_account_profile(int account)
{
    return valid_account(account) ? accounts[account].profile : 0;
}

const char *get_account_number(int account)
{
    return valid_account(account) ? accounts[account].Number : "";
}

const char *get_account_name(int account)
{
    return valid_account(account) ? accounts[account].Name : "";
}

const char *get_account_auth_username(int account)
{
    return valid_account(account) ? accounts[account].AuthUsername : "";
}

const char *get_account_auth_password(int account)
{
    return valid_account(account) ? accounts[account].AuthPassword : "";
}

int get_account_user_agent_port(int account)
{
    return valid_account(account) ? accounts[account].user_agent_port : 0;
}

void set_account_user_agent_port(int account, int port)
{
    if (valid_account(account))
        accounts[account].user_agent_port = port;
}

void set_account_registration_enabled(int account, int value)
{
    if (valid_account(account))
        accounts[account].registration_enabled = value;
}
