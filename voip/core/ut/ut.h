/* Small utilities of the SIP program: allocation, the internal System V queue, pauses. */
#ifndef VOIP_UT_H
#define VOIP_UT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

/* A zero-filled block; ends the program with a failure status when memory is exhausted. */
void *ut_calloc(size_t size);

/* Internal queue message (System V type first). */
struct ut_queue_msg {
    long mtype;       /* always 1 */
    int32_t zero1;
    int32_t code;     /* APP_MSG_* */
    int32_t zero2;
    int32_t data_len;
    uint8_t data[];
};

/* Creates the queue for key with mode 0600 and a byte limit of 65530. An existing queue is
 * used when this user owns it with the same rights; one owned by us with other rights is
 * replaced; anything else fails. Returns the queue id or -1. */
int ut_queue_create(key_t key);
/* Puts a message of msg_size bytes (without mtype) without waiting. 0 or -1. */
int ut_queue_send(int queue, const struct ut_queue_msg *msg, size_t msg_size);
/* Removes the queue: 0, or 255 on failure. */
int ut_queue_remove(int queue);

/* Sleeps seconds + milliseconds; an interrupted sleep is resumed. */
void app_pause(int seconds, int milliseconds);

#endif
