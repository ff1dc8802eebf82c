/* Start-up, main loop, signals and shutdown of the SIP program. */
#include "core/app.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "database/database.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "net/net_status.h"
#include "core/pbx_itc.h"
#include "core/pbx_ports.h"
#include "net/pbx_watch.h"
#include "phone/run_root.h"
#include "phone/sundry_signals.h"
#include "links/send_message_to_quillon.h"
#include "core/sip_seams.h"
#include "core/ut/ut.h"

// Brings the SIP program up, runs its endless loop and takes it down again. voip_main makes the
// internal queue and the wake descriptor before it installs the signal handlers, so a handler
// finds both in place. The handlers do little themselves: they raise stop_flag and write to
// wake_fd, post a code on the queue, or end the process at once on a fault. voip_shutdown leaves
// through _exit, so control does not come back to the loop from there.
#define LOG_SRC "main"
#include "core/voip_log.h"

#define VOIP_PID_FILE "/tmp/pid/voip.pid"
/* Longest wait for a running SIP stack to stop: its deferred restart ends within 30 s. */
static const int SHUTDOWN_SIP_WAIT_S = 35;

std::atomic<int> stop_flag{0};
// Zero until voip_main stores it. A forked child inherits the value but has another pid, which is
// how app_request_stop tells the two apart.
static pid_t main_pid;
static int app_queue = -1;
static int wake_fd = -1;

int app_wake_fd(void)
{
    return wake_fd;
}

int app_queue_id(void)
{
    return app_queue;
}

void app_request_stop(void)
{
    int expected = 0;
    // A child that inherited the handlers also shares the eventfd, so without this test a signal
    // to the child would wake the parent's loop. Calls made before main_pid is set pass.
    if (getpid() != main_pid && main_pid != 0)
        return;
    // One caller alone turns 0 into 1, so the log line and the wake-up happen once even when
    // several threads take a signal together.
    if (!stop_flag.compare_exchange_strong(expected, 1))
        return;
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, LOG_SRC, __LINE__,
                   "Received signal for shutdown application\n");
    // The eventfd counter stays above zero until it is read, so a stop that arrives just before
    // the main loop starts waiting is not lost.
    if (wake_fd >= 0)
        eventfd_write(wake_fd, 1);
}

// A positive si_code means the kernel raised the signal. A SIGFPE sent with kill() carries SI_USER
// (0) and therefore counts as an ordinary stop request.
static void on_stop_signal(int sig, siginfo_t *info, void *ctx)
{
    (void)ctx;
    // A real arithmetic fault would come straight back if the handler returned.
    if (sig == SIGFPE && info && info->si_code > 0) {
        logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, LOG_SRC, __LINE__,
                       "Received SIGFPE fault - can not do anything\n");
        _exit(EXIT_FAILURE);
    }
    app_request_stop();
}

// Returning would run the faulting instruction again, so the process ends here, with 255 to tell
// it from the 1 of a SIGFPE fault.
static void on_fault_signal(int sig)
{
    (void)sig;
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, LOG_SRC, __LINE__,
                   "###############################################\n#\n"
                   "# Received SIGSEGV signal - can not do anything\n#\n"
                   "###############################################\n");
    _exit(255);
}

static void on_reinit_signal(int sig)
{
    (void)sig;
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, LOG_SRC, __LINE__, "app: REINIT");
    // Length 0 keeps __app_snd_msg on its stack buffer, so it neither allocates nor reaches its
    // LOG_ calls inside the handler.
    __app_snd_msg(APP_MSG_REINIT, 0, NULL, 1);
}

// Handler of SIGUSR2. Unlike on_stop_signal it leaves stop_flag alone and just posts the shutdown
// code.
static void app_test(int sig)
{
    (void)sig;
    logWriteUnsync(LOG_SINK_DEFAULT, LOG_FLAG_SIGNAL, LOG_SRC, __LINE__, "%s: SHUTDOWN", "app_test");
    __app_snd_msg(APP_MSG_SHUTDOWN, 0, NULL, 1);
}

// Up to 255 data bytes travel in the stack buffer; 256 or more take a heap block. A negative len
// counts as 0. With data NULL and len above 0 the payload goes out as zeros, because both buffers
// start cleared.
int __app_snd_msg(int code, int len, const void *data, int wake)
{
    enum { INLINE_DATA = 255 };
    union {
        struct ut_queue_msg msg;
        uint8_t bytes[sizeof(struct ut_queue_msg) + INLINE_DATA];
    } local;
    struct ut_queue_msg *msg = &local.msg;
    if (len < 0)
        len = 0;
    if (len > INLINE_DATA) {
        LOG_W("%s() sending %d but buf %ld, alloc mem", "__app_snd_msg", len, (long)INLINE_DATA);
        msg = (struct ut_queue_msg *)calloc(1, sizeof *msg + (size_t)len);
        if (!msg) {
            LOG_E("APP_SND_MSG: Unable to initialize memory in 'app_snd_msg' so message is is not sent");
            return -1;
        }
    } else {
        memset(&local, 0, sizeof local);
    }
    // System V queues accept only positive message types.
    msg->mtype = 1;
    msg->code = code;
    msg->data_len = len;
    if (len && data)
        memcpy(msg->data, data, (size_t)len);
    int r = -1;
    // The size passed leaves out mtype, as System V counts just the bytes after it.
    if (app_queue >= 0)
        r = ut_queue_send(app_queue, msg, sizeof *msg - sizeof msg->mtype + (size_t)len);
    if (msg != &local.msg)
        free(msg);
    // The port task is woken even when the queue refused the message; the result tells about the
    // queue alone.
    if (wake)
        itc_ports_signal(&pbx_task);
    return r;
}

