// sim-consoles: N expansion modules (addresses 1..N) on the run root's /dev/ttyS11 for
// ./run.sh. Control lines come through the FIFO $PHONE_ROOT/tmp/sim-consoles.ctl; what the
// modules saw is rewritten to $PHONE_ROOT/tmp/sim-consoles/state.json after each change.
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "../control_fifo.h"
#include "phone/run_root.h"
#include "simulator.h"

namespace {

// The signal handler sets this flag and the control loop in main tests it, so a stop request takes
// effect between two polls.
std::atomic<int> g_stop{0};

// A handler may run in the middle of any other call, so it only stores the flag; closing and
// cleaning up stay with main.
void onSignal(int)
{
    g_stop.store(1);
}


// The text goes to a second name in the same directory and is then renamed over state.json, so a
// reader finds either the old state or the new one whole, not a half-written file.
void writeState(const std::string &dir, const std::string &json)
{
    const std::string tmp = dir + "/state.json.tmp";
    {
        // The inner scope closes the stream, which flushes it, before the rename puts the file in
        // place.
        std::ofstream out(tmp, std::ios::trunc);
        out << json;
    }
    rename(tmp.c_str(), (dir + "/state.json").c_str());
}

}  // namespace

// --make-image fw|bl REV VERSION FILE: an image file for the modules with its version text.
int makeImage(int argc, char **argv)
{
    // The six words are the program, --make-image, fw or bl, REV, VERSION and FILE.
    if (argc != 6 || (strcmp(argv[2], "fw") != 0 && strcmp(argv[2], "bl") != 0)) {
        fprintf(stderr, "usage: sim-consoles --make-image fw|bl REV VERSION FILE\n");
        return 2;
    }
    const consolesim::Bytes image =
        consolesim::Simulator::makeImage(strcmp(argv[2], "fw") == 0, atoi(argv[3]), argv[4]);
    std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
        fprintf(stderr, "sim-consoles: cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--make-image") == 0)
        return makeImage(argc, argv);
    int modules = 1;
    static const struct option opts[] = {
        {"modules", required_argument, nullptr, 'm'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
        if (c == 'm') {
            modules = atoi(optarg);
            continue;
        }
        fprintf(stderr, "usage: sim-consoles [--modules 1..6]   (paths under PHONE_ROOT)\n"
                        "       sim-consoles --make-image fw|bl REV VERSION FILE\n");
        return c == 'h' ? 0 : 2;
    }
    // atoi gives 0 for a word that is no number, so "--modules x" is refused here as well.
    if (modules < 1 || modules > consolesim::Simulator::kModules) {
        fprintf(stderr, "sim-consoles: --modules must be 1 to 6\n");
        return 2;
    }
    const std::string root = run_root();
    const std::string stateDir = root + "/tmp/sim-consoles";
    // The results are ignored because a directory that already exists is the usual case.
    mkdir((root + "/tmp").c_str(), 0755);
    mkdir(stateDir.c_str(), 0755);

    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    consolesim::Simulator sim(root, modules);
    // The constructor cannot return an error, so ok() tells whether every step of its setup
    // succeeded.
    if (!sim.ok()) {
        fprintf(stderr, "sim-consoles: cannot open the line under %s\n", root.c_str());
        return 1;
    }
    sim.onChange([&sim, stateDir] { writeState(stateDir, sim.json()); });
    // The callback runs only on a change, so this call gives readers a state file from the start.
    writeState(stateDir, sim.json());
    const int control = openControlFifo(root + "/tmp/sim-consoles.ctl");
    if (control < 0) {
        fprintf(stderr, "sim-consoles: cannot open the control FIFO\n");
        return 1;
    }
    printf("sim-consoles: started: %d modules on %s\n", modules, sim.slaveName().c_str());
    // Stdout is block-buffered when it goes to a pipe or file; without the flush a script waiting
    // for this line would not see it.
    fflush(stdout);

    std::string pending;
    while (!g_stop.load()) {
        struct pollfd p = {control, POLLIN, 0};
        // A signal makes poll return -1, which leads back to the test of g_stop.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        ssize_t n;
        while ((n = read(control, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            // A read may end inside a line: from "plug 1\nunpl" the first command is run and
            // "unpl" waits in pending for the rest.
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!sim.control(line))
                    fprintf(stderr, "sim-consoles: unknown control line: %s\n", line.c_str());
            }
            // Complete lines have been taken out by now, so only an unfinished tail is measured.
            if (pending.size() > 4096)
                pending.clear();  // a line that long is no command
        }
    }
    close(control);
    return 0;
}
