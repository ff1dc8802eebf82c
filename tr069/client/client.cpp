/* Start-up, main loop and the orderly stop of the TR-069 client. */
#include "client/client.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "client/config_store.h"
#include "model/diagnostics.h"
#include "cwmp/cwmp.h"
#include "cwmp/cwmp_methods.h"
#include "client/ipc.h"
#include "model/pattern.h"
#include "client/periodic.h"
#include "phone/parley.h"
#include "phone/run_root.h"
#include "phone/sundry.h"
#include "phone/sundry_signals.h"
#include "client/session_hooks.h"
#include "client/settings.h"
#include "client/status_file.h"
#include "stun/stun.h"
#include "client/trace.h"
#include "model/dm.h"
#include "transfer/download_queue.h"
#include "cwmp/incoming.h"
#include "transfer/transfer.h"
#include "model/virtual_cfg.h"

// Brings the client up in a fixed order, runs its main loop and takes it down through one exit
// path. client_main waits for network and configuration in client_startup, fills the engine
// context from acs_settings, runs the first session and then enters main_loop. Signal handlers
// only store flags; the main thread polls them in check_signals and does the logging and stopping.
// When main_loop returns, orderly_stop leads to client_end, which stops the threads before it
// frees what they use. The session lock is taken before config_mutex, while network_mutex guards
// the network status alone.
volatile int client_restart;
volatile int client_stopping;
volatile int client_config_changed;
volatile int client_connreq_busy;
int client_acs_from_dhcp;

static pthread_mutex_t network_mutex = PTHREAD_MUTEX_INITIALIZER;
static NetworkStatus network_status;
static CwmpContext *volatile the_context;
static volatile sig_atomic_t stop_signal; /* set by SIGTERM / SIGINT */
static volatile pid_t stop_sender;
static volatile sig_atomic_t reapply_trace;
static volatile sig_atomic_t pipe_signals; /* SIGPIPE seen, logged by the main thread */
static pid_t own_pid;

static const char pid_file[] = "/tmp/client069.pid";
static const char queue_file[] = "/etc/tessaly/.tr069_que";
static const char *const module_socket = "/var/run/tr069.sock";
static const int connreq_port = 9998;

CwmpContext *cwmp_get_context(void)
{
    return the_context;
}

void cwmp_publish_context(CwmpContext *ctx)
{
    the_context = ctx;
}

// Works with fixed offsets: command byte at 0, interface name from 1, status at 33 and link at 37,
// so 37 + 4 = 41 bytes is the least it accepts. At most 31 name bytes are copied over the zeroed
// field, which keeps the name terminated. On -1 out is left untouched.
int network_status_parse(const uint8_t *payload, uint32_t len, NetworkStatus *out)
{
    if (len < 41)
        return -1;
    memset(out, 0, sizeof *out);
    memcpy(out->iface, payload + 1, sizeof out->iface - 1);
    memcpy(&out->status, payload + 33, 4);
    memcpy(&out->link, payload + 37, 4);
    return 0;
}

int network_status_ready(const NetworkStatus *ns)
{
    return ns->iface[0] && ns->status == 1 && ns->link == 0;
}

void network_status_get(NetworkStatus *out)
{
    pthread_mutex_lock(&network_mutex);
    *out = network_status;
    pthread_mutex_unlock(&network_mutex);
}

void network_status_set(const NetworkStatus *ns)
{
    pthread_mutex_lock(&network_mutex);
    network_status = *ns;
    pthread_mutex_unlock(&network_mutex);
}

// The environment is read on the first call and the result kept. Unset, zero, negative or
// non-numeric text gives 1, so callers can divide by the result without a check.
int client_time_divisor(void)
{
    static int divisor = -1;
    if (divisor < 0) {
        const char *v = getenv("TESSALY_TEST_TIME_DIVISOR");
        int d = v ? atoi(v) : 1;
        divisor = d > 0 ? d : 1;
    }
    return divisor;
}

