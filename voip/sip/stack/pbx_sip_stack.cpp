/* SIP stack life cycle: the "sip" task, the stack thread, restarts and shutdown. */
#include "sip/pbx_sip.h"
#include "sip/stack/sip_body_guard.h"
#include "sip/subscription/pbx_sip_blf.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <systemd/sd-daemon.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include <sofia-sip/sofia_features.h>
#include <sofia-sip/su.h>

#include "core/app.h"
#include "core/pbx_ports.h"
#include "database/database.h"
#include "links/send_message_to_quillon.h"

// Runs the SIP client on two threads that meet at sip_mutex. The stack thread builds home, root,
// user agents and endpoints, then sits in the root loop; when the loop ends it tears everything
// down and builds it again until stop_flag is set. The listener thread takes messages from the
// task's socket and dispatches them through the handler table with sip_mutex held. A full restart
// only asks the agents to shut down and lets the stack thread do the rest, while a rebuild of
// endpoints is executed on the stack thread with the root left running. sip_mutex is taken before
// the home's lock or config_mutex.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

// State of one stack start. pbx_sip_main zeroes it at the head of each pass, so nothing stored
// here survives a restart.
struct sip_stack sip_stack;

// Kept outside sip_stack, so the socket and the handler table survive the zeroing at each start;
// run_stack_once points sip_stack.task back at it.
static struct itc_task sip_task = ITC_TASK_INIT("sip");

/* Flags read by the core's threads without sip_mutex. */
static std::atomic<int> stack_ready{0};
// Spans more than stack_ready: it rises after self_init has succeeded and falls only when teardown
// is complete and the iports are reset, whereas stack_ready falls as soon as the root loop has
// returned.
static std::atomic<int> stack_running{0};
static std::atomic<int> client_enabled{0};
// Cleared only by a start that succeeds, so it stays up across failed attempts.
static std::atomic<int> restart_in_progress{0};

/* Longest wait for the agents of a failed start to shut down before they are destroyed. */
static const int AGENT_SHUTDOWN_GUARD_MS = 5000;
/* Deferred restart: carried out at the latest this long after the request. */
static const int DEFERRED_RESTART_LIMIT_S = 30;

int sip_is_ready(void)
{
    return stack_ready.load();
}

int sip_is_running(void)
{
    return stack_running.load();
}

int sip_is_enabled(void)
{
    return client_enabled.load();
}

int sip_restart_in_progress(void)
{
    return restart_in_progress.load();
}

void sip_set_restart_in_progress(int value)
{
    restart_in_progress.store(value);
}

/* Written by the "sip" task's handler of msg_set_rtp_port (sip_mutex held). */
void sip_set_next_rtp_port(int line, int port)
{
    // A line outside 0 to SIP_ACCOUNTS - 1 is dropped instead of being written past the array.
    if (line >= 0 && line < SIP_ACCOUNTS)
        sip_stack.next_rtp_port[line] = port;
}

int sip_get_next_rtp_port(int line)
{
    return (line >= 0 && line < SIP_ACCOUNTS) ? (int)sip_stack.next_rtp_port[line] : 0;
}

static void fill_handlers(struct itc_task *task)
{
    // Message types without an entry below keep a null slot. The handlers run on the listener
    // thread with sip_mutex held; the two that execute work on the stack thread give it up
    // meanwhile.
    memset(task->handlers, 0, sizeof task->handlers);
    task->handlers[msg_call] = self_on_call;
    task->handlers[msg_free] = self_on_free;
    task->handlers[msg_busy] = self_on_busy;
    task->handlers[msg_answer] = self_on_answer;
    task->handlers[msg_set_rtp_port] = on_set_rtp_port;
    task->handlers[msg_digit] = self_on_digit;
    task->handlers[msg_flash] = self_on_flash;
    task->handlers[msg_mode] = self_on_mode;
    task->handlers[msg_clear] = self_on_clear;
    task->handlers[msg_redirect] = self_on_redirect;
    task->handlers[msg_pin] = self_on_pin;
    task->handlers[msg_send180] = self_on_send180;
    task->handlers[msg_restart_all_regs] = self_on_restart_all_regs;
    task->handlers[msg_statistic] = self_on_statistic;
    task->handlers[msg_sscc_number] = self_on_sscc_number;
    task->handlers[msg_restart] = self_on_restart;
    task->handlers[msg_restartBLF] = on_msg_restart_blf;
    task->handlers[msg_sip_message] = self_on_sip_message;
    task->handlers[msg_ras_event] = self_on_send_ras_control_cmd;
}

