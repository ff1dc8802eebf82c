// Log macros of Quillon: libsundry's logWrite with the default sink and the calling file's
// source name (each .cpp defines kLogSource, e.g. "configmanager/ConfigManager").
#pragma once

#include <phone/sundry.h>

#define ULOG(level, ...) logWrite(LOG_SINK_DEFAULT, (level), kLogSource, __LINE__, __VA_ARGS__)
#define ULOG_DEBUG(...) ULOG(LOG_FLAG_DEBUG, __VA_ARGS__)
#define ULOG_INFO(...) ULOG(LOG_FLAG_INFO, __VA_ARGS__)
#define ULOG_WARNING(...) ULOG(LOG_FLAG_WARNING, __VA_ARGS__)
#define ULOG_ERROR(...) ULOG(LOG_FLAG_ERROR, __VA_ARGS__)
