/* Log macros of the SIP program: libsundry's logWrite with the program's sink and the
 * source name that each file defines as LOG_SRC before including this header. */
#ifndef VOIP_LOG_H
#define VOIP_LOG_H

#include "phone/sundry.h"

#define LOG_D(...) logWrite(LOG_SINK_DEFAULT, LOG_FLAG_DEBUG, LOG_SRC, __LINE__, __VA_ARGS__)
#define LOG_I(...) logWrite(LOG_SINK_DEFAULT, LOG_FLAG_INFO, LOG_SRC, __LINE__, __VA_ARGS__)
#define LOG_W(...) logWrite(LOG_SINK_DEFAULT, LOG_FLAG_WARNING, LOG_SRC, __LINE__, __VA_ARGS__)
#define LOG_E(...) logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, LOG_SRC, __LINE__, __VA_ARGS__)

#endif
