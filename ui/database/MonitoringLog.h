// Log lines of Monitoring: source "database/Monitoring"; lines about the Consoles table go
// to the expansion console's "EXT" submodule.
#pragma once

#include <phone/sundry.h>

#include "log/QuillonLog.h"

// Wraps the log calls so that each line carries the same source name and, through __LINE__, the
// line of the calling code. MLOG_TABLE chooses its destination at run time from a table name,
// while MLOG_EXT goes straight to the submodule.
#define MLOG(level, ...) logWrite(LOG_SINK_DEFAULT, (level), "database/Monitoring", __LINE__, __VA_ARGS__)
// The do/while makes the macro one statement, so it works with a trailing semicolon in an unbraced
// if/else. The log arguments are evaluated in one branch only.
#define MLOG_TABLE(table, level, ...)                                                                              \
    do {                                                                                                           \
        if ((table) == QLatin1String("Consoles"))                                                                  \
            logWriteSubmodule(QuillonLog::instance().getExtSubmodule(), (level), "database/Monitoring", __LINE__, \
                              __VA_ARGS__);                                                                        \
        else                                                                                                       \
            logWrite(LOG_SINK_DEFAULT, (level), "database/Monitoring", __LINE__, __VA_ARGS__);                    \
    } while (0)
#define MLOG_EXT(level, ...) \
    logWriteSubmodule(QuillonLog::instance().getExtSubmodule(), (level), "database/Monitoring", __LINE__, __VA_ARGS__)
