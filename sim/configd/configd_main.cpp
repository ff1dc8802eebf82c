// sim-configd: the configuration daemon stand-in (module 1) for tests and the local run.
#include "configd_check.h"
#include "configd_proto.h"

#include "broker_msg.h"
#include "phone/parley.h"
#include "phone/run_root.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Runs either a one-off check of a tree file or the daemon itself. The daemon loads the tree, then
// the subscriptions, connects to the broker and passes each received frame to configd_handle until
// a signal sets g_stop. Requests are handled one at a time on this thread, which owns the state.
const char k_socket[] = "/var/run/config.sock";
const char k_default_tree[] = "/etc/config/phone.conf";

// Set from a signal handler, hence volatile sig_atomic_t; the loops below poll it.
volatile sig_atomic_t g_stop = 0;

void on_stop(int)
{
    g_stop = 1;
}

void send_payload(uint8_t dst, const std::vector<uint8_t> &payload)
{
    if (MsgSend(payload.data(), dst, static_cast<uint32_t>(payload.size())) != 0)
        printf("configd: send of command %d to module %d failed\n", payload.empty() ? -1 : payload[0], dst);
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffering lets each log line out at once even when stdout is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // TZ is set here before the broker connection's thread starts; later calls only replace it.
    run_root_tzset();
    if (argc == 4 && !strcmp(argv[1], "--check")) {
        std::string report;
        const configd_check_result rc = configd_tree_check(argv[2], argv[3], &report);
        fputs(report.c_str(), rc == CONFIGD_CHECK_FAILED ? stderr : stdout);
        return rc == CONFIGD_CHECK_FAILED ? 1 : 0;
    }
    if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
        fprintf(stderr, "usage: %s [tree-file]\n       %s --check tree-file default-tree\n", argv[0], argv[0]);
        return 2;
    }
    configd_state st;
    // A path given as argument is used as it stands; just the default one goes through phone_path.
    st.file = argc == 2 ? argv[1] : phone_path(k_default_tree);
    int bad_line = 0;
    int rc = configd_tree_load(&st.tree, st.file, &bad_line);
    if (rc < 0) {
        // Refuse to start: a later save would overwrite the file with what we understood.
        if (bad_line)
            fprintf(stderr, "configd: %s:%d: malformed line\n", st.file.c_str(), bad_line);
        else
            fprintf(stderr, "configd: cannot read %s\n", st.file.c_str());
        return 1;
    }
    printf("configd: %s: %zu nodes%s\n", st.file.c_str(), st.tree.nodes.size(),
           rc == 1 ? " (no file yet)" : "");
    // The modules asked for their subtrees once, at their start: a restarted daemon must
    // go on telling them of changes.
    st.subs_file = st.file + ".subscriptions";
    // Unlike a bad tree file, an unreadable subscriptions file does not stop the start: the daemon
    // then runs with no module watching.
    int skipped = 0;
    if (configd_subs_load(&st.subscriptions, st.subs_file, &skipped) < 0)
        printf("configd: cannot read %s, no module is watching\n", st.subs_file.c_str());
    else
        printf("configd: %s: %zu modules watching%s\n", st.subs_file.c_str(), st.subscriptions.size(),
               skipped ? ", malformed lines left out" : "");

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed connection returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    uint8_t no_groups[1] = {0};
    if (InitLibParams(MODULE_CONFIG, no_groups, 0, k_socket) != 0 || ModulePeerStart() != 0) {
        fprintf(stderr, "configd: cannot start the broker connection\n");
        return 1;
    }
    // The wait is cut into short tries so that a stop signal also ends it while the broker is not
    // there.
    while (!g_stop && ModulePeerWaitReady(200) != 0) {
    }
    if (!g_stop)
        printf("configd: connected\n");

    while (!g_stop) {
        uint8_t *frame = GetMsgFromQueue(200);
        if (!frame)
            continue;
        const broker_msg *msg = reinterpret_cast<const broker_msg *>(frame);
        configd_handle(&st, msg->src, msg->payload, msg->len, send_payload);
        // msg points into frame, so the frame is freed after the handler has returned.
        free(frame);
    }
    ModulePeerStop();
    printf("configd: stopped\n");
    return 0;
}
