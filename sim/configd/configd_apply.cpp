// sim-config-apply: settings applied through the running configuration daemon as the `control`
// tool does it (module 14): one eSetAndSave, so the daemon saves the tree and tells every
// program that watches a changed node.
#include "broker_msg.h"
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"
#include "phone/parley.h"
#include "phone/run_root.h"
#include "phone/sundry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "configd_file.h"

namespace {

// Reads settings from a file or from the command line, checks every one of them, and only then
// goes to the bus, so bad input never reaches the daemon. main runs the steps in that order:
// read_items or a single --set item, check_items, apply. The steps return these same codes, where
// APPLIED from the first two means only that the next step may run. What apply returns becomes the
// exit status.
enum exit_code { APPLIED = 0, REFUSED = 1, UNUSABLE = 2, NO_DAEMON = 3 };

const char kUsage[] =
    "usage: sim-config-apply FILE\n"
    "       sim-config-apply --set NODE PARAM VALUE\n"
    "Applies the settings of FILE (the tree file's format) or one setting through the\n"
    "configuration daemon, whole or not at all. Only nodes under \"config.\" are taken.\n"
    "Exit status: 0 applied, 1 refused by the daemon, 2 unusable input, 3 no daemon.\n";

const char kSocket[] = "/var/run/control.sock";
// An imported file larger than this is no configuration.
const off_t kMaxFile = 4 * 1024 * 1024;
const int kConnectMs = 5000;
// The daemon saves the tree before it answers; a loaded machine may take a while.
const long long kAnswerMs = 20000;

// The monotonic clock keeps the deadline right when the wall clock is set during the wait. For
// example, 12 s and 345678901 ns give 12345.
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool is_configuration(const std::string &node)
{
    // The dot belongs to the comparison, so "configuration.X" fails, and the length test refuses a
    // bare "config." with nothing after it.
    return node.compare(0, 7, "config.") == 0 && node.size() > 7;
}

int read_items(const char *path, std::vector<config_item> *items)
{
    struct stat st;
    // Folders and devices are turned away here as well, since their size would tell nothing about
    // what a read returns.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "sim-config-apply: %s: no such file\n", path);
        return UNUSABLE;
    }
    // Checked before the file is read into memory; a file of exactly 4194304 bytes still passes.
    if (st.st_size > kMaxFile) {
        fprintf(stderr, "sim-config-apply: %s: larger than %lld bytes\n", path, static_cast<long long>(kMaxFile));
        return UNUSABLE;
    }
    std::string text;
    if (configd_file_read(path, &text) != 0) {
        fprintf(stderr, "sim-config-apply: %s: cannot be read\n", path);
        return UNUSABLE;
    }
    int bad_line = 0;
    if (text.find('\0') != std::string::npos || config_text_parse(text, items, &bad_line) != 0) {
        fprintf(stderr, "sim-config-apply: %s:%d: not a line of the tree's format\n", path, bad_line);
        return UNUSABLE;
    }
    // An empty request is never sent: a file that yields no items is unusable input, not a
    // success.
    if (items->empty()) {
        fprintf(stderr, "sim-config-apply: %s: no settings\n", path);
        return UNUSABLE;
    }
    return APPLIED;
}

int check_items(const std::vector<config_item> &items)
{
    for (const config_item &it : items) {
        // Items from --set have not been through the parser, so names are checked here for both
        // ways in. A missing parameter is allowed, as an item may be a bare node.
        if (!it.node || !config_text_valid_node(*it.node) || (it.param && !config_text_valid_param(*it.param))) {
            fprintf(stderr, "sim-config-apply: bad node or parameter name\n");
            return UNUSABLE;
        }
        // The device's own facts (Monitoring) are no configuration an import may change.
        if (!is_configuration(*it.node)) {
            fprintf(stderr, "sim-config-apply: %s is not a configuration node\n", it.node->c_str());
            return UNUSABLE;
        }
    }
    return APPLIED;
}