// The task is initialised first because the listener selects on its socket. A return of 0 says
// only that both threads were created; whether the stack came up is told later by sip_is_ready.
int pbx_sip_init(void)
{
    memset(&sip_stack, 0, sizeof sip_stack);
    LOG_I("enable SIP client\n");
    fill_handlers(&sip_task);
    pthread_t listener, stack;
    if (itc_task_init(&sip_task) < 0)
        goto disabled;
    if (pthread_create(&listener, NULL, sip_itc_listener, NULL) != 0) {
        LOG_E("sip itc listener not started !!!");
        goto disabled;
    }
    // The listener loops for the life of the process, so there is nothing to join.
    pthread_detach(listener);
    LOG_I("sip itc listener started");
    if (pthread_create(&stack, NULL, pbx_sip_main, NULL) != 0) {
        LOG_E("sip client not started !!!\n");
        goto disabled;
    }
    client_enabled.store(1);
    LOG_I("sip client started\n");
    return 0;
disabled:
    LOG_W("sip client disabled\n");
    return -1;
}

/* At a stack start: environment and the stack's own log for the SIP trace level. */
static void apply_stack_log_level(void)
{
    // A negative level leaves the environment and the stack's log as they are; a level of 150 is
    // applied as 99.
    int level = sip_trace_level_copy;
    if (level < 0)
        return;
    if (level > 99)
        level = 99;
    LOG_I("Sofia-SIP version: %s\n", sofia_sip_name_version);
    set_sofia_env(level, 0);
    sip_log_apply_level(level);
}

static void on_guard_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    LOG_W("%s(): user agents did not report their shutdown in time\n", "pbx_sip_main");
    // Ends the wait in shutdown_started_agents even though agents are still missing; arg is the
    // root whose loop is running.
    su_root_break((su_root_t *)arg);
}

/* A start that failed after some agents were made: they must report their shutdown before
 * they can be destroyed, which needs the root loop (with sip_mutex released). */
static void shutdown_started_agents(void)
{
    int live = 0;
    pthread_mutex_lock(&config_mutex);
    for (int p = 0; p < SIP_ACCOUNTS; p++)
        if (profiles[p].iport && profiles[p].iport->nua && !profiles[p].iport->shutdown_done)
            live = 1;
    pthread_mutex_unlock(&config_mutex);
    // A start that failed before its first agent has no shutdown to wait for, and running the loop
    // anyway could cost the whole guard time.
    if (!live)
        return;
    pbx_sip_deinit();
    su_timer_t *guard = su_timer_create(su_root_task(sip_stack.root), AGENT_SHUTDOWN_GUARD_MS);
    su_timer_set(guard, on_guard_timer, (su_timer_arg_t *)sip_stack.root);
    // The caller holds both locks. Callbacks run by the loop take them themselves, as the BLF
    // timers do, so they are released for the loop and held again on return.
    su_home_mutex_unlock(sip_stack.home);
    pthread_mutex_unlock(&sip_mutex);
    su_root_run(sip_stack.root);
    pthread_mutex_lock(&sip_mutex);
    su_home_mutex_lock(sip_stack.home);
    // Destroyed whether or not it fired, while the root it was created on still exists.
    su_timer_destroy(guard);
}

/* Teardown of everything the start built (self_deinit). */
static void self_deinit(void)
{
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        if (ep->main_reg.call) {
            // The timer goes before the call and its pointer is cleared, so self_call_destroy
            // finds no stale timer.
            su_timer_destroy(ep->main_reg.call->registration_timer);
            ep->main_reg.call->registration_timer = NULL;
            self_call_destroy(ep->main_reg.call);
            ep->main_reg.call = NULL;
        }
        subscription_slot_destroy(&ep->subscriptions[0]);
        subscription_slot_destroy(&ep->subscriptions[1]);
    }
    pthread_mutex_lock(&config_mutex);
    // Cancels the delayed BLF renewals before the entries go; a timer left behind would belong to
    // a root that is about to be destroyed.
    blf_stack_teardown();
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        blf_entry_destroy(i);
    pthread_mutex_unlock(&config_mutex);
    su_timer_destroy(sip_stack.flush_timer);
    sip_stack.flush_timer = NULL;
    // The agents come last, after the calls and subscriptions whose handles were made from them.
    destroy_all_nuas();
}

