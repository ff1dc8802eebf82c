// Tolliver: one request {39, 0} to the UI program, the first answer decides the exit code.
#include "tolliver.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "broker_msg.h"
#include "phone/parley.h"

namespace {

// Registers with the broker, sends one request to the UI program and turns the first answer from
// it into a printed line and an exit code. A single alarm limits the whole exchange: its handler
// only sets a flag, and both wait loops look at that flag between short polls. Once registration
// has succeeded, each way out passes through finish.
const uint8_t module_id = MODULE_TOLLIVER;
const uint8_t groups[] = {0x84, 0xFE};
const char socket_path[] = "/var/run/tolliver.sock";
const uint8_t upgrade_request = 39;
const unsigned answer_timeout_s = 40;
// Also limits how long a wait can go on before the loops look at the timeout flag again.
const int poll_ms = 20;

const tolliver_answer answers[] = {
    {10, "upgrade status set successfully", 0},
    {11, "Error at set upgrade status", 1},
    {146, "Exist active calls on phone", 5},
};

volatile sig_atomic_t timed_out = 0;

// Tests shorten the wait by TOLLIVER_TEST_TIME_DIVISOR; unset, the device waits the full time.
void arm_answer_timer()
{
    const char *v = getenv("TOLLIVER_TEST_TIME_DIVISOR");
    long divisor = v ? strtol(v, nullptr, 10) : 1;
    // Text that is no number gives 0 from strtol and so counts as 1, the full wait.
    if (divisor < 1)
        divisor = 1;
    long ms = answer_timeout_s * 1000L / divisor;
    if (ms < 1)
        ms = 1;  // a zero timer would never fire
    struct itimerval t = {};
    t.it_value.tv_sec = ms / 1000;
    // The microseconds must stay below one million, hence the split: 5250 ms becomes 5 s and
    // 250000 us.
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Printing and stopping the peer are not allowed in a signal handler, so they are left to the main
// loop.
void on_alarm(int)
{
    timed_out = 1;
}

int finish(int code)
{
    ModulePeerStop();
    fflush(stdout);
    return code;
}

int timeout_exit()
{
    printf("Config timeout elapsed - may be Wendle not run? Signal %d terminated app\n", SIGALRM);
    return finish(1);
}

int connection_lost()
{
    printf("Broker connection lost\n");
    return finish(1);
}

}  // namespace

const tolliver_answer *tolliver_answer_for(uint8_t command)
{
    for (const tolliver_answer &a : answers) {
        if (a.command == command)
            return &a;
    }
    return nullptr;
}

int tolliver_run(void)
{
    // The handler must be in place before the timer starts, since SIGALRM by default ends the
    // process without a message.
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);

    if (InitLibParams(module_id, groups, sizeof groups, socket_path) != 0 || SetModuleLoop(0) != 0 ||
        ModulePeerStart() != 0) {
        fprintf(stderr, "Unable to register with the broker\n");
        return 1;
    }
    // The whole exchange, the wait for the broker included, is bounded by the alarm.
    arm_answer_timer();
    while (ModulePeerWaitReady(poll_ms) != 0) {
        if (timed_out)
            return timeout_exit();
    }
    const uint8_t request[2] = {upgrade_request, 0};
    if (MsgSend(request, MODULE_PHONE, sizeof request) != 0)
        return connection_lost();

    while (!timed_out) {
        uint8_t *frame = GetMsgFromQueue(poll_ms);
        if (!frame) {
            // No frame means either a quiet poll or a lost connection; only the second ends the
            // run.
            if (!ModulePeerIsConnected())
                return connection_lost();
            continue;
        }
        const broker_msg *m = reinterpret_cast<const broker_msg *>(frame);
        // Sender and command are copied out because the frame is freed before they are used. An
        // empty payload counts as command 0, which is not in the table and ends with 1.
        uint8_t src = m->src;
        uint8_t command = m->len > 0 ? m->payload[0] : 0;
        free(frame);
        // Only the UI program answers; the broker names the sender from its connection.
        if (src != MODULE_PHONE) {
            fprintf(stderr, "Ignored command %d from module %d\n", command, src);
            continue;
        }
        if (const tolliver_answer *a = tolliver_answer_for(command)) {
            printf("%s\n", a->line);
            return finish(a->exit_code);
        }
        printf("Unknown status code: %d\n", command);
        return finish(1);
    }
    return timeout_exit();
}
