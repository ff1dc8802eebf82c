// phone: the phone of ./run.sh by hand — keys, dialling, a screenshot, its status, and the
// peer phone's calls. Exit status: 0 done, 1 the phone could not do it, 2 bad command line.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "phone/parley.h"
#include "phone_bus.h"
#include "phone_keys.h"
#include "phone_leds.h"
#include "phone_peer.h"
#include "phone_registrar.h"
#include "phone_screen.h"
#include "phone_status.h"

namespace {

// Runs one command against the phone whose run root is named by the environment. main picks the
// command from kCommands, resolves the root and hands over the remaining arguments; each cmd_
// function checks those arguments before it touches the phone. Key and dial commands become groups
// of keys that send_keys plays over the bus, while the others call the screen, status, LED and
// peer helpers. Errors go through fail, which prints one line and returns the exit status.
enum exit_code { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// The hook switch's state between commands: present while the handset is lifted.
const char kHookState[] = "/tmp/phone-hook-lifted";

// Returns the code it was given, so a caller can report and leave in a single return statement.
int fail(const std::string &why, int code = EXIT_FAILED)
{
    fprintf(stderr, "phone: %s\n", why.c_str());
    return code;
}

// A number as the keypad types it.
bool dialable(const std::string &number)
{
    return !number.empty() && number.size() <= 64 && number.find_first_not_of("0123456789*#") == std::string::npos;
}

// Sends one key event; false when the bus refused it.
bool send_key(int type, const phone_key &key)
{
    return phone_bus_send(MODULE_PHONE, phone_key_event(type, key)) == 0;
}

// Presses and releases each group of keys: the keys of a group are pressed in order and held
// together, then released in the opposite order. The hook switch, always alone, is lifted or
// put down instead.
int send_keys(const std::string &root, const std::vector<std::vector<const phone_key *>> &groups)
{
    std::string why;
    // One connection carries all the groups, and each way out after this point closes it.
    if (phone_bus_open(root, MODULE_CONTROL, &why) != 0)
        return fail(why);
    const std::string hook = root + kHookState;
    for (const std::vector<const phone_key *> &group : groups) {
        bool ok = true;
        if (group.size() == 1 && group[0]->code == phone_key_hook_code) {
            // The file's presence is the state, since each command is a process of its own.
            // Present means lifted, so the switch is pressed to put the handset down; absent means
            // it is down, so the switch is released to lift it.
            const bool lifted = access(hook.c_str(), F_OK) == 0;
            ok = send_key(lifted ? PHONE_KEY_PRESS : PHONE_KEY_RELEASE, *group[0]);
            // The file changes after the event has gone out, so a refused send leaves the recorded
            // state as it was.
            if (ok && lifted) {
                unlink(hook.c_str());
            } else if (ok) {
                FILE *f = fopen(hook.c_str(), "w");
                if (f)
                    fclose(f);
            }
        } else {
            for (size_t i = 0; ok && i < group.size(); i++)
                ok = send_key(PHONE_KEY_PRESS, *group[i]);
            // The test also counts down, so i runs from the last key to 0: 1+9+* is pressed as 1,
            // 9, * and released as *, 9, 1.
            for (size_t i = group.size(); ok && i-- > 0;)
                ok = send_key(PHONE_KEY_RELEASE, *group[i]);
        }
        if (!ok) {
            phone_bus_close();
            return fail(std::string("cannot send the key ") + group[0]->name);
        }
    }
    phone_bus_close();
    return EXIT_DONE;
}

int cmd_key(const std::string &root, const std::vector<std::string> &args)
{
    if (args.empty())
        return fail("key needs key names: " + phone_key_names(), EXIT_USAGE);
    std::vector<std::vector<const phone_key *>> groups;
    for (const std::string &arg : args) {
        std::vector<const phone_key *> group;
        std::string unknown;
        // All names are resolved before send_keys opens the bus, so a mistake in the last argument
        // means that no key is sent at all.
        if (!phone_key_chord(arg, &group, &unknown))
            return fail("unknown key \"" + unknown + "\" (keys: " + phone_key_names() + ")", EXIT_USAGE);
        // send_keys handles the hook in groups of one. In a larger group it would go out as a
        // plain press and release, and the hook file would no longer match the phone.
        if (group.size() > 1)
            for (const phone_key *k : group)
                if (k->code == phone_key_hook_code)
                    return fail("the hook cannot be held with other keys", EXIT_USAGE);
        groups.push_back(group);
    }
    return send_keys(root, groups);
}

int cmd_dial(const std::string &root, const std::vector<std::string> &args)
{
    if (args.size() != 1 || !dialable(args[0]))
        return fail("dial needs one number of digits, * and #", EXIT_USAGE);
    std::vector<std::vector<const phone_key *>> keys;
    // dialable has let through only characters that are key names in the key table, so the lookup
    // finds each of them. "12" becomes the groups 1, 2 and ok, pressed one after the other.
    for (char c : args[0])
        keys.push_back({phone_key_find(std::string(1, c))});
    keys.push_back({phone_key_find("ok")});
    return send_keys(root, keys);
}

int cmd_screenshot(const std::string &root, const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return fail("screenshot needs one FILE.png", EXIT_USAGE);
    std::string why;
    return phone_screen_save(root, args[0], &why) == 0 ? EXIT_DONE : fail(why);
}

int cmd_status(const std::string &root, const std::vector<std::string> &args)
{
    if (!args.empty())
        return fail("status takes no arguments", EXIT_USAGE);
    // The tables outlive the programs: a stopped phone would show its last registration.
    std::string why, keys;
    struct stat st;
    // The run's own registrar (PHONE_REGISTRAR=local) serves the phone and its peer.
    const phone_run_registrar registrar = phone_registrar_of_run(root);
    // The order matters: each step runs only if the one before it succeeded, and why holds the
    // line of the one that failed. The LED lines are collected in keys and printed after the
    // accounts.
    if (!phone_bus_running(root, &why) || phone_status_print(stdout, "phone", root, registrar, &why) != 0 ||
        phone_leds_lines(root, &keys, &why) != 0)
        return fail(why);
    fputs(keys.c_str(), stdout);
    const std::string peer = root + phone_peer_folder;
    // A run without a peer folder is normal, so the command ends here with success.
    if (stat(peer.c_str(), &st) != 0)
        return EXIT_DONE;
    // A stopped peer is reported as a line of the status and leaves the exit status at 0, unlike a
    // stopped phone, which fails the command above.
    if (!phone_bus_running(peer, &why))
        printf("peer %s: not running\n", peer.c_str());
    else if (phone_status_print(stdout, "peer", peer, registrar, &why) != 0)
        return fail(why);
    return EXIT_DONE;
}

int cmd_peer(const std::string &root, const std::vector<std::string> &args)
{
    const std::string peer = root + phone_peer_folder;
    struct stat st;
    const bool call = args.size() == 2 && args[0] == "call";
    if (!call && !(args.size() == 1 && args[0] == "hangup"))
        return fail("peer needs \"call NUMBER\" or \"hangup\"", EXIT_USAGE);
    if (call && !dialable(args[1]))
        return fail("peer call needs one number of digits, * and #", EXIT_USAGE);
    // Looked at after the arguments, so a mistyped command gets the usage error whether or not
    // there is a peer.
    if (stat(peer.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("no peer phone under " + peer + " (start with PHONE_REGISTRAR=local PHONE_PEER=1)");
    std::string why;
    int rc = call ? phone_peer_call(peer, args[1], &why) : phone_peer_hangup(peer, &why);
    return rc == 0 ? EXIT_DONE : fail(why);
}

// run gets the resolved root and the arguments after the command's name, and returns the process's
// exit status.
struct command {
    const char *name;
    const char *usage;
    int (*run)(const std::string &root, const std::vector<std::string> &args);
};

// Both the lookup in main and the help text read this table, so a new command needs its row here
// and its function. Continuation lines in the usage texts carry their own indent, as usage indents
// just the first line.
const command kCommands[] = {
    {"key", "key NAME...        press and release keys (hook lifts or puts down the handset);\n"
            "                     NAME+NAME... holds keys together (1+9+* enters the self-test)", cmd_key},
    {"dial", "dial NUMBER        type the number and press OK", cmd_dial},
    {"screenshot", "screenshot FILE    the display as PNG (the phone started with PHONE_UI=xvfb)", cmd_screenshot},
    {"status", "status             accounts (and what the run's registrar holds), calls, the system,\n"
               "                     message, headset, mute and handsfree LEDs, the function keys and\n"
               "                     their LEDs of the phone, and its peer's accounts and calls", cmd_status},
    {"peer", "peer call NUMBER   the peer phone calls NUMBER\n  peer hangup        the peer phone ends its calls",
     cmd_peer},
};

void usage(FILE *out)
{
    fprintf(out, "usage: phone COMMAND (the phone under $PHONE_ROOT, default ./run-root)\n");
    for (const command &c : kCommands)
        fprintf(out, "  %s\n", c.usage);
    fprintf(out, "keys (names for key; case does not matter):\n%s", phone_key_help().c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    // Handled before the run root is looked up, so help works without a phone. A call without
    // arguments prints the same text to stderr and counts as a usage error.
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "help")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? EXIT_USAGE : EXIT_DONE;
    }
    const command *cmd = nullptr;
    for (const command &c : kCommands)
        if (!strcmp(c.name, argv[1]))
            cmd = &c;
    if (!cmd)
        return fail(std::string("unknown command \"") + argv[1] + "\" (see phone --help)", EXIT_USAGE);

    const char *env = getenv("PHONE_ROOT");
    // An empty PHONE_ROOT is treated like one that is not set.
    const std::string given = env && *env ? env : "./run-root";
    char resolved[PATH_MAX];
    struct stat st;
    // realpath fails on a missing path and otherwise gives an absolute one, so the commands do not
    // depend on the working directory. The stat turns away a root that is a plain file.
    if (!realpath(given.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("no run root at " + given + " (start ./run.sh there, or set PHONE_ROOT)");
    // argc is at least 2 here, so the range is valid and simply empty when no arguments follow:
    // "phone dial 12" passes {"12"}.
    return cmd->run(resolved, std::vector<std::string>(argv + 2, argv + argc));
}
