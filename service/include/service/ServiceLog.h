// Log macro of the service programs: libsundry's logWrite with the default sink and the
// calling file's source name (each .cpp defines kLogSource).
#ifndef SERVICE_SERVICE_LOG_H
#define SERVICE_SERVICE_LOG_H

#include <phone/sundry.h>

#define SLOG(level, ...) logWrite(LOG_SINK_DEFAULT, (level), kLogSource, __LINE__, __VA_ARGS__)
#define SLOG_DEBUG(...) SLOG(LOG_FLAG_DEBUG, __VA_ARGS__)
#define SLOG_INFO(...) SLOG(LOG_FLAG_INFO, __VA_ARGS__)
#define SLOG_WARNING(...) SLOG(LOG_FLAG_WARNING, __VA_ARGS__)
#define SLOG_ERROR(...) SLOG(LOG_FLAG_ERROR, __VA_ARGS__)

#endif
