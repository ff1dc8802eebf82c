/* Queue of BLF updates for the UI program and its immediate flush. */
#include <string.h>

#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

pthread_mutex_t blf_queue_mutex = PTHREAD_MUTEX_INITIALIZER;

/* Guarded by blf_queue_mutex. */
static blf_update_queue blf_queue;
static int blf_flush_now; /* read by the flush timer */

void blf_queue_reset(void)
{
    memset(&blf_queue, 0, sizeof blf_queue);
    blf_flush_now = 0;
}

void request_blf_flush(void)
{
    pthread_mutex_lock(&blf_queue_mutex);
    blf_flush_now = 1;
    sendNotifyBLFs(&blf_queue);
    pthread_mutex_unlock(&blf_queue_mutex);
}

void blf_queue_update(uint32_t row_id, uint8_t direction, uint8_t state)
{
    pthread_mutex_lock(&blf_queue_mutex);
    blf_update_queue_append(&blf_queue, row_id, direction, state);
    if (blf_update_queue_count(&blf_queue) >= BLF_UPDATE_QUEUE_MAX)
        sendNotifyBLFs(&blf_queue);
    pthread_mutex_unlock(&blf_queue_mutex);
}
