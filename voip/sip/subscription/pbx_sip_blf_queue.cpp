/* Queue of BLF updates for the UI program: sent when full, by the 50 ms flush timer, or at
 * once with the reload flag when BLF rows were deleted. The timer runs only while updates
 * wait: the first one queued arms it, so an idle stack is not woken 20 times a second. */
#include <string.h>

#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

pthread_mutex_t blf_queue_mutex = PTHREAD_MUTEX_INITIALIZER;

/* Guarded by blf_queue_mutex. */
static blf_update_queue blf_queue;

void blf_queue_reset(void)
{
    memset(&blf_queue, 0, sizeof blf_queue);
}

void request_blf_flush(void)
{
    pthread_mutex_lock(&blf_queue_mutex);
    blf_queue.data[1] = 1; // the UI reloads its whole BLF table
    sendNotifyBLFs(&blf_queue);
    pthread_mutex_unlock(&blf_queue_mutex);
}

/* Stack thread only (the timer belongs to its root). */
void blf_queue_update(uint32_t row_id, uint8_t direction, uint8_t state)
{
    pthread_mutex_lock(&blf_queue_mutex);
    int first = blf_update_queue_count(&blf_queue) == 0;
    blf_update_queue_append(&blf_queue, row_id, direction, state);
    if (blf_update_queue_count(&blf_queue) >= BLF_UPDATE_QUEUE_MAX) {
        sendNotifyBLFs(&blf_queue);
        first = 0;
    }
    pthread_mutex_unlock(&blf_queue_mutex);
    if (first && sip_stack.flush_timer)
        su_timer_set(sip_stack.flush_timer, blf_flush_timer, NULL);
}

void blf_queue_flush(void)
{
    pthread_mutex_lock(&blf_queue_mutex);
    if (blf_update_queue_count(&blf_queue) > 0)
        sendNotifyBLFs(&blf_queue);
    pthread_mutex_unlock(&blf_queue_mutex);
}

/* Armed by the first waiting update: the UI gets updates at most 50 ms late. */
void blf_flush_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg)
{
    (void)magic;
    (void)t;
    (void)arg;
    blf_queue_flush();
}
