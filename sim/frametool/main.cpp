// frametool: sends frames on the bus as any module, joins groups, waits for and prints frames,
// and fetches configuration subtrees. Exit status: 0 done, 1 time-out, 2 usage or bus error.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "frame_text.h"
#include "phone/config_object.h"
#include "phone/parley.h"
#include "phone/sundry.h"

namespace {

// parse_options and add_field use 0 for "carry on" and these non-zero values for "end now", so a
// new failure code must not be 0.
enum exit_code { EXIT_DONE = 0, EXIT_TIMEOUT = 1, EXIT_ERROR = 2 };

// One frame to send. The payload starts with the command byte, the one run_wait compares on
// received frames; the fields after it are packed without padding.
struct out_frame {
    uint8_t dst;
    std::vector<uint8_t> payload;
};

// Filled by parse_options and only read afterwards. The sentinels lie outside what the parser
// accepts, so "not given" can't be confused with a typed value.
struct options {
    uint8_t module = MODULE_CLI;
    std::string socket;
    std::vector<uint8_t> groups;
    std::vector<out_frame> frames;
    std::vector<std::string> get_nodes;
    long long wait_count = 0;
    // -1 means no command is awaited; 0 can't serve for that, being a valid command byte.
    int wait_cmd = -1;
    bool follow = false;
    // Kept apart from -1, which means no limit. parse_options replaces -2 before anything waits.
    long long timeout_ms = -2;  // -2: not given
    long long connect_timeout_ms = 5000;
    bool verbose = false;
};

const char kUsage[] =
    "usage: frametool [--as MODULE] [--join GROUP]... [frame]... [wait] [--timeout MS]\n"
    "       frametool [--as MODULE] --get NODE [--get NODE]... [--timeout MS]\n"
    "  MODULE, GROUP, DST: a number (5, 0x81; DST any byte) or a module name (config,\n"
    "    network, voip, phone, media, cli, control, ...); --as defaults to cli (9)\n"
    "  frame: --to DST, then its payload: --hex HEX, or --cmd N followed by fields\n"
    "    --u8 N --u16 N --u32 N --i32 N (little-endian), --str TEXT (NUL-terminated),\n"
    "    --fixed N:TEXT (N bytes, NUL-padded), --zero N (N zero bytes); fields may follow --hex\n"
    "  wait: --wait N (N frames), --wait-cmd CMD (until that command), --follow (print all)\n"
    "  --timeout MS: how long to wait (default 5000; --follow: without limit)\n"
    "  --connect-timeout MS: how long to wait for the broker (default 5000)\n"
    "  --socket PATH: device path of the socket, when not the module's own\n"
    "  --verbose: library log lines, \"frametool: ready as ...\" once the broker serves the\n"
    "    tool and its groups are joined, and sent frames, on standard error\n"
    "Received frames print as: src=.. dst=.. seq=.. len=.. cmd=.. hex=.. # names\n"
    "--get prints the answer's items as node<TAB>parameter<TAB>value lines.\n";

// Returns the exit code so that a caller can report and leave in one statement. A null arg drops
// the colon and the argument from the message.
int usage_error(const char *what, const char *arg)
{
    fprintf(stderr, "frametool: %s%s%s (see --help)\n", what, arg ? ": " : "", arg ? arg : "");
    return EXIT_ERROR;
}

// Numbering starts above the character range, so no id can equal the '?' that getopt_long returns
// for a bad option.
enum opt_id {
    O_AS = 256, O_SOCKET, O_JOIN, O_TO, O_HEX, O_CMD, O_U8, O_U16, O_U32, O_I32, O_STR, O_FIXED, O_ZERO,
    O_WAIT, O_WAIT_CMD, O_FOLLOW, O_TIMEOUT, O_CONNECT_TIMEOUT, O_GET, O_VERBOSE, O_HELP
};

const struct option kOptions[] = {
    {"as", required_argument, nullptr, O_AS},
    {"socket", required_argument, nullptr, O_SOCKET},
    {"join", required_argument, nullptr, O_JOIN},
    {"to", required_argument, nullptr, O_TO},
    {"hex", required_argument, nullptr, O_HEX},
    {"cmd", required_argument, nullptr, O_CMD},
    {"u8", required_argument, nullptr, O_U8},
    {"u16", required_argument, nullptr, O_U16},
    {"u32", required_argument, nullptr, O_U32},
    {"i32", required_argument, nullptr, O_I32},
    {"str", required_argument, nullptr, O_STR},
    {"fixed", required_argument, nullptr, O_FIXED},
    {"zero", required_argument, nullptr, O_ZERO},
    {"wait", required_argument, nullptr, O_WAIT},
    {"wait-cmd", required_argument, nullptr, O_WAIT_CMD},
    {"follow", no_argument, nullptr, O_FOLLOW},
    {"timeout", required_argument, nullptr, O_TIMEOUT},
    {"connect-timeout", required_argument, nullptr, O_CONNECT_TIMEOUT},
    {"get", required_argument, nullptr, O_GET},
    {"verbose", no_argument, nullptr, O_VERBOSE},
    {"help", no_argument, nullptr, O_HELP},
    {nullptr, 0, nullptr, 0},
};

// Adds one payload field to the frame being built. Returns 0 or an exit code.
int add_field(options &o, int id, const char *arg)
{
    // Fields go to the frame opened by the latest --to. Without one, back() on the empty vector
    // would be undefined.
    if (o.frames.empty())
        return usage_error("payload option before --to", arg);
    std::vector<uint8_t> &p = o.frames.back().payload;
    long long v;
    switch (id) {
    case O_HEX:
        return frame_append_hex(p, arg) == 0 ? 0 : usage_error("bad hex", arg);
    // --cmd is just a byte appended at its place, so it must come first to act as the command:
    // --cmd 80 --u32 6 gives 50 06 00 00 00.
    case O_CMD:
    case O_U8:
        if (frame_parse_number(arg, 0, 255, &v) != 0)
            return usage_error("bad byte", arg);
        frame_append_le(p, static_cast<unsigned long long>(v), 1);
        return 0;
    case O_U16:
        if (frame_parse_number(arg, 0, 0xFFFF, &v) != 0)
            return usage_error("bad u16", arg);
        frame_append_le(p, static_cast<unsigned long long>(v), 2);
        return 0;
    case O_U32:
        if (frame_parse_number(arg, 0, 0xFFFFFFFFLL, &v) != 0)
            return usage_error("bad u32", arg);
        frame_append_le(p, static_cast<unsigned long long>(v), 4);
        return 0;
    case O_I32:
        if (frame_parse_number(arg, -2147483648LL, 2147483647LL, &v) != 0)
            return usage_error("bad i32", arg);
        // The cast keeps the two's complement bits, and the low four bytes go out: -1 becomes ff
        // ff ff ff.
        frame_append_le(p, static_cast<unsigned long long>(v), 4);
        return 0;
    case O_STR:
        // The + 1 takes the terminating NUL along, so an empty text still adds one zero byte.
        p.insert(p.end(), arg, arg + strlen(arg) + 1);
        return 0;
    // Split at the first colon, so the text may hold further colons. "4:ab" gives 61 62 00 00.
    case O_FIXED: {
        const char *colon = strchr(arg, ':');
        std::string n(arg, colon ? static_cast<size_t>(colon - arg) : strlen(arg));
        if (!colon || frame_parse_number(n.c_str(), 1, 1 << 20, &v) != 0)
            return usage_error("bad --fixed (N:TEXT)", arg);
        std::string text(colon + 1);
        // Equal length is refused too, which leaves room for at least one NUL: 4:abc fits, 4:abcd
        // does not.
        if (text.size() >= static_cast<size_t>(v))
            return usage_error("text does not fit its field with the NUL", arg);
        size_t at = p.size();
        // The zero fill supplies the padding and the text is copied over its start. The address is
        // taken after the resize, which may move the buffer.
        p.resize(at + static_cast<size_t>(v), 0);
        memcpy(&p[at], text.data(), text.size());
        return 0;
    }
    case O_ZERO:
        if (frame_parse_number(arg, 1, 1 << 24, &v) != 0)
            return usage_error("bad --zero", arg);
        p.resize(p.size() + static_cast<size_t>(v), 0);
        return 0;
    }
    return EXIT_ERROR;
}

// Returns 0 to go on or the exit code to end with. Order matters only between --to and its payload
// fields; checks that span several options wait until the loop is done.
int parse_options(int argc, char **argv, options &o)
{
    int id;
    long long v;
    while ((id = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        int rc = 0;
        uint8_t target;
        switch (id) {
        case O_AS:
            // Groups parse as targets too, but their ids from 0x80 up are no identity to take on,
            // so the upper bound shuts them out along with the broker.
            if (frame_parse_target(optarg, &target) != 0 || target == MODULE_BROKER || target >= MODULE_COUNT)
                return usage_error("bad module", optarg);
            o.module = target;
            break;
        case O_SOCKET:
            o.socket = optarg;
            break;
        case O_JOIN:
            if (frame_parse_target(optarg, &target) != 0 || !(target & BROKER_GROUP_BIT))
                return usage_error("bad group", optarg);
            o.groups.push_back(target);
            break;
        case O_TO:
            // Any byte: misaddressed frames are how the broker's notices are tried out.
            if (frame_parse_target(optarg, &target) != 0) {
                // Reached for bytes that are neither module nor group, such as 0x20, and takes
                // them as plain numbers.
                if (frame_parse_number(optarg, 0, 255, &v) != 0)
                    return usage_error("bad destination", optarg);
                target = static_cast<uint8_t>(v);
            }
            o.frames.push_back({target, {}});
            break;
        case O_WAIT:
            if (frame_parse_number(optarg, 1, 1000000, &o.wait_count) != 0)
                return usage_error("bad --wait", optarg);
            break;
        case O_WAIT_CMD:
            if (frame_parse_number(optarg, 0, 255, &v) != 0)
                return usage_error("bad --wait-cmd", optarg);
            o.wait_cmd = static_cast<int>(v);
            break;
        case O_FOLLOW:
            o.follow = true;
            break;
        case O_TIMEOUT:
            if (frame_parse_number(optarg, 0, 86400000, &o.timeout_ms) != 0)
                return usage_error("bad --timeout", optarg);
            break;
        case O_CONNECT_TIMEOUT:
            if (frame_parse_number(optarg, 0, 86400000, &o.connect_timeout_ms) != 0)
                return usage_error("bad --connect-timeout", optarg);
            break;
        case O_GET:
            o.get_nodes.push_back(optarg);
            break;
        case O_VERBOSE:
            o.verbose = true;
            break;
        case O_HELP:
            fputs(kUsage, stdout);
            // Exits here because returning 0 would tell main to go on and connect to the bus.
            exit(EXIT_DONE);
        // getopt_long has already printed its own message, so only the status is left to give.
        case '?':
            return EXIT_ERROR;
        default:
            rc = add_field(o, id, optarg);
            if (rc != 0)
                return rc;
        }
    }
    // getopt_long moves non-option arguments to the end, so a stray word is found here wherever it
    // stood on the command line.
    if (optind < argc)
        return usage_error("unexpected argument", argv[optind]);
    // Can only be checked now, since a frame's payload options follow its --to.
    for (const out_frame &f : o.frames)
        if (f.payload.empty())
            return usage_error("a frame without payload", nullptr);
    if (!o.get_nodes.empty() && (!o.frames.empty() || o.wait_count || o.wait_cmd >= 0 || o.follow))
        return usage_error("--get takes no frames or waits of its own", nullptr);
    // Settled after the loop because the default depends on --follow, which may stand before or
    // after other options. An explicit --timeout also limits --follow.
    if (o.timeout_ms == -2)
        o.timeout_ms = o.follow ? -1 : 5000;
    return 0;
}

// Monotonic time, so that setting the system clock neither shortens nor stretches a wait.
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The next frame before the deadline (-1: none), or nullptr.
uint8_t *next_frame(long long deadline)
{
    if (deadline < 0)
        return GetMsgFromQueue(-1);
    // Once the deadline has passed, a frame already queued is still handed out, so --timeout 0
    // prints what is there without blocking. The cast fits: time-outs are capped at 86400000 ms.
    // The caller frees the frame.
    long long left = deadline - now_ms();
    return left > 0 ? GetMsgFromQueue(static_cast<int>(left)) : GetMsgFromQueueNoWait();
}

// Prints each frame as it comes until the wait is met. With both --wait-cmd and --wait given, only
// the command ends the wait and the count is ignored.
int run_wait(const options &o)
{
    if (!o.wait_count && o.wait_cmd < 0 && !o.follow)
        return EXIT_DONE;
    long long deadline = o.timeout_ms < 0 ? -1 : now_ms() + o.timeout_ms;
    long long seen = 0;
    while (uint8_t *f = next_frame(deadline)) {
        printf("%s\n", frame_line(f).c_str());
        const broker_msg *m = reinterpret_cast<const broker_msg *>(f);
        // Worked out before the free, as m points into f. The length test keeps an empty frame
        // from matching on a byte it does not have.
        bool matched = o.wait_cmd >= 0 && m->len && m->payload[0] == o.wait_cmd;
        free(f);
        seen++;
        if (matched || (o.wait_cmd < 0 && o.wait_count && seen >= o.wait_count))
            return EXIT_DONE;
    }
    // Running out of time is the normal end of --follow, hence status 0, even when --wait or
    // --wait-cmd was given with it.
    if (o.follow)
        return EXIT_DONE;
    fprintf(stderr, "frametool: time-out after %lld ms (%lld frames)\n", o.timeout_ms, seen);
    return EXIT_TIMEOUT;
}

// Asks for all nodes in one request and takes one answer for them. Parameter and value stay unset
// in the request, which names whole nodes.
int run_get(const options &o)
{
    std::vector<config_item> items;
    for (const std::string &node : o.get_nodes) {
        config_item it;
        it.node = node;
        items.push_back(it);
    }
    std::vector<uint8_t> req = config_codec_encode(eGet, items);
    if (MsgSend(req.data(), MODULE_CONFIG, static_cast<uint32_t>(req.size())) != 0) {
        fprintf(stderr, "frametool: cannot send the request\n");
        return EXIT_ERROR;
    }
    long long deadline = o.timeout_ms < 0 ? -1 : now_ms() + o.timeout_ms;
    while (uint8_t *f = next_frame(deadline)) {
        const broker_msg *m = reinterpret_cast<const broker_msg *>(f);
        // Other frames, such as a broker notice, are reported on standard error so that standard
        // output holds only items. They don't extend the wait, as the deadline is a fixed point in
        // time.
        if (m->src != MODULE_CONFIG || m->payload[0] != eResponse) {
            fprintf(stderr, "frametool: not the answer: %s\n", frame_line(f).c_str());
            free(f);
            continue;
        }
        int rc = frame_decode_config_answer(m->payload, m->len, &items);
        free(f);
        // A malformed answer ends the fetch at once with status 2; no second answer is awaited.
        if (rc != 0) {
            fprintf(stderr, "frametool: malformed answer\n");
            return EXIT_ERROR;
        }
        for (const config_item &it : items)
            printf("%s\n", config_item_line(it).c_str());
        return EXIT_DONE;
    }
    fprintf(stderr, "frametool: no answer within %lld ms\n", o.timeout_ms);
    return EXIT_TIMEOUT;
}

}  // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each frame visible as it is printed even when output goes to a file or
    // pipe, so a script can watch a running --follow.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    options o;
    int rc = parse_options(argc, argv, o);
    if (rc != 0)
        return rc;