int apply(const std::vector<config_item> &items)
{
    struct stat st;
    // Looking for the socket first reports a missing broker at once instead of after the 5 seconds
    // of waiting below.
    if (stat(phone_path(kSocket).c_str(), &st) != 0) {
        fprintf(stderr, "sim-config-apply: no broker (%s)\n", kSocket);
        return NO_DAEMON;
    }
    if (InitLibParams(MODULE_CONTROL, nullptr, 0, kSocket) != 0 || ModulePeerStart() != 0) {
        fprintf(stderr, "sim-config-apply: cannot start the bus client\n");
        return NO_DAEMON;
    }
    // The bus client is running from here on, so each way out has to call ModulePeerStop first.
    if (ModulePeerWaitReady(kConnectMs) != 0) {
        fprintf(stderr, "sim-config-apply: the broker did not serve %s\n", kSocket);
        ModulePeerStop();
        return NO_DAEMON;
    }
    // All items travel in one message, which lets the daemon take or refuse them as a whole.
    const std::vector<uint8_t> request = config_codec_encode(eSetAndSave, items);
    if (MsgSend(request.data(), MODULE_CONFIG, static_cast<uint32_t>(request.size())) != 0) {
        fprintf(stderr, "sim-config-apply: cannot send the request\n");
        ModulePeerStop();
        return NO_DAEMON;
    }
    // NO_DAEMON doubles as "no answer yet" and keeps the loop going; it is also the right result
    // if the time runs out.
    int rc = NO_DAEMON;
    const long long deadline = now_ms() + kAnswerMs;
    // The time left is worked out anew for each frame, so unrelated frames cannot stretch the
    // wait: one that arrives after 3000 ms leaves 17000.
    for (long long left; rc == NO_DAEMON && (left = deadline - now_ms()) > 0;) {
        uint8_t *frame = GetMsgFromQueue(static_cast<int>(left));
        if (!frame)
            break;
        const broker_msg *m = reinterpret_cast<const broker_msg *>(frame);
        // Only the daemon's answer counts; anything else for the tool is not ours to read.
        if (m->src == MODULE_CONFIG && m->len >= 1 && m->payload[0] == eConfigApplied)
            rc = APPLIED;
        else if (m->src == MODULE_CONFIG && m->len >= 1 && m->payload[0] == eConfigNotApplied)
            rc = REFUSED;
        // The frame belongs to this loop once it is taken from the queue. m points into it, so it
        // is freed only after the last look at the payload.
        free(frame);
    }
    ModulePeerStop();
    if (rc == NO_DAEMON)
        fprintf(stderr, "sim-config-apply: the configuration daemon did not answer\n");
    else if (rc == REFUSED)
        fprintf(stderr, "sim-config-apply: the configuration daemon refused the settings\n");
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<config_item> items;
    int rc;
    // A single argument is a file name unless it asks for help; a file really called -h has to be
    // given as ./-h.
    if (argc == 2 && strcmp(argv[1], "--help") != 0 && strcmp(argv[1], "-h") != 0) {
        rc = read_items(argv[1], &items);
    } else if (argc == 5 && strcmp(argv[1], "--set") == 0) {
        // The value is one argument and is stored as it comes, spaces included.
        items.push_back(config_item{std::string(argv[2]), std::string(argv[3]), std::string(argv[4])});
        rc = APPLIED;
    } else {
        // Help that was asked for goes to stdout with status 0; a wrong call gets the same text on
        // stderr with status 2.
        fputs(kUsage, argc == 2 ? stdout : stderr);
        return argc == 2 ? APPLIED : UNUSABLE;
    }
    if (rc == APPLIED)
        rc = check_items(items);
    if (rc != APPLIED)
        return rc;
    logSetIdent("sim-config-apply");
    logSetLevel(LOG_FLAG_ERROR);
    rc = apply(items);
    if (rc == APPLIED)
        printf("sim-config-apply: %zu settings applied\n", items.size());
    return rc;
}
