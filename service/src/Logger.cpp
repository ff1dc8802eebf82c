// Logger: trace settings to libsundry.
#include "service/Logger.h"

#include "service/ServiceLog.h"

namespace SERVICE_NAMESPACE {

namespace {
Logger *g_logger = nullptr;
}

Logger *Logger::getInstance()
{
    if (!g_logger)
        g_logger = new Logger();
    return g_logger;
}

void Logger::destroyInstance()
{
    delete g_logger;
    g_logger = nullptr;
}

void Logger::setIdent(const char *ident)
{
    logSetIdent(ident);
}

// The settings are only borrowed: m_settings is valid inside this call, and applyOutput and
// applyLevels must not run outside it.
void Logger::applySettings(const TraceSettings &settings)
{
    m_settings = &settings;
    applyOutput();
    applyLevels();
    m_settings = nullptr;
}

void Logger::applyOutput()
{
    // With neither parameter carried the current sink stays open, and isReady stays false if no
    // output was applied before.
    if (!m_settings->commonEnable.set && !m_settings->commonMode.set)
        return;
    logCloseSink();
    logSetOutput(m_settings->commonEnable.value, m_settings->commonMode.value);
    m_outputApplied = true;
}

void Logger::applyLevels()
{
    struct {
        const BoolSetting &cell;
        int flag;
    } const cells[] = {
        {m_settings->error, LOG_FLAG_ERROR},
        {m_settings->warning, LOG_FLAG_WARNING},
        {m_settings->info, LOG_FLAG_INFO},
        {m_settings->debug, LOG_FLAG_DEBUG},
    };
    // Starting from the current level changes only the flags that were carried: if error and info
    // are on and only Info comes, as false, error stays on.
    int level = logGetLevel();
    for (const auto &c : cells) {
        if (c.cell.set)
            logSetLevelFlag(&level, c.cell.value, c.flag);
    }
    logSetLevel(level);
#ifdef SERVICE_TRACE_PJLEVEL
    if (m_settings->pjLevel.set)
        applyMediaLevel(m_settings->pjLevel.value);
#endif
    // Set even when no level was carried, so readiness then depends on the output alone.
    m_levelsApplied = true;
}

}  // namespace SERVICE_NAMESPACE