// Works out the time left from the monotonic clock on each turn, so a signal that interrupts
// select does not lengthen the wait. For 1500 ms interrupted after 400, left is 1100 and the next
// select gets 1 s and 100000 us.
void client_sleep(int sec, int msec)
{
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    long total_ms = sec * 1000L + msec;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long done = (now.tv_sec - end.tv_sec) * 1000L + (now.tv_nsec - end.tv_nsec) / 1000000L;
        long left = total_ms - done;
        if (left <= 0)
            return;
        struct timeval tv = {left / 1000, (left % 1000) * 1000};
        if (select(0, nullptr, nullptr, nullptr, &tv) == 0)
            return;
    }
}

// Cuts the wait into steps of at most 100 ms, so a stop or restart flag is seen within about one
// step. With a divisor of 4, 5 seconds become 1250 ms: twelve full steps and one of 50 ms.
void client_sleep_scaled(int seconds)
{
    long ms = seconds * 1000L / client_time_divisor();
    while (ms > 0 && !client_stopping && !stop_signal && !client_restart) {
        long step = ms < 100 ? ms : 100;
        client_sleep(0, (int)step);
        ms -= step;
    }
}

// argv must end with a null pointer, which ends the loop. The joined words serve the log alone;
// runExec gets the array itself.
int client_exec(const char *const argv[], const char *caller, int line)
{
    std::string words;
    for (int i = 0; argv[i]; i++)
        words += (i ? " " : "") + std::string(argv[i]);
    INFO("%s:%d> system: '%s'\n", caller, line, words.c_str());
    return runExec(argv, -1);
}

static void delete_pid(void)
{
    char path[512];
    if (run_root_path(path, sizeof path, pid_file) == 0)
        unlink(path);
}

static int write_pid(void)
{
    char path[512];
    if (run_root_path(path, sizeof path, pid_file) != 0)
        return -1;
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    fprintf(f, "%d", (int)getpid());
    return fclose(f);
}

/* The orderly stop with the exit status: main thread only; the handlers and the broker thread
 * set flags. Every end of the start comes here, so that no thread is left running or joinable
 * when exit() destroys what they use. */
[[noreturn]] static void client_end(int status)
{
    // Set first, so that loops polling the flag give up before the stops below begin.
    client_stopping = 1;
    INFO("Close port signal\n");
    wifi_diag_free();
    // The broker thread ends before the model and the context are taken apart, so no notice is
    // handled meanwhile.
    ipc_thread_stop();
    virtual_cfg_finalize();
    CwmpContext *ctx = the_context;
    if (ctx) {
        cwmp_stop_listener(ctx);
        bool stun_ended = cwmp_stop_stun(ctx);
        transfer_download_stop();
        transfer_upload_stop();
        // Unpublished before the free, so cwmp_get_context returns null rather than a freed
        // pointer.
        the_context = nullptr;
        /* A thread still in a session keeps using the context until the process ends. */
        if (stun_ended)
            cwmp_free(ctx);
    }
    ModulePeerStop();
    // Needed here as well as in at_exit_cleanup, which is registered late in client_main and does
    // not run for ends before that.
    delete_pid();
    fflush(nullptr);
    exit(status);
}

[[noreturn]] static void orderly_stop(void)
{
    client_end(0);
}

// exit() in a forked child runs inherited handlers too; comparing with own_pid keeps a child from
// deleting the running parent's pid file.
static void at_exit_cleanup(void)
{
    if (getpid() != own_pid)
        return;
    INFO("Close port\n");
    delete_pid();
}

// Runs in signal context, so it stores plain values and leaves the logging to check_signals.
// client_stopping is set too because stop_signal is private here, while config_fetch_tree polls
// client_stopping through a pointer.
static void on_stop_signal(int sig, siginfo_t *info, void *)
{
    stop_signal = sig;
    stop_sender = info ? info->si_pid : 0;
    client_stopping = 1;
}

