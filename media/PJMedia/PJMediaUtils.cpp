// Error logger and log bridge of the media layer.
#include "PJMedia/PJMediaUtils.h"

#include <atomic>

#include <mediakit/log_bridge.h>
#include <phone/sundry.h>

#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Carries failure texts and the media layer's own messages into the program's log. One atomic
// level decides what passes: setLevel() stores it and hands it to the layer, and logFunction()
// checks it again for each message. installLogFunction() applies the stored level, so setLevel()
// may come before or after it.
const char kLogSource[] = "PJMediaUtils";
const size_t kMaxReason = 80;

std::atomic<int> g_level{0};
}  // namespace

void PJMediaUtils::logError(const char *text, const std::string &reason)
{
    SLOG_ERROR("%s: %s", text, reason.substr(0, kMaxReason).c_str());
}

void PJMediaUtils::installLogFunction()
{
    mediakit::setLogFunction(logFunction);
    mediakit::setLogLevel(g_level.load());
}

void PJMediaUtils::setLevel(int level)
{
    g_level.store(level);
    mediakit::setLogLevel(level);
}

int PJMediaUtils::level()
{
    return g_level.load();
}

void PJMediaUtils::logFunction(int severity, const char *source, int line, const char *text)
{
    const int level = g_level.load();
    if (level <= 0)
        return;
    int flag;
    if (severity <= mediakit::kLogError)
        flag = LOG_FLAG_ERROR;
    else if (severity == mediakit::kLogWarning && level >= 2)
        flag = LOG_FLAG_WARNING;
    else if (severity == mediakit::kLogInfo && level >= 3)
        flag = LOG_FLAG_INFO;
    else if (severity >= mediakit::kLogDebug && level >= 4)
        flag = LOG_FLAG_DEBUG;
    else
        return;
    // The text goes in as an argument, so a percent sign in it is printed, not read as a format.
    logWrite(LOG_SINK_DEFAULT, flag, source, line, "%s", text);
}

}  // namespace Mirth
