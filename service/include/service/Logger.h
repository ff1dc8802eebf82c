// Logger: applies the trace settings (output and level flags) to libsundry's logger.
#ifndef SERVICE_LOGGER_H
#define SERVICE_LOGGER_H

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

class Logger {
public:
    // Process-wide; created on first use on the main thread.
    static Logger *getInstance();
    static void destroyInstance();

    virtual ~Logger() = default;
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    void setIdent(const char *ident);
    // True once both the output and the levels have been applied.
    bool isReady() const { return m_levelsApplied && m_outputApplied; }
    void applySettings(const TraceSettings &settings);

#ifdef SERVICE_TRACE_PJLEVEL
    // Supplied by the program: sets its media library's log level.
    void applyMediaLevel(int level);
#endif

private:
    Logger() = default;
    void applyOutput();
    void applyLevels();

    const TraceSettings *m_settings = nullptr;
    bool m_levelsApplied = false;
    bool m_outputApplied = false;
};

}  // namespace SERVICE_NAMESPACE

#endif