static void on_usr1(int)
{
    reapply_trace = 1;
}

static void on_sigpipe(int, siginfo_t *, void *)
{
    pipe_signals = pipe_signals + 1;
}

static bool stop_requested(void)
{
    return stop_signal || client_stopping || client_restart;
}

/* Waits for a ready eNetworkConnectionStatus from module 4, asking again every 2 s. */
static int wait_network(void)
{
    const uint8_t ask[2] = {74, 0};
    MsgSend(ask, 4, sizeof ask);
    int polls = 0;
    while (!stop_requested()) {
        uint8_t *f = GetMsgFromQueue(100);
        if (!f) {
            // Only empty polls are counted: 20 of them at 100 ms make the 2 s. Frames of other
            // kinds are dropped without advancing the count.
            if (++polls % 20 == 0)
                MsgSend(ask, 4, sizeof ask);
            continue;
        }
        const broker_msg *h = (const broker_msg *)f;
        NetworkStatus ns;
        // The order of these conditions matters: the length is tested before the command byte is
        // read, and the parse fills ns before network_status_ready looks at it.
        bool ready = h->len > 0 && f[sizeof(broker_msg)] == 75 && h->src == 4 &&
                     network_status_parse(f + sizeof(broker_msg), h->len, &ns) == 0 && network_status_ready(&ns);
        free(f);
        if (ready) {
            network_status_set(&ns);
            return 0;
        }
    }
    return -1;
}

// Returns 0 on success and also when a stop or restart was asked for, so client_main must check
// stop_requested after it; -1 means a real failure and gets the error message.
static int client_startup(void)
{
    static const uint8_t groups[] = {0x81, 0x80, 0x89, 0x8B, 0xFE};
    if (InitLibParams(11, groups, sizeof groups, module_socket) != 0)
        return -1;
    SetModuleLoop(0);
    if (ModulePeerStart() != 0)
        return -1;
    ModulePeerWaitReady(5000);
    const uint8_t ask[2] = {74, 0};
    MsgSend(ask, 4, sizeof ask);
    sd_notify(0, "READY=1");
    if (wait_network() != 0)
        return stop_requested() ? 0 : -1;

    srandom((unsigned)time(nullptr));
    // random() % 6 gives 0 to 5, so the delay is 5 to 10 seconds before the divisor, which spreads
    // the requests of phones started together.
    int delay = (int)(random() % 6) + 5;
    INFO("Random timeout %d\n", delay);
    client_sleep_scaled(delay);

    // This thread takes the answers from the queue itself, and both trees are complete before the
    // broker thread is started.
    pthread_mutex_lock(&config_mutex);
    INFO("Init common config: Start\n");
    int r = config_fetch_tree("config", &cfg_common, &client_stopping, nullptr);
    if (r == 0) {
        INFO("Init monitoring config: Start\n");
        r = config_fetch_tree("Monitoring", &cfg_monitoring, &client_stopping, nullptr);
    }
    pthread_mutex_unlock(&config_mutex);
    if (r != 0)
        return stop_requested() ? 0 : -1;
    if (ipc_thread_start() != 0) {
        // A thread that cannot start is treated as a restart: client_main sees the flag and goes
        // to orderly_stop, ending with status 0.
        client_restart = 1;
        return 0;
    }
    pthread_mutex_lock(&config_mutex);
    WanAddressing w = {};
    wan_addressing_read(&w, cfg_common);
    client_acs_from_dhcp = wan_acs_from_dhcp(&w);
    session_hooks_build_device();
    settings_read(&acs_settings, cfg_common, cfg_monitoring);
    pthread_mutex_unlock(&config_mutex);
    return 0;
}