/* Steps 3-6 of one stack start: runs the root loop while the stack is up. */
static void run_stack_once(void)
{
    su_init();
    // Without a home no root is created, and the function falls through to su_deinit; pbx_sip_main
    // then tries again after its pause.
    sip_stack.home = (su_home_t *)su_home_new(sizeof(su_home_t));
    if (sip_stack.home)
        su_home_threadsafe(sip_stack.home);
    sip_register_header_classes();
    if (!sip_body_guard_installed())
        LOG_E("the stack's SDP parser and multipart splitter are not guarded: bodies a peer sends may stop the stack\n");
    sip_stack.task = &sip_task;
    sip_stack.name = "sip";
    // A root belongs to the thread that creates it, which is why the whole start runs on the stack
    // thread and others reach it through su_task_execute.
    sip_stack.root = sip_stack.home ? su_root_create(NULL) : NULL;
    if (sip_stack.home)
        su_home_mutex_lock(sip_stack.home);
    if (sip_stack.root) {
        // self_init runs only when the agents were created. Either failure takes the branch below,
        // because some agents may already exist by then.
        int up = create_port_nuas() == 0 && self_init() == 0;
        if (up) {
            printf("[voip-app] started\n");
            // Flushed at once, since stdout is buffered when it goes to a pipe or a file.
            fflush(stdout);
            // Sent after each successful start, not only the first; the 0 keeps the notification
            // variable in the environment for later starts.
            sd_notify(0, "READY=1");
            stack_running.store(1);
            restart_in_progress.store(0);
            // The loop lasts as long as the stack is up, and the listener needs sip_mutex for each
            // message, so neither lock may be held across it.
            su_home_mutex_unlock(sip_stack.home);
            pthread_mutex_unlock(&sip_mutex);
            su_root_run(sip_stack.root);
            // Same order as every other path: sip_mutex, then the home.
            pthread_mutex_lock(&sip_mutex);
            su_home_mutex_lock(sip_stack.home);
            // Cleared before anything is torn down: the listener leaves its receive loop and waits
            // for the next self_init.
            stack_ready.store(0);
            LOG_I("%s(): SIP deinit", "self_deinit");
        } else {
            stack_ready.store(0);
            shutdown_started_agents();
        }
        self_deinit();
        su_root_destroy(sip_stack.root);
        // self_on_restart and on_msg_restart_blf test this pointer under sip_mutex and give up
        // when it is null.
        sip_stack.root = NULL;
    }
    if (sip_stack.home) {
        su_home_mutex_unlock(sip_stack.home);
        su_home_unref(sip_stack.home);
        sip_stack.home = NULL;
    }
    su_deinit();
}

// Each pass of the loop is one stack start, and a failed start is repeated in the same way as a
// requested restart. sip_mutex is held throughout except during the root loop, the iport reset and
// the pause.
void *pbx_sip_main(void *arg)
{
    (void)arg;
    prctl(PR_SET_NAME, "pbx_sip_main");
    pthread_detach(pthread_self());
    pthread_mutex_lock(&sip_mutex);
    while (!stop_flag.load()) {
        stack_running.store(0);
        // No call outlives the stack, so rows left from the previous run are dropped before the
        // new one.
        sql_delete_all_calls();
        LOG_I("started PBX SIP MAIN thread: %d\n", (int)getpid());
        memset(&sip_stack, 0, sizeof sip_stack);
        // Comes before run_stack_once so that the environment is in place when su_init and the
        // agents run.
        apply_stack_log_level();
        run_stack_once();
        LOG_I("restarted PBX SIP MAIN thread: %d\n", (int)getpid());
        pthread_mutex_unlock(&sip_mutex);
        pthread_mutex_lock(&config_mutex);
        for (int p = 0; p < SIP_ACCOUNTS; p++) {
            struct sip_iport *ip = profiles[p].iport;
            if (ip) {
                // pbx_sip_deinit skips an agent whose shutdown was already requested; with the old
                // mark left in place, the next restart would never shut the new agent down.
                ip->shutdown_requested = 0;
                ip->shutdown_done = 0;
                ip->nua = NULL;
            }
        }
        pthread_mutex_unlock(&config_mutex);
        // The shutdown waits for running to fall: say goodbye before that.
        if (stop_flag.load()) {
            // The code after the loop releases sip_mutex, so this way out must hold it, as the
            // loop's own condition does.
            pthread_mutex_lock(&sip_mutex);
            break;
        }
        stack_running.store(0);
        // Slept without sip_mutex; it also keeps a start that fails again and again from spinning.
        sleep(2);
        pthread_mutex_lock(&sip_mutex);
    }
    LOG_I("app: SHUTDOWN: SIP\n");
    stack_running.store(0);
    pthread_mutex_unlock(&sip_mutex);
    return NULL;
}

