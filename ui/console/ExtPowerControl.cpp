// Power notices of the modules' supply.
#include "console/ExtPowerControl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <phone/run_root.h>

#include "console/ConsoleLog.h"
#include "console/ExtConsoleManager.h"

namespace {
// Turns power signals into calls of the manager. The signal handler writes the number to a socket
// pair, the notifier wakes readPipe in the event loop, and onSignal maps the number to a state.
// init must install the handlers before readState registers the process, since an unhandled signal
// 40 or 41 would end it.
const char kLogSource[] = "console/ExtPowerControl";
const char kDevice[] = "/dev/ext_con";

// [0] written by the handler, [1] read by the notifier. Made once per process.
int g_pipe[2] = {-1, -1};

void onPowerSignal(int signal)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    if (write(g_pipe[0], &byte, 1) < 0) {
        // Nothing to do in a handler: the notice is lost only when the pipe is full.
    }
    errno = saved;
}
}  // namespace

namespace ExtConsole {

ExtPowerControl::ExtPowerControl(ExtConsoleManager *manager) : m_manager(manager) {}

ExtPowerControl::~ExtPowerControl() = default;

void ExtPowerControl::init(PowerState &state)
{
    // Non-blocking on both ends: the handler cannot hang on a full buffer, and readPipe's loop
    // ends once the buffer is empty.
    if (g_pipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        EXT_LOG(LOG_FLAG_ERROR, "Couldn't create power socketpair");
        g_pipe[0] = g_pipe[1] = -1;
    }
    if (g_pipe[1] >= 0) {
        m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ExtPowerControl::readPipe);
        struct sigaction sa = {};
        sa.sa_handler = onPowerSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(kSignalUp, &sa, nullptr);
        sigaction(kSignalDown, &sa, nullptr);
    }
    readState(state);
}

void ExtPowerControl::readState(PowerState &state)
{
    FILE *device = fopen(phone_path(kDevice).c_str(), "r+");
    if (!device) {
        EXT_LOG(LOG_FLAG_ERROR, "Unable to read %s file", kDevice);
        // Without the device the supply counts as down, and no pid is registered.
        state = PowerDown;
        return;
    }
    // 128 bytes of text plus the closing zero, so status[n] stays inside the array.
    char status[129] = {};
    const size_t n = fread(status, 1, sizeof status - 1, device);
    status[n] = '\0';
    state = strstr(status, "OK") ? PowerUp : PowerDown;
    // Between a read and a write of a stream the position must be set.
    fseek(device, 0, SEEK_CUR);
    fprintf(device, "%d", static_cast<int>(getpid()));
    fclose(device);
}

void ExtPowerControl::readPipe()
{
    char received[64];
    ssize_t n;
    // Drains everything waiting and applies it in order, so after 40, 41 the state ends as up.
    while ((n = read(g_pipe[1], received, sizeof received)) > 0)
        for (ssize_t i = 0; i < n; i++)
            onSignal(static_cast<unsigned char>(received[i]));
}

void ExtPowerControl::onSignal(int signal)
{
    PowerState state;
    // Any number other than 40 counts as power up; the handler is installed for 40 and 41 only.
    if (signal == kSignalDown) {
        state = PowerDown;
        EXT_LOG(LOG_FLAG_SIGNAL, "Console power down!");
    } else {
        state = PowerUp;
        EXT_LOG(LOG_FLAG_SIGNAL, "Console power UP!");
    }
    m_manager->setPowerState(state);
}

}  // namespace ExtConsole
