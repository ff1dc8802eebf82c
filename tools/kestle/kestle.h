/* Kestle, the multi-call storage tool: applet dispatch and its message channels. */
#ifndef KESTLE_H
#define KESTLE_H

/* Runs the applet named by the base name of argv[0], or the volume command under any other
 * name. Returns the applet's result; the caller exits with its low 8 bits. */
int kestle_main(int argc, char **argv);

/* Progress line on standard output, prefixed "[kestle] ". At most 255 characters after
 * formatting; the caller supplies the line end. */
void kestle_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Error line on standard error, prefixed "[kestle] Error: ", as kestle_info. */
void kestle_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