// Runs on the stack thread with sip_mutex and the home locked, after the agents were created. It
// fails only when the endpoints cannot be initialised.
int self_init(void)
{
    board_info info;
    memset(&info, 0, sizeof info);
    sql_get_factory_info(&info);
    // snprintf returns the length it wanted, and a text exactly as long as the buffer already
    // loses its last character to the NUL, hence >=.
    if (snprintf(sip_stack.user_agent, sizeof sip_stack.user_agent, "%s/%s", info.BoardType,
                 info.ActiveImageVersion) >= (int)sizeof sip_stack.user_agent)
        LOG_W("user-agent text cut to %zu characters\n", sizeof sip_stack.user_agent - 1);
    LOG_I("VERSION: %s\n", sip_stack.user_agent);
    for (int i = 0; i < SIP_ACCOUNTS; i++)
        build_caps_sdp(i, accounts[i].srtp_enabled, &codecs[i], sip_stack.caps_sdp[i], sizeof sip_stack.caps_sdp[i],
                       sip_stack.tel_events[i]);
    snprintf(sip_stack.public_address, sizeof sip_stack.public_address, "%s", profiles[0].PublicIPAddress);
    sip_stack.name = "sip";
    sip_stack.t38_tail = "";
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        // Rounds up to an even port, as RTP conventionally uses the even port and RTCP the odd one
        // after it: 10001 becomes 10002, while 10000 stays.
        sip_stack.next_rtp_port[i] = (voip_cfg.rtp_range[i].min + 1) & ~1;
        clear_reg_testers(i);
    }
    init_nua_params();
    // 0 and a null mask mean a first build for all accounts; sip_reinit passes 1 and its caller's
    // mask.
    if (self_endpoints_init_reinit(0, NULL) == -1) {
        LOG_E("%s: can't initialize sip endpoints!\n", sip_stack.name);
        return -1;
    }
    for (int p = 0; p < SIP_ACCOUNTS; p++)
        re_start_main_tester(p);
    su_root_threading(sip_stack.root, 0);
    pthread_mutex_lock(&blf_queue_mutex);
    blf_queue_reset();
    pthread_mutex_unlock(&blf_queue_mutex);
    // Armed by the first BLF update that waits (blf_queue_update).
    sip_stack.flush_timer = su_timer_create(su_root_task(sip_stack.root), 50);
    // Last step, because the listener starts taking messages once it sees this; their handlers
    // still wait until run_stack_once releases sip_mutex.
    stack_ready.store(1);
    return 0;
}

/* Waits up to one second for the task socket: 1 readable, 0 not, -1 failed. */
static int wait_readable(int sock)
{
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(sock, &rd);
    // Bounded so that the listener looks at stack_ready again at least once a second when no
    // message arrives.
    struct timeval tv = {1, 0};
    int n = select(sock + 1, &rd, NULL, NULL, &tv);
    if (n < 0)
        LOG_W("sip listener: select %s", strerror(errno));
    return n;
}

static int deferred_restart_due(void)
{
    // self_on_restart sets both marks to 1 and deferred_restart clears only those of the kinds it
    // ended, so a kind with nothing to end does not hold up the restart.
    if (sip_stack.registrations_done && sip_stack.subscriptions_done)
        return 1;
    // For a request at second 1000, second 1030 still waits and second 1031 restarts.
    if (time(NULL) - sip_stack.restart_time <= DEFERRED_RESTART_LIMIT_S)
        return 0;
    LOG_W("%s(): un-REGISTER or un-SUBSCRIBE answers still missing after %d s: restarting\n", "sip_itc_listener",
          DEFERRED_RESTART_LIMIT_S);
    return 1;
}

/* The listener's wait for the stack to come up or for a deferred restart to be due: short,
 * so that neither start-up nor a restart waits on a whole-second tick. */
static void listener_pause(void)
{
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, NULL);
}

