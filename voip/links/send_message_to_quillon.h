/* Commands to the UI program (module 6). Senders run on any thread, build their payload in
 * their own buffer, send once and expect no answer. */
#ifndef VOIP_SEND_MESSAGE_TO_QUILLON_H
#define VOIP_SEND_MESSAGE_TO_QUILLON_H

#include <stddef.h>
#include <stdint.h>

/* Pending BLF updates laid out as command 120: [0] 120, [1] reload flag, [2..3] count,
 * then 6-byte entries. Guarded by the BLF queue mutex of its owner. */
#define BLF_UPDATE_QUEUE_MAX 512
#define BLF_UPDATE_ENTRY_LEN 6
typedef struct blf_update_queue {
    uint8_t data[4 + BLF_UPDATE_ENTRY_LEN * BLF_UPDATE_QUEUE_MAX]; /* 3076 bytes */
} blf_update_queue;

/* Appends one entry; -1 when the queue is full. */
int blf_update_queue_append(blf_update_queue *queue, uint32_t blf_id, uint8_t direction, uint8_t state);
int blf_update_queue_count(const blf_update_queue *queue);

/* Stores name and number in the call's Calls row, then sends 87. */
void sendPrivacyUpdate(uint32_t call_id, const char *name, const char *user, const char *host);
void sendNotifyRegStatus(void);
/* Sets the row to ringback (from trying), then 89. no_sdp: 1 without early media. */
void sendCallRinging(uint32_t call_id, int no_sdp);
void sendCallTalking(uint32_t call_id);
void sendCallEnd(uint32_t call_id, int32_t history_id);
void sendCallInternalError(uint32_t call_id, int32_t history_id);
/* account 0-based; outgoing 1 sends 96, else 95. */
void sendCallInvite(int account, uint32_t call_id, int outgoing, int autoanswer_kind,
                    int32_t autoanswer_delay, int autoanswer_mute);
/* Sets the row to trying (from ringback), then 97. */
void sendCallTrying(uint32_t call_id);
void sendNotifyResponse(int32_t status, uint32_t call_id);
void sendResponseGenerateDTMF(void);
void sendReceiveSIPMessage(const char *from_user, const char *from_name, const char *to_user,
                           const char *text, size_t text_len);
void sendMessageReply(uint32_t status);
void sendMaxNumberOfCalls(void);
/* Parses the message-summary body; nothing is sent when it cannot be parsed. */
void sendNotifyVoiceMail(int account, const char *body, size_t body_len);
void sendNotifyBLF(int16_t value);
/* Sends the queue's entries and resets its reload flag and count. The caller holds the
 * queue's mutex. */
void sendNotifyBLFs(blf_update_queue *queue);
/* status: "ringback", "ringing", "talking", "holded", "trying" or "canceled". */
void sendCallState(uint32_t call_id, const char *status);
void sendCallAutoAnswer(int32_t call_id, int account, int mute);
void sendCallHold(uint32_t call_id);
void sendCallForwarded(int account);
void sendCallDND(int account);
void sendCommandResponse(uint16_t command, uint16_t result, uint32_t call_id);
/* row_id -1: all rows. */
void sendNotifyDialog(int32_t row_id, uint8_t state);

/* The call_status byte of a Calls status text, 0 for any other text. */
int call_status_from_text(const char *status);

#endif
