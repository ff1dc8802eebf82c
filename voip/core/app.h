/* Process frame of the SIP program: start-up, main loop, stop flag and shutdown. */
#ifndef VOIP_APP_H
#define VOIP_APP_H

#include <atomic>
#include <sys/types.h>

/* 1 once the program must stop. Written by signal handlers and several threads. */
extern std::atomic<int> stop_flag;

/* Internal queue codes. */
enum app_msg_code { APP_MSG_REINIT = 5, APP_MSG_SHUTDOWN = 255 };

/* The whole start-up and the main loop; returns -1 only when an initial resource cannot be
 * created (otherwise the process ends in voip_shutdown). */
int voip_main(void);

/* Sets the stop flag the way the stop signal does: logs once, only while it is clear.
 * Async-signal-safe. */
void app_request_stop(void);

/* Readable once the stop flag was set: the main loop's wait watches it so that a stop
 * signal taken by any thread ends the wait at once. -1 before voip_main made it. */
int app_wake_fd(void);

/* Ends the SIP engine and the process with status 0. Main thread only; never returns. */
[[noreturn]] void voip_shutdown(void);

/* Puts one message on the internal queue; wake also wakes the port task. 0 or -1. */
int __app_snd_msg(int code, int len, const void *data, int wake);

/* Releases the internal resources (start-up failure path). */
void app_close(void);

/* Id of the internal System V queue, -1 before it exists. */
int app_queue_id(void);

#endif