// Alternates between waiting for a usable stack, receiving messages and, after a mode 1 restart,
// waiting for the answers before shutting the agents down. It never returns.
void *sip_itc_listener(void *arg)
{
    (void)arg;
    prctl(PR_SET_NAME, "sip_itc_listener");
    for (;;) {
        if (!stack_ready.load() || sip_stack.restart_pending)
            LOG_D("sip listener: pending initialization sip stack\n");
        while (!stack_ready.load() || sip_stack.restart_pending)
            listener_pause();
        LOG_I("starting SIP ITC listener thread: %d", (int)getpid());
        while (stack_ready.load() && !sip_stack.restart_pending) {
            // A timeout and a failed select are treated alike: the loop condition is checked again
            // and the wait repeated.
            if (wait_readable(sip_task.sock) <= 0)
                continue;
            pthread_mutex_lock(&sip_mutex);
            itc_receive_message(&sip_task);
            pthread_mutex_unlock(&sip_mutex);
        }
        // Passes through once with nothing pending when the receive loop ended because the stack
        // went down; otherwise it polls until the deferred restart is due.
        for (;;) {
            pthread_mutex_lock(&sip_mutex);
            int pending = sip_stack.restart_pending;
            int due = pending && deferred_restart_due();
            if (due) {
                // Cleared before the agents are shut down, so that one request leads to one
                // restart.
                sip_stack.restart_pending = 0;
                sip_stack.registrations_done = 0;
                sip_stack.subscriptions_done = 0;
                pbx_sip_deinit();
            }
            pthread_mutex_unlock(&sip_mutex);
            if (!pending || due)
                break;
            // sip_mutex is free during the pause, which lets the stack thread take it in between.
            listener_pause();
        }
        LOG_I("stopped SIP ITC listener thread: %d\n", (int)getpid());
    }
    return NULL;
}

/* Mode 1: ends calls, subscriptions and registrations; 1 when the restart must wait for
 * their answers. */
static int deferred_restart(void)
{
    quillon_finish_all_calls();
    int subscribed = 0, registered = 0;
    pthread_mutex_lock(&config_mutex);
    for (int i = 0; i < BLF_ENTRY_COUNT; i++)
        subscribed += subscription_unsubscribe(blf_subscriptions[i].call);
    pthread_mutex_unlock(&config_mutex);
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        subscribed += subscription_unsubscribe(ep->subscriptions[0]);
        subscribed += subscription_unsubscribe(ep->subscriptions[1]);
        registered += self_unregister(ep->main_reg.call);
        registered += self_unregister(ep->tester_reg.call);
    }
    sql_delete_all_blf();
    // With nothing sent there is no answer to wait for; the 0 lets self_on_restart go straight on
    // to its shutdown or rebuild.
    if (!subscribed && !registered) {
        request_blf_flush();
        return 0;
    }
    if (registered)
        sip_stack.registrations_done = 0;
    if (subscribed)
        sip_stack.subscriptions_done = 0;
    // This runs on the listener thread inside itc_receive_message, so once the handler returns the
    // mark takes the listener out of its receive loop and into the wait for the answers.
    sip_stack.restart_pending = 1;
    sip_stack.restart_time = time(NULL);
    return 1;
}

/* Mode 2: ends what the accounts of mask have before their endpoints are rebuilt. */
static void account_restart(uint32_t mask)
{
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        // Bit i stands for account i: a mask of 5 selects accounts 0 and 2.
        if (!(mask & (1u << i)))
            continue;
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        quillon_finish_all_calls_for_account(i);
        pthread_mutex_lock(&config_mutex);
        for (int e = 0; e < BLF_ENTRY_COUNT; e++) {
            struct sip_call *c = blf_subscriptions[e].call;
            // Entries are indexed by key and not by account, so the account's subscriptions are
            // found through the endpoint of their call.
            if (c && c->endpoint == ep)
                subscription_unsubscribe(c);
        }
        pthread_mutex_unlock(&config_mutex);
        sql_delete_all_blf_on_account(i + 1);
        subscription_unsubscribe(ep->subscriptions[0]);
        subscription_unsubscribe(ep->subscriptions[1]);
        self_unregister(ep->main_reg.call);
        self_unregister(ep->tester_reg.call);
    }
    request_blf_flush();
}

// Adapts sip_reinit to the signature su_task_execute calls.
static int run_sip_reinit(void *arg)
{
    return sip_reinit((uint32_t *)arg);
}

