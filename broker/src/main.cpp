// Larkspur, the message broker: start sequence.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>

#include <systemd/sd-daemon.h>

#include "block_pool.h"
#include "cmdline.h"
#include "modules.h"
#include "trace.h"

namespace {
// Brings the broker up in dependency order: trace defaults before the command line that may change
// them, then pool, groups and slots before the module threads that use them. The main thread then
// stays in init_loop.
const size_t POOL_ARENA = 1048576;
}

int main(int argc, char **argv)
{
    umask(077);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    trace_set_level(0);
    trace_set_output(TRACE_OUT_CONSOLE);
    signal(SIGPIPE, on_sigpipe);

    if (cmdline_parse(argc, argv) < 0) {
        cmdline_usage(argv[0]);
        exit(-1);
    }

    // Flags 0 leave heap fallback off, so allocations can fail once the 1 MiB arena is used up.
    int rc = bopen(nullptr, POOL_ARENA, 0);
    if (rc != 0) {
        syslog(LOG_ERR, "bopen failed: %d", rc);
        exit(-1);
    }
    groups_init();
    if (modules_init() < 0) {
        trace_print(TRACE_ERR, "module table cannot be set up\n");
        exit(-1);
    }
    for (uint8_t id : module_start_order)
        module_start(id);

    sd_notify(1, "READY=1");
    init_loop();
    return 0;
}