void app_close(void)
{
    LOG_D("app: close: -=STARTING=-");
    LOG_D("app: close: hardware");
    LOG_D("app: close: kill HIO task");
    LOG_D("app: close: kill main if timer task");
    LOG_D("app: close: kill timer task");
    LOG_D("app: close: remove queue");
    if (app_queue >= 0) {
        ut_queue_remove(app_queue);
        // With -1 a second app_close skips the removal and __app_snd_msg returns -1 without
        // sending.
        app_queue = -1;
    }
    LOG_D("app: close: net close");
    LOG_D("app: close: complete");
}

void voip_shutdown(void)
{
    switch_off_remote_services(1);
    if (sip_is_enabled()) {
        // A stop during start-up can come before the port task is bound, and itc_send_message
        // refuses an unbound sender.
        if (pbx_task.sock < 0)
            itc_task_init(&pbx_task);
        itc_send_restart(&pbx_task, "sip", 1, 0, 1);
    }
    LOG_I("Shutdown application\n");
    LOG_D("%s: app: SHUTDOWN", "voip_shutdown");
    // A stack that never ran has nothing to stop; one that hangs is not waited for forever.
    // Checked often: the stack usually stops within a fraction of a second.
    const struct timespec step = {0, 50 * 1000 * 1000};
    // 35 * 20 = 700 steps of 50 ms make 35 s at most; a signal can cut a step short.
    for (int waited = 0; sip_is_running() && waited < SHUTDOWN_SIP_WAIT_S * 20; waited++)
        nanosleep(&step, NULL);
    if (sip_is_running())
        LOG_W("%s(): SIP stack still running after %d s\n", "voip_shutdown", SHUTDOWN_SIP_WAIT_S);
    // The ended calls' history rows, and the UI frames queued behind them.
    sql_history_finish();
    LOG_W("VoIP restarting...\n");
    // _exit does not flush stdio buffers, so the last output must be pushed out by hand.
    fflush(stdout);
    _exit(0);
}

// A failure here is not fatal: start-up goes on without the file. voip_main has set umask 077 by
// then, so a new file asked for with 0644 gets 0600.
static void write_pid_file(void)
{
    char path[PATH_MAX];
    if (run_root_path(path, sizeof path, VOIP_PID_FILE) < 0)
        return;
    // /tmp is shared: a link planted under the pid file's name must not be followed.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        LOG_W("cannot write %s: %s\n", VOIP_PID_FILE, strerror(errno));
        return;
    }
    char text[32];
    int n = snprintf(text, sizeof text, "%d\n", (int)getpid());
    if (write(fd, text, (size_t)n) != n)
        LOG_W("cannot write %s: %s\n", VOIP_PID_FILE, strerror(errno));
    close(fd);
}

static void install_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_stop_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGFPE, &sa, NULL);
    signal(SIGSEGV, on_fault_signal);
    // SA_SIGINFO must go before the one-argument handlers are set, since it selects the
    // three-argument form.
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_reinit_signal;
    sigaction(SIGUSR1, &sa, NULL);
    sa.sa_handler = app_test;
    sigaction(SIGUSR2, &sa, NULL);
    ignoreBrokenPipe();
}

// Has no exit of its own: a stop must be noticed inside the called functions.
static void main_loop(void)
{
    srand((unsigned)time(NULL));
    for (;;) {
        voip_ipc_poll();
        check_net_inited();
        pbx_select_pass();
    }
}

int voip_main(void)
{
    umask(077);
    write_pid_file();
    printf("\r\n\r\n   Start ZD-NN VoIP app [%s, %s]\r\n", __DATE__, __TIME__);
    fflush(stdout);
    LOG_D("app: starting");
    load_default_config();

    app_queue = ut_queue_create(run_root_ipc_key(ftok(".", 1)));
    if (app_queue < 0) {
        LOG_E("app: init: Unable to initialize queues, shutting down");
        printf("app: init error, exit\n");
        app_close();
        return -1;
    }
    LOG_D("app: main thread %d", (int)getpid());
    printf("app: end init\n");
    fclose(stdin);
    printf("app: running\n");
    main_pid = getpid();
    printf("Port process start: %d\n", (int)main_pid);
    // Standard input was just closed, so this descriptor may well be 0; tests on it must use >= 0.
    // Non-blocking, because a signal handler writes to it.
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    install_signals();
    printf("PORTS INIT COMPLETE\n");
    fflush(stdout);

    voip_ipc_init();
    waiting_trace();
    waiting_network();
    net_monitor_start();
    sql_delete_all_calls();
    sql_delete_all_blf();
    sql_delete_notify_dialogs();
    sendNotifyDialog(-1, 0);
    sendNotifyBLF(-1);
    waiting_console();
    request_config();
    main_loop();
    return 0;
}
