/* Run root: every device path goes through here so that a whole system can run
 * under a directory (PHONE_ROOT) instead of the device's real paths. */
#ifndef PHONE_RUN_ROOT_H
#define PHONE_RUN_ROOT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of PHONE_ROOT without a trailing '/', or "" (device: paths as they are). */
const char *run_root(void);

/* Writes run_root() + device_path into out. Returns 0, or -1 when out is too small or,
 * under a run root, when the ".." segments of device_path climb above it (an error line on
 * standard error names the path); out then holds an empty string. device_path must be
 * absolute. */
int run_root_path(char *out, size_t out_len, const char *device_path);

/* Name for an abstract-namespace socket (without the leading NUL): the run root
 * followed by name, so that two run roots never meet. Returns 0 or -1 as above. */
int run_root_abstract_name(char *out, size_t out_len, const char *name);

/* A System V IPC key unique to this run root: key itself when there is no run root. */
int run_root_ipc_key(int key);

/* Makes this process's local time follow the zone that the run root's /etc/localtime names
 * (timedatectl set-timezone changes that link): TZ becomes ":" and the zone file's real path
 * whenever that changes, then tzset(); a running process reads the system's zone only once
 * otherwise. Returns 0, or -1 when /etc/localtime names no file (TZ is then left as it is).
 * It sets TZ in the environment: call it first before other threads start, so that later
 * calls only replace the value. */
int run_root_tzset(void);

#ifdef __cplusplus
}

#include <string>

/* C++ form of run_root_path for the program's own device paths (no check: outside input
 * goes through run_root_path). */
inline std::string phone_path(const std::string &device_path)
{
    return std::string(run_root()) + device_path;
}
#endif

#endif