    logSetIdent("frametool");
    logSetLevel(o.verbose ? LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO | LOG_FLAG_DEBUG
                          : LOG_FLAG_ERROR);
    std::string socket = o.socket.empty() ? frame_socket_path(o.module) : o.socket;
    // The client's parameters must be set before it starts; if setting them fails, the start is
    // not attempted.
    if (InitLibParams(o.module, o.groups.data(), static_cast<int>(o.groups.size()), socket.c_str()) != 0 ||
        ModulePeerStart() != 0) {
        fprintf(stderr, "frametool: cannot start the bus client\n");
        return EXIT_ERROR;
    }
    if (ModulePeerWaitReady(static_cast<int>(o.connect_timeout_ms)) != 0) {
        fprintf(stderr, "frametool: broker did not serve %s within %lld ms\n", socket.c_str(),
                o.connect_timeout_ms);
        ModulePeerStop();
        return EXIT_ERROR;
    }
    if (o.verbose)
        fprintf(stderr, "frametool: ready as %s\n", getStringIpcModule(o.module));
    // Refused joins come back as error notices: report them rather than wait in vain.
    while (uint8_t *f = GetMsgFromQueueNoWait()) {
        // Frames printed here count neither for --wait nor for --wait-cmd; run_wait looks only at
        // those it takes from the queue itself.
        printf("%s\n", frame_line(f).c_str());
        free(f);
    }

    // parse_options has made sure that --get comes without frames or waits, so the two branches
    // never have to be combined.
    if (!o.get_nodes.empty()) {
        rc = run_get(o);
    } else {
        for (const out_frame &f : o.frames) {
            // Frames go out in command line order. The first failure ends the run, leaving later
            // frames unsent and nothing waited for.
            if (MsgSend(f.payload.data(), f.dst, static_cast<uint32_t>(f.payload.size())) != 0) {
                fprintf(stderr, "frametool: send to %u failed\n", f.dst);
                ModulePeerStop();
                return EXIT_ERROR;
            }
            if (o.verbose)
                fprintf(stderr, "frametool: sent %zu bytes to %s\n", f.payload.size(), getStringIpcModule(f.dst));
        }
        // Also runs when no frame was sent, which makes the tool a pure listener; without a wait
        // option it returns at once.
        rc = run_wait(o);
    }
    ModulePeerStop();
    return rc;
}
