// Command line of the broker.
#include "cmdline.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

namespace {

// Turns the two command-line settings into trace calls. cmdline_parse passes each argument to
// apply_argument, which matches the key, has parse_number check the value, then applies it and
// echoes it through the tables here, indexed by the number given. The caller gets only success or
// failure and prints the usage itself.
const int level_masks[] = {0, 1, 3, 7, 15};
const char *const level_echo[] = {
    "%s: Trace off\n",
    "%s: Trace level is ERR\n",
    "%s: Trace level is WARNING\n",
    "%s: Trace level is INFO\n",
    "%s: Trace level is DEBUG\n",
};
const char *const output_echo[] = {
    "%s: Output to devconsole\n",
    "%s: Output to stderr\n",
    "%s: Output to syslog\n",
};

/* A whole decimal number, or false. */
bool parse_number(const char *s, long *out)
{
    if (!s || !*s)
        return false;
    char *end;
    // strtol reports overflow through errno, so it is cleared first; *end catches trailing
    // characters, as in 3x.
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

/* One key=value argument. Returns false on a usage error. */
bool apply_argument(const char *prog, const char *arg)
{
    const char *eq = strchr(arg, '=');
    size_t key_len = eq ? static_cast<size_t>(eq - arg) : strlen(arg);
    const char *value = eq ? eq + 1 : "";
    if (key_len == 0)
        return false;

    long v;
    // The key is matched over the length of the known key only ("tracelevelx" counts).
    if (key_len >= 10 && strncmp(arg, "tracelevel", 10) == 0) {
        if (!parse_number(value, &v) || v < 0 || v > 4)
            return false;
        // The masks are cumulative: level 3 gives 7, the lowest three bits.
        trace_set_level(level_masks[v]);
        printf(level_echo[v], prog);
        return true;
    }
    if (key_len >= 11 && strncmp(arg, "traceoutput", 11) == 0) {
        if (parse_number(value, &v) && v >= 0 && v <= 2) {
            trace_set_output(static_cast<int>(v));
            printf(output_echo[v], prog);
        } else {
            // Unlike tracelevel, a bad value is no usage error here: 5 or plain text selects the
            // console.
            trace_set_output(TRACE_OUT_CONSOLE);
            printf("%s: Use default output: devconsole\n", prog);
        }
        return true;
    }
    return false;
}

}  // namespace

int cmdline_parse(int argc, char **argv)
{
    if (argc == 1)
        return 0;
    // Settings come as a pair or not at all; one alone is a usage error.
    if (argc != 3)
        return -1;
    // If one argument is good and the other bad, the good one stays applied although -1 is
    // returned.
    bool ok = true;
    // Both arguments are read before a usage error is reported.
    for (int i = 1; i < argc; i++)
        ok = apply_argument(argv[0], argv[i]) && ok;
    fflush(stdout);
    return ok ? 0 : -1;
}

void cmdline_usage(const char *prog)
{
    printf("\nUsage:\t\t\ndefault trace mode is 0 if you want to change it:\n\t\t\n"
           "%s tracelevel=level traceoutput=output\t\t\n\nwhere\t\t\n"
           "level = [0 - trace off, 1 - view errors only, 2 - view errors and warnings, "
           "3 - view down two levels and info messages, 4 - view all]\t\t\n"
           "output = [0 - devconsole, 1 - stderr, 2 - syslog]\n",
           prog);
    fflush(stdout);
}
