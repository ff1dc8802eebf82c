/* Command line of the broker: tracelevel= and traceoutput=. */
#ifndef LARKSPUR_CMDLINE_H
#define LARKSPUR_CMDLINE_H

/* Reads the arguments, echoes each setting to standard output and applies it to the trace.
 * Returns 0, or -1 on a usage error (the caller prints the usage and ends). */
int cmdline_parse(int argc, char **argv);

/* Prints the usage text for program name prog to standard output. */
void cmdline_usage(const char *prog);

#endif
