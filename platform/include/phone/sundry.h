/* libsundry: logging, running outside commands, timers, file and board helpers. */
#ifndef PHONE_SUNDRY_H
#define PHONE_SUNDRY_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Level flags. */
#define LOG_FLAG_DEBUG 1
#define LOG_FLAG_INFO 2
#define LOG_FLAG_WARNING 4
#define LOG_FLAG_ERROR 8
#define LOG_FLAG_SIGNAL 16 /* logWriteUnsync from signal handlers: always written */

/* Sink argument the programs pass: the configured output. */
#define LOG_SINK_DEFAULT 5

/* One log line "<ident>: [<LVL>] <source>:<line> <message>" to the configured output when
 * the level flag is enabled (LVL: DEBUG, INFO, WARNING, ERROR, SIGNAL; trailing newlines of
 * the message are dropped and one is added). sink: every value means the configured output.
 * Thread-safe. */
void logWrite(int sink, int level, const char *source, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
void logWriteV(int sink, int level, const char *source, int line, const char *fmt, va_list ap);

/* As logWrite, async-signal-safe: no lock, no allocation, one write(2) of at most 1 KiB.
 * Formats %d %i %u %x %X %p %s %c %% (flags 0 and -, width, length modifiers h l ll z).
 * In "Server" mode the line goes to standard error, syslog not being signal-safe. */
void logWriteUnsync(int sink, int level, const char *source, int line, const char *fmt, ...);

void logSetIdent(const char *ident);

/* The level word: an OR of LOG_FLAG_*. Default at start: error | warning | info. */
void logSetLevel(int level);
int logGetLevel(void);
/* Sets (value != 0) or clears flag in *level. */
void logSetLevelFlag(int *level, int value, int flag);

/* Chooses the output. enable 0 turns logging off. mode (case-insensitive):
 * "Console" standard output; "Server" syslog; "File" the file /var/log/<ident>.log;
 * "ServerAndFile" both; "Telnet" standard error; any other text names a file, which must
 * lie in /var/log (no '/' in the name, or an absolute path directly under /var/log).
 * Returns 0, or -1 when the mode cannot be used (logging then goes to standard error). */
int logSetOutput(int enable, const char *mode);
/* Closes the current output (files, syslog); logging goes to standard error until
 * logSetOutput is called. */
void logCloseSink(void);

/* Submodules: named sub-loggers with their own level word and enable switch.
 * logAddSubmodule returns the submodule's id (>= 0) or -1. A submodule's lines go through
 * logWriteSubmodule. */
int logAddSubmodule(const char *name);
void logSetLevelSubmodule(int submodule, int level);
void logSetEnableSubmodule(int submodule, int enable);
void logWriteSubmodule(int submodule, int level, const char *source, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

/* Writes a line whatever the level settings (the expansion modules' own records). */
void forseManualLogWrite(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Runs command through /bin/sh -c and returns its exit status (-1 when it could not run).
 * Only for fixed command texts: nothing from outside may reach it. */
int runSystem(const char *command);

/* Runs argv[0] (searched in PATH) with the argument vector argv (NULL-terminated), no shell.
 * timeout_ms: -1 waits without limit; otherwise the child runs in its own process group,
 * which is killed (SIGKILL) after that time.
 * Returns the exit status, or -1 when it could not run, was killed or timed out.
 * runSystem and runExec reap their child: a caller that ignores SIGCHLD gets -1. */
int runExec(const char *const argv[], int timeout_ms);
/* runExec that also ends early when cancel_fd (-1: none) becomes readable: the child's
 * process group is killed and -1 returned, so a program's stop need not wait for it. */
int runExecCancellable(const char *const argv[], int timeout_ms, int cancel_fd);

/* Sleeps sec seconds plus ms milliseconds (resumes after signals). */
void waitTimer(int sec, int ms);

/* Paths below are used as given: device paths are resolved by the caller (run_root_path). */

/* 1 when path names an existing file (of any kind, a dangling link too), else 0. */
int isFileExist(const char *path);
/* Removes a file; 0 on success or when it did not exist, -1 otherwise. */
int deleteFile(const char *path);

/* Board type text of the device information (raw value) to its model name in out.
 * The raw text, without case and punctuation, is searched for a model key: 400PW -> ZD-400PW,
 * 270P, 250P, 210P, 270, 250, 210 -> ZD-<key> (longest key first).
 * Returns 0, or -1 (out empty) when the raw value names no known board. */
int convertBoardType(const char *raw, char *out, size_t out_len);

/* Whether a DHCP option 2 time offset (seconds east of UTC) is plausible (-12 h .. +14 h,
 * whole quarter hours). */
int DHCPOptionTimeOffsetIsValid(long offset);

/* "YYYY-MM-DD HH:MM:SS" in UTC to the same form in local time: the system's zone as it is now
 * (run_root_tzset), else TZ. out holds 32 bytes.
 * Returns 0, or -1 (out = input copied) when the text does not parse. */
int addedTZtoTime(const char *utc, char out[32]);

#ifdef __cplusplus
}
#endif

#endif
