// Log output of the media layer: one seam that the program points at its own log.
#pragma once

namespace mediakit {

// Severities, most severe first. A line is written when its severity is at most logLevel().
enum LogSeverity { kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogDebug = 4 };

// Receives one finished line (no trailing newline needed). source is a file name, line its line.
// Called from any thread of the layer (clock, sound I/O, caller), so it must be thread-safe.
using LogFunction = void (*)(int severity, const char *source, int line, const char *text);

// nullptr restores the default output: libsundry's logWrite when the layer is built with it
// (errors, warnings, info and debug map to its level flags), else standard error.
void setLogFunction(LogFunction fn);

// 0 or below silences the layer (the default); 1 errors, 2 also warnings, 3 also info,
// 4 and above also debug.
void setLogLevel(int level);
int logLevel();

void logPrintf(int severity, const char *source, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace mediakit

#define MK_LOG(severity, ...)                                                        \
    do {                                                                             \
        if ((severity) <= ::mediakit::logLevel())                                    \
            ::mediakit::logPrintf((severity), __FILE__, __LINE__, __VA_ARGS__);      \
    } while (0)