static int install_handlers(void)
{
    struct sigaction sa = {};
    sa.sa_handler = on_usr1;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGUSR1, &sa, nullptr) != 0) {
        fprintf(stderr, "Signal handler error\n");
        client_end(1);
    }
    struct sigaction st = {};
    st.sa_sigaction = on_stop_signal;
    st.sa_flags = SA_SIGINFO;
    sigemptyset(&st.sa_mask);
    sigaction(SIGTERM, &st, nullptr);
    struct sigaction sp = {};
    sp.sa_sigaction = on_sigpipe;
    sp.sa_flags = SA_SIGINFO;
    sigemptyset(&sp.sa_mask);
    sigaction(SIGPIPE, &sp, nullptr);
    return 0;
}

/* Handles what signal handlers only flagged; true when the stop must begin. */
static bool check_signals(void)
{
    if (reapply_trace) {
        // Cleared before the work, so a signal that arrives during it sets the flag again for the
        // next check.
        reapply_trace = 0;
        settings_apply_trace(&acs_settings);
    }
    if (pipe_signals) {
        pipe_signals = 0;
        INFO("Received signal: %d\n", SIGPIPE);
    }
    if (stop_signal) {
        INFO("Received signal: %d\n", (int)stop_signal);
        FATAL("Signal from PID: %lu\n", (unsigned long)stop_sender);
        return true;
    }
    return client_stopping || client_restart;
}

/* Adds the events of this start; *added: those to clear after the first session. */
static void startup_events(CwmpContext *ctx)
{
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    TessalyStatus st;
    // An unreadable status file, as after factoryResetHandler removed it, adds BOOTSTRAP to BOOT.
    // With a file, BOOTSTRAP is added only if a URL was stored and differs from the current one;
    // an unchanged URL gives BOOT alone, or BOOT and M_REBOOT when the reboot mark is set.
    if (status_file_read(&st) != 0) {
        cwmp_add_event(ctx, EV_BOOTSTRAP, nullptr);
    } else {
        if (st.m_reboot)
            cwmp_add_event(ctx, EV_M_REBOOT, st.commandkey);
        if (st.has_url && st.url[0] && strcmp(st.url, acs_settings.URL) != 0)
            cwmp_add_event(ctx, EV_BOOTSTRAP, nullptr);
    }
    // Rewritten with the reboot mark 0 and the URL now in use, so the next start compares with
    // this URL and does not report the same reboot again. The script runs after the write to see
    // the new content.
    status_file_write(0, nullptr, acs_settings.URL);
    CLIENT_EXEC("save_tessaly.sh");
}

// STUN starts only with both sockets open: if the test port fails, cwmp_stop_stun undoes the
// first. In either case the client carries on without STUN.
static void start_stun(CwmpContext *ctx)
{
    if (cwmp_open_stun_port(ctx, STUN_PARTICULAR_PORT) != 0)
        return;
    INFO("particular socket was opened\n");
    if (cwmp_open_stun_port(ctx, STUN_TEST_PORT) != 0) {
        cwmp_stop_stun(ctx);
        return;
    }
    INFO("test socket was opened\n");
    cwmp_start_stun(ctx);
}

static void write_back(void)
{
    /* The running value is what is written, before it is written: the broker thread may
     * handle the write's own notice before PutConfigSet returns, and a difference restarts. */
    pthread_mutex_lock(&config_mutex);
    acs_settings.STUNEnable = acs_settings.NATMode == 2;
    pthread_mutex_unlock(&config_mutex);
    config_object *req = settings_write_back(&acs_settings);
    if (!req || PutConfigSet(req) != 0)
        ERROR("Can't write the TR-069 settings back\n");
    free_config_object(req);
}

