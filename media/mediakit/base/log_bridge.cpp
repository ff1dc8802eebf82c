// Log output of the media layer.
#include "mediakit/log_bridge.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef MEDIAKIT_WITH_SUNDRY
#include "phone/sundry.h"
#endif

namespace mediakit {
namespace {

// Formats log messages and passes them to a replaceable function, by default this one. logPrintf()
// drops messages whose severity number is above the level, then calls the current function on the
// caller's thread. Function and level are atomics, so they can be changed while other threads log.
void defaultLog(int severity, const char *source, int line, const char *text)
{
#ifdef MEDIAKIT_WITH_SUNDRY
    int flag = LOG_FLAG_DEBUG;
    if (severity <= kLogError)
        flag = LOG_FLAG_ERROR;
    else if (severity == kLogWarning)
        flag = LOG_FLAG_WARNING;
    else if (severity == kLogInfo)
        flag = LOG_FLAG_INFO;
    logWrite(LOG_SINK_DEFAULT, flag, source, line, "%s", text);
#else
    std::fprintf(stderr, "mediakit %s:%d %s\n", source, line, text);
#endif
}

std::atomic<LogFunction> g_function{defaultLog};
std::atomic<int> g_level{0};

const char *baseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

void setLogFunction(LogFunction fn)
{
    // Null brings the default back, so logPrintf() has a function to call at any time.
    g_function.store(fn ? fn : defaultLog);
}

void setLogLevel(int level)
{
    g_level.store(level);
}

int logLevel()
{
    return g_level.load();
}

void logPrintf(int severity, const char *source, int line, const char *fmt, ...)
{
    if (severity > g_level.load())
        return;
    // Longer messages are cut to 511 characters. The buffer is gone after the call, so a log
    // function must copy text it keeps.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_function.load()(severity, baseName(source), line, text);
}

}  // namespace mediakit
