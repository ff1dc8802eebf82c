// sim-netd: the network daemon stand-in on module 4. It follows its interface's link and IPv4
// addresses as the kernel reports them; SIGUSR1 takes the network down, SIGUSR2 brings it up,
// and the control FIFO takes the lines netd_control understands, each until the interface
// itself changes.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "netd.h"
#include "netd_link.h"
#include "phone/parley.h"
#include "../control_fifo.h"
#include "phone/run_root.h"
#include "phone/sundry.h"

namespace {

std::atomic<int> g_stop{0};
std::atomic<int> g_down{0};
std::atomic<int> g_up{0};

void on_signal(int sig)
{
    if (sig == SIGUSR1)
        g_down.store(1);
    else if (sig == SIGUSR2)
        g_up.store(1);
    else
        g_stop.store(1);
}


// What the kernel says of st's interface, the start of what is followed.
void look_at_interface(netd_state *st)
{
    netd_link_state(st->iface, &st->seen_status, &st->seen_link);
}

void read_control(int fd, std::string &pending, netd_state *st)
{
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const std::string before = st->iface;
            netd_control(st, pending.substr(0, nl).c_str());
            if (before != st->iface)
                look_at_interface(st);
            pending.erase(0, nl + 1);
        }
        if (pending.size() > 4096)
            pending.clear();  // a line that long is no command
    }
}

void write_pid_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fprintf(f, "%d\n", getpid());
        fclose(f);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::string iface = "lo", control = "/tmp/sim-netd.ctl", pid_file = "/tmp/pid/sim-netd.pid";
    int up = 1;
    static const struct option opts[] = {
        {"iface", required_argument, nullptr, 'i'}, {"down", no_argument, nullptr, 'd'},
        {"control", required_argument, nullptr, 'c'}, {"pid-file", required_argument, nullptr, 'p'},
        {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
        switch (c) {
        case 'i': iface = optarg; break;
        case 'd': up = 0; break;
        case 'c': control = optarg; break;
        case 'p': pid_file = optarg; break;
        default:
            fprintf(stderr,
                    "usage: sim-netd [--iface NAME] [--down] [--control DEVICE_PATH] [--pid-file DEVICE_PATH]\n"
                    "  defaults: lo, up, /tmp/sim-netd.ctl, /tmp/pid/sim-netd.pid (under PHONE_ROOT)\n");
            return c == 'h' ? 0 : 2;
        }
    }
    if (iface.empty() || iface.size() >= NETD_IFACE_LEN || control[0] != '/' || pid_file[0] != '/') {
        fprintf(stderr, "sim-netd: bad interface name or path\n");
        return 2;
    }

    logSetIdent("sim-netd");
    logSetOutput(1, "Telnet");
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaction(sig, &sa, nullptr);

    netd_state st;
    netd_init(&st, iface.c_str(), up);
    // Opened before the first look, so that no change falls between the two.
    const int link = netd_link_open();
    if (link < 0)
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_WARNING, "netd", __LINE__, "cannot follow %s: %s", iface.c_str(),
                 strerror(errno));
    look_at_interface(&st);
    if (up) {
        st.status = st.seen_status;
        st.link = st.seen_link;
    }
    // The signals stay blocked but in the wait below, which they end; the bus client's
    // thread never takes them.
    sigset_t handled, before;
    sigemptyset(&handled);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaddset(&handled, sig);
    pthread_sigmask(SIG_BLOCK, &handled, &before);
    const uint8_t no_groups[] = {0};
    if (InitLibParams(MODULE_NETWORK, no_groups, 1, "/var/run/network.sock") != 0 || ModulePeerStart() != 0) {
        fprintf(stderr, "sim-netd: cannot start the bus client\n");
        return 1;
    }
    int ctl = openControlFifo(phone_path(control));
    if (ctl < 0)
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_WARNING, "netd", __LINE__, "no control FIFO at %s", control.c_str());
    write_pid_file(phone_path(pid_file));
    // The line tells scripts that requests are served from now on; without a broker the
    // daemon starts all the same and serves once the broker is there.
    if (ModulePeerWaitReady(2000) == 0)
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_INFO, "netd", __LINE__, "started: iface %s %s", st.iface,
                 st.status == 1 && st.link == 0 ? "up" : "down");

    std::string pending;
    while (!g_stop.load()) {
        if (g_down.exchange(0))
            netd_control(&st, "down");
        if (g_up.exchange(0))
            netd_control(&st, "up");
        if (ctl >= 0)
            read_control(ctl, pending, &st);
        if (link >= 0 && netd_link_drain(link) > 0) {
            int32_t status = st.seen_status, now = st.seen_link;
            if (netd_link_state(st.iface, &status, &now) == 0)
                netd_observe(&st, status, now);
        }
        if (uint8_t *f = GetMsgFromQueueNoWait()) {
            netd_handle_frame(&st, f);
            free(f);
            continue;
        }
        // Until a frame, a control line or a signal comes.
        pollfd fds[3] = {{ModulePeerQueueFd(), POLLIN, 0}, {ctl, POLLIN, 0}, {link, POLLIN, 0}};
        const timespec step = {0, 20 * 1000 * 1000};
        ppoll(fds, 3, fds[0].fd < 0 ? &step : nullptr, &before);
    }
    ModulePeerStop();
    unlink(phone_path(pid_file).c_str());
    if (ctl >= 0)
        close(ctl);
    if (link >= 0)
        close(link);
    return 0;
}
