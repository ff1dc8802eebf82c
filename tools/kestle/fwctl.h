/* The fwctl applet: the firmware boot banks on /dev/mtd5 and /dev/mtd8. */
#ifndef KESTLE_FWCTL_H
#define KESTLE_FWCTL_H

#include <stddef.h>

/* The version text of bank 1 or 2 into out (cut to out_len - 1 characters), CR and LF at
 * its end stripped. Returns 0, or -2 for a header without the magic or without a version
 * (reported on standard error). */
int fwctlBankVersion(int bank, char *out, size_t out_len);

/* Whether a switch to version may go ahead: a version that begins with three dot-separated
 * numbers must not be older than 1.4.6; any other text passes. */
int fwctl_version_allowed(const char *version);

int fwctl_applet(int argc, char **argv);

#endif