/* One notice's values into the running client and its model (config_mutex held). */
static void apply_notice(CwmpContext *ctx, config_object *n)
{
    // A notice may carry just one of the two credentials; the other keeps its running value, and
    // the engine is given the pair again. The password arrives encrypted and is decrypted on its
    // way into acs_settings.
    if (config_holds(n, TR069_NODE_CONNREQ)) {
        const char *u = tr069_key_value(n, KEY_CONNREQ_USERNAME);
        const char *p = tr069_key_value(n, KEY_CONNREQ_PASSWORD);
        if (u) {
            INFO("New ConnectionRequestUsername: '%s'\n", u);
            snprintf(acs_settings.ConnectionRequestUsername, TEXT_CRED, "%s", u);
        }
        if (p) {
            INFO("New ConnectionRequestPassword: '******'\n");
            settings_decrypt(p, acs_settings.ConnectionRequestPassword, TEXT_CRED);
        }
        cwmp_set_connection_request(ctx, ctx->connreq_address.c_str(), connreq_port,
                                    acs_settings.ConnectionRequestUsername,
                                    acs_settings.ConnectionRequestPassword);
    }
    session_hooks_config_changed(ctx);
}

/* Main-loop step 2: values from the waiting notices into the running client. */
static void apply_config_change(CwmpContext *ctx)
{
    // Cleared before the notices are taken: one that arrives during the work sets the flag again
    // and is applied on the next turn, whereas clearing afterwards could lose it.
    client_config_changed = 0;
    /* The session lock first, then the configuration mutex (the documented order). */
    if (cwmp_session_lock(ctx) != 0)
        return;
    pthread_mutex_lock(&config_mutex);
    cwmp_defer_sessions(1);
    if (cfg_common && cfg_monitoring) {
        /* Every notice since the last turn, merged: a value an earlier one carried and a
         * later one replaced never reaches the model. */
        if (config_object *n = cfg_notice_take()) {
            // cfg_notify owns the merged notice last applied, so the earlier one is freed as n
            // takes its place.
            free_config_object(cfg_notify);
            cfg_notify = n;
            apply_notice(ctx, n);
            session_hooks_rebuild_device(ctx);
        }
    } else {
        ERROR("Signal handler error\n");
    }
    cwmp_defer_sessions(0);
    pthread_mutex_unlock(&config_mutex);
    cwmp_session_unlock(ctx);
    // Called with both locks released, because sessions here run under the session lock and
    // handlers such as rebootHandler take config_mutex.
    cwmp_run_deferred(ctx);
}

static void main_loop(CwmpContext *ctx, const char *iface, const char *start_ip)
{
    for (;;) {
        if (client_restart) {
            INFO("Need to restart client\n");
            return;
        }
        if (check_signals())
            return;
        if (client_config_changed)
            apply_config_change(ctx);
        client_sleep(0, 500);
        /* One lookup per turn: a missing address must not stall the loop. */
        char ip[64];
        get_ip_by_interface(iface, ip, sizeof ip, 0);
        // The trylock is only a probe: while another thread holds config_mutex the restart is put
        // off, and the next turn compares the address again.
        if (strcmp(ip, start_ip) != 0 && pthread_mutex_trylock(&config_mutex) == 0) {
            pthread_mutex_unlock(&config_mutex);
            INFO("IP was changed -> restart\n");
            return;
        }
        if (periodic_due(client_connreq_busy)) {
            // If another thread holds the session lock, this turn is skipped instead of waiting,
            // so the loop keeps checking its flags.
            if (cwmp_session_trylock(ctx) != 0)
                continue;
            cwmp_add_event(ctx, EV_PERIODIC, nullptr);
            cwmp_run_session(ctx);
            // Reset before the unlock, so the next session does not inherit this one's setting.
            ctx->use_basic_auth = 0;
            cwmp_session_unlock(ctx);
        }
    }
}