// Entered with sip_mutex held. Mode 0 goes straight on, mode 1 may leave the rest to the listener,
// mode 2 first ends the accounts in the mask, and other modes only request a BLF flush. After that
// the agents are shut down or the endpoints rebuilt under the running root.
void self_on_restart(void *msg)
{
    const struct itc_restart_msg *m = (const struct itc_restart_msg *)msg;
    uint32_t mask = m->mask;
    sip_stack.registrations_done = 1;
    sip_stack.subscriptions_done = 1;
    switch (m->mode) {
    case 0:
        break;
    case 1:
        if (deferred_restart())
            return;
        break;
    case 2:
        account_restart(mask);
        break;
    default:
        request_blf_flush();
        break;
    }
    if (m->shutdown) {
        // Only asks for the shutdown; the teardown follows on the stack thread once its root loop
        // ends.
        if (stack_running.load()) {
            LOG_I("PBX SIP starting shutdown\n");
            pbx_sip_deinit();
            LOG_I("PBX SIP shutdown\n");
        }
        return;
    }
    // Between two starts there is no root and nothing to rebuild; the next start initialises the
    // endpoints anyway.
    su_root_t *root = sip_stack.root;
    if (!root)
        return;
    // sip_reinit runs on the stack thread and takes sip_mutex itself.
    pthread_mutex_unlock(&sip_mutex);
    int result = 0;
    // Blocks until the stack thread has run the function, so the pointer to the local mask stays
    // valid.
    su_task_execute(su_root_task(root), run_sip_reinit, &mask, &result);
    pthread_mutex_lock(&sip_mutex);
}

// A null mask means all accounts; with a mask of 2 only account 1 gets its main register tester
// restarted. It locks sip_mutex itself, so the caller must not hold it.
int sip_reinit(uint32_t *mask)
{
    pthread_mutex_lock(&sip_mutex);
    LOG_I("%s(): accepting reinit request\n", "sip_reinit");
    self_endpoints_init_reinit(1, mask);
    for (int p = 0; p < SIP_ACCOUNTS; p++)
        if (!mask || (*mask & (1u << p)))
            restart_main_register_tester(p);
    pthread_mutex_unlock(&sip_mutex);
    return 0;
}

void self_on_restart_all_regs(void *msg)
{
    const struct itc_restart_all_regs_msg *m = (const struct itc_restart_all_regs_msg *)msg;
    LOG_I("restart all port and groups registrations or unregistrations\n");
    for (int i = 0; i < SIP_ACCOUNTS; i++) {
        if (m->flags[i] != 1)
            continue;
        struct sip_endpoint *ep = &sip_stack.endpoints[i];
        endpoint_registration_destroy(&ep->main_reg, 1);
        endpoint_registration_destroy(&ep->tester_reg, 1);
        // A disabled account stops here, with its registrations destroyed and none started.
        if (!accounts[i].enabled)
            continue;
        if (m->mode == 0) {
            // Wiped so that the result of the old registration is not shown while the new one is
            // under way.
            memset(&accounts[i].reg_status, 0, sizeof accounts[i].reg_status);
            LOG_I("restart registration of port %d\n", i);
            start_registration(ep, 0);
        } else if (m->mode == 1) {
            LOG_I("restart unregistration of port %d\n", i);
            self_unregister(ep->main_reg.call);
        }
    }
}

// Only requests the shutdown: nua_shutdown completes asynchronously and needs the root loop
// running, so the agents must not be destroyed on return.
void pbx_sip_deinit(void)
{
    LOG_I("%s: start deinit\n", "pbx_sip_deinit");
    pthread_mutex_lock(&config_mutex);
    for (int p = 0; p < SIP_ACCOUNTS; p++) {
        struct sip_iport *ip = profiles[p].iport;
        if (!ip)
            continue;
        int shared = 0;
        // Profiles may share one agent, which must be shut down once. If profiles 0 and 2 use the
        // same one, p = 2 finds it at q = 0 and is skipped.
        for (int q = 0; q < p; q++)
            if (profiles[q].iport && ip->nua && profiles[q].iport->nua == ip->nua)
                shared = 1;
        if (shared)
            continue;
        // The mark makes a repeated call harmless until pbx_sip_main resets it; the other branch
        // covers both a missing agent and one already asked.
        if (ip->nua && !ip->shutdown_requested) {
            ip->shutdown_requested = 1;
            LOG_I("%s() shutdown nua for iport %d", "pbx_sip_deinit", ip->port);
            nua_shutdown((nua_t *)ip->nua);
        } else {
            LOG_W("%s() no nua in port %d", "pbx_sip_deinit", ip->port);
        }
    }
    pthread_mutex_unlock(&config_mutex);
}
