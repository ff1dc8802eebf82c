// A cheap sink for the log lines of a target linked with -Wl,--wrap=logWrite: each line the
// code under test logs is still formatted from its arguments (the sanitizers check every
// argument the format reads), but not assembled into a line and written. Building and
// writing the line cost a fifth of a frame's time and never see the input's bytes other than
// through the message. Only the libFuzzer builds are wrapped; the replays log as the program
// does, so a replayed finding shows its lines.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "phone/sundry.h"

extern "C" void __wrap_logWrite(int sink, int level, const char *source, int line, const char *fmt, ...)
{
    (void)sink;
    (void)source;
    (void)line;
    if (!(level & LOG_FLAG_SIGNAL) && !(level & logGetLevel()))
        return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    // Keeps the formatting from being dropped as unused.
    __asm__ volatile("" : : "r"(text) : "memory");
}
