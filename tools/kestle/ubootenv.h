/* The ubootenv applet: the boot loader's environment on /dev/mtd2. */
#ifndef KESTLE_UBOOTENV_H
#define KESTLE_UBOOTENV_H

#include <stddef.h>

#define UBOOTENV_DEVICE "/dev/mtd2"

/* The value of variable name into value (value_len bytes, terminated); with value NULL it is
 * printed as "name=value"; with name NULL every variable is printed. Returns 0 or -1 (the
 * failure is reported on standard error). */
int ubootenvGet(const char *name, char *value, size_t value_len);

/* Sets an existing variable, writing only the bank that is not being read. Setting the
 * value it already has writes nothing. Returns 0 or -1 (reported on standard error). */
int ubootenvSet(const char *name, const char *value);

/* The applet: options -a, -g name, -s name value, -h. */
int ubootenv_applet(int argc, char **argv);

#endif
