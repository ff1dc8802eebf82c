// Log settings of Quillon.
#include "log/QuillonLog.h"

#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"

namespace {
// Carries the trace settings from the configuration to the logger through one shared object.
// applyCommon chooses the output and applyLevels the level flags, each reading the configuration
// afresh; both must have succeeded once before isReady holds.
const char kLogSource[] = "log/QuillonLog";
const char kCommon[] = "config.Trace.Common";
const char kOwn[] = "config.Trace.Quillon";
}  // namespace

QuillonLog &QuillonLog::instance()
{
    // Never deleted, so the logger settings stay reachable while other statics are destroyed.
    static QuillonLog *log = new QuillonLog;
    return *log;
}

QuillonLog::QuillonLog()
{
    logSetIdent("Quillon");
    m_extSubmodule = logAddSubmodule("EXT");
}

void QuillonLog::applyCommon()
{
    RConfiguration &config = RConfiguration::instance();
    int enable = 0;
    config.getBool(kCommon, "Enable", enable);
    std::string mode;
    try {
        mode = config.getString(kCommon, "Mode");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        // Leaving before the sink is closed keeps the present output working, and m_outputApplied
        // keeps its value.
        return;
    }
    logCloseSink();
    logSetOutput(enable, mode.c_str());
    m_outputApplied = true;
}

void QuillonLog::applyLevels()
{
    RConfiguration &config = RConfiguration::instance();
    // Starts from the level in force, so a flag whose parameter cannot be read keeps its present
    // state.
    int level = logGetLevel();
    const struct {
        const char *name;
        int flag;
    } flags[] = {{"Error", LOG_FLAG_ERROR}, {"Warning", LOG_FLAG_WARNING}, {"Info", LOG_FLAG_INFO}, {"Debug", LOG_FLAG_DEBUG}};
    for (const auto &f : flags) {
        int on = 0;
        if (config.getBool(kOwn, f.name, on))
            logSetLevelFlag(&level, on, f.flag);
    }
    // Without "Console" the submodule stays enabled.
    int console = 1;
    config.getBool(kOwn, "Console", console);
    logSetLevel(level);
    logSetEnableSubmodule(m_extSubmodule, console);
    logSetLevelSubmodule(m_extSubmodule, level);
    m_levelsApplied = true;
}