int client_main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    own_pid = getpid();
    /* Until install_handlers puts the logging handler in place. */
    ignoreBrokenPipe();
    trace_configure(0, nullptr, nullptr);
    if (client_startup() != 0) {
        fprintf(stderr, "tessaly: Start tessaly failed: can't get config from Sorrel\n");
        ipc_thread_stop();
        ModulePeerStop();
        return -1;
    }
    if (stop_requested())
        orderly_stop();
    install_handlers();
    settings_apply_trace(&acs_settings);
    write_pid();

    NetworkStatus ns;
    network_status_get(&ns);
    if (!ns.iface[0]) {
        ERROR("Name of LAN interface is empty. Abort!\n");
        client_sleep(2, 0);
        client_end(1);
    }
    INFO("Try to get IP address from %s\n", ns.iface);
    char ip[64];
    if (get_ip_by_interface(ns.iface, ip, sizeof ip, 1) != 0)
        orderly_stop();

    while (!acs_settings.Enable) {
        if (check_signals())
            orderly_stop();
        client_sleep(1, 0);
    }
    // Both conditions must hold. The file's values then replace the configured URL and credentials
    // before the steps below hand these to the engine.
    if (client_acs_from_dhcp && strcmp(acs_settings.DhcpPriority, "DHCP") == 0) {
        INFO("reading acs params from file: '%s'\n", "/etc/acs.conf");
        acs_conf_read(acs_settings.URL, acs_settings.Username, acs_settings.Password);
        INFO("  URL='%s'\n", cwmp_url_for_log(acs_settings.URL).c_str());
        INFO("  USERNAME='%s'\n", acs_settings.Username);
    }
    INFO("Got IP address from %s, ip is %s\n", ns.iface, ip);
    CwmpContext *ctx = cwmp_context_new(ns.iface);
    if (!ctx)
        orderly_stop();
    // From here on client_end finds the context and tears it down; ends before this line have none
    // to free.
    the_context = ctx;
    cwmp_tls_prepare(ctx);

    struct sigaction si = {};
    si.sa_sigaction = on_stop_signal;
    si.sa_flags = SA_SIGINFO;
    sigemptyset(&si.sa_mask);
    if (sigaction(SIGINT, &si, nullptr) != 0 || atexit(at_exit_cleanup) != 0) {
        ERROR("Signal handler error\n");
        client_end(1);
    }
    INFO("stage 1\n");
    cwmp_set_device_id(ctx, acs_settings.Manufacturer, acs_settings.ManufacturerOUI, acs_settings.ProductClass,
                       acs_settings.SerialNumber);
    if (!acs_settings.URL[0]) {
        ERROR("URL is not specified\n");
        client_end(1);
    }
    INFO("set destination ACS addr: %s\n", cwmp_url_for_log(acs_settings.URL).c_str());
    if (cwmp_set_acs_url(ctx, acs_settings.URL) != 0) {
        client_end(1);
    }
    if (acs_settings.NATMode == 2) {
        INFO("NAT mode is STUN, address = %s:%d; minkap = %d, maxkap = %d\n", acs_settings.STUNServerAddress,
             acs_settings.STUNServerPort, acs_settings.STUNMinimumKeepAlivePeriod,
             acs_settings.STUNMaximumKeepAlivePeriod);
        cwmp_set_stun_server(ctx, acs_settings.STUNServerAddress);
        cwmp_set_stun_port(ctx, acs_settings.STUNServerPort);
        cwmp_set_stun_keepalive(ctx, acs_settings.STUNMaximumKeepAlivePeriod, acs_settings.STUNMinimumKeepAlivePeriod);
    } else if (acs_settings.NATMode == 1)
        INFO("NAT mode is manual, address = %s\n", acs_settings.NATAddress);
    else
        INFO("NAT mode is off\n");
    if (acs_settings.Username[0] && acs_settings.Password[0]) {
        INFO("set auth data: user: '%s'\n", acs_settings.Username);
        cwmp_set_auth(ctx, acs_settings.Username, acs_settings.Password);
    } else {
        INFO("No ACS Authenitication data\n");
    }

    char path[512];
    run_root_path(path, sizeof path, PATTERN_FILE);
    ctx->pattern_root = pattern_load(path);
    run_root_path(path, sizeof path, NOTIFICATION_FILE);
    // Takes the path up to its last slash, so /a/b/file gives /a/b. mkdir also reports an error
    // when the directory exists, so the test is left to cwmp_notification.
    std::string dir(path, strrchr(path, '/'));
    mkdir(dir.c_str(), 0700);
    if (cwmp_notification(ctx, path) != 0) {
        ERROR("Can't create notification file\n");
        client_end(1);
    }
    // Replaces a "need reboot" left from before the restart. It must be in place before the
    // transfers start, or update_allowed would refuse a queued download.
    set_update_state("can update");
    session_hooks_register(ctx);
    cwmp_transfer_download_request = transfer_download_request;
    cwmp_transfer_upload_request = transfer_upload_request;
    // The hold is set before the transfers start and lifted only after the first session has
    // succeeded and the listener runs.
    queue_set_hold(1);
    run_root_path(path, sizeof path, queue_file);
    if (transfer_download_start(ctx, path) != 0 || transfer_upload_start(ctx) != 0)
        orderly_stop();

    snprintf(acs_settings.ConnectionRequestURL, sizeof acs_settings.ConnectionRequestURL, "http://%s:%d", ip,
             connreq_port);
    INFO("set connection request url: %s\n", acs_settings.ConnectionRequestURL);
    cwmp_set_connection_request(ctx, ip, connreq_port, acs_settings.ConnectionRequestUsername,
                                acs_settings.ConnectionRequestPassword);
    write_back();
    session_hooks_engine_values();
    wifi_diag_init(ctx);
    /* STUN once the notification attributes and the receiver's credentials are in place: its
     * value changes travel with the first Inform, and a UDP request is checked from the start. */
    if (acs_settings.NATMode == 2)
        start_stun(ctx);

    startup_events(ctx);
    /* A firmware download applied before the last restart is reported by the first session. */
    TransferRequest done;
    // The queue entry is removed only after the first session succeeded. If that session fails,
    // the client ends with the entry still queued, and the next start can find and report it
    // again.
    bool have_done = queue_find_done_download(&done);
    if (have_done) {
        cwmp_session_lock(ctx);
        transfer_queue_complete(ctx, true, done.CommandKey, (int)done.FaultCode, done.FaultString,
                                (long)done.request_time, 0);
        cwmp_session_unlock(ctx);
    }

    // Looked up again because the address may have changed during start-up, and the connection
    // request URL already holds the old one.
    char again[64];
    get_ip_by_interface(ns.iface, again, sizeof again, 1);
    if (strcmp(again, ip) != 0) {
        INFO("IP was changed -> restart\n");
        orderly_stop();
    }
    cwmp_session_lock(ctx);
    int first = cwmp_run_session(ctx);
    cwmp_clear_pending_events(ctx, EV_BOOTSTRAP | EV_M_REBOOT);
    cwmp_session_unlock(ctx);
    // A signal is checked before the session's result, so the log names the signal and not a
    // failed session.
    if (stop_signal && check_signals())
        orderly_stop();
    if (first != 0) {
        ERROR("First session failed... restart\n");
        orderly_stop();
    }
    if (cwmp_connreq_credentials(ctx)->empty())
        ERROR("Warning: no connection request credentials: any GET on port %d opens a session\n", connreq_port);
    // Started after the first session, so a connection request cannot open one before the boot
    // events were delivered.
    if (cwmp_start_listener(ctx) != 0) {
        client_end(1);
    }

    // An interval of 0 counts as disabled even when the flag is set.
    if (acs_settings.PeriodicInformEnable && acs_settings.PeriodicInformInterval) {
        set_periodic_inform(1, acs_settings.PeriodicInformInterval, acs_settings.PeriodicInformTime);
    } else {
        INFO("Periodic inform disabled\n");
    }
    queue_set_hold(0);
    if (have_done)
        queue_remove(&done, TRANSFER_DOWNLOAD);
    periodic_start(1);
    main_loop(ctx, ns.iface, ip);
    orderly_stop();
}
