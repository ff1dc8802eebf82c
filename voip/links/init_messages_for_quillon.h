/* Payload builders for the UI program's commands whose layout needs more than a copy. */
#ifndef VOIP_INIT_MESSAGES_FOR_QUILLON_H
#define VOIP_INIT_MESSAGES_FOR_QUILLON_H

#include <stddef.h>
#include <stdint.h>

#define NOTIFY_VOICE_MAIL_LEN 22
#define RECEIVE_SIP_MESSAGE_HEAD 390 /* fixed part of 109, NUL included */
#define CHANGE_CREDENTIAL_LEN 389

/* eNotifyVoiceMail (117) from a message-summary body of body_len bytes (need not be
 * terminated) into buf of at least 22 bytes. Returns 22, or -1 when the body is missing or
 * its Messages-Waiting word is neither yes nor no (nothing to send). */
int createNotifyVoiceMail(uint8_t *buf, int account, const char *body, size_t body_len);

/* Copy of text (text_len bytes, stops at a NUL) without CR and LF; *out_len gets its length.
 * The caller frees the copy. NULL when it cannot be allocated. */
char *clearSIPMessageText(const char *text, size_t text_len, size_t *out_len);

/* eReceiveSIPMessage (109): a heap buffer of exactly 390 + cleared length bytes; *out_len gets
 * that length. The caller frees it. NULL when allocation fails (logged). */
uint8_t *init_msg_receive_sip_message(const char *from_user, const char *from_name,
                                      const char *to_user, const char *text, size_t text_len,
                                      uint32_t *out_len);

/* eChangeCredential (87) into buf of at least 389 bytes; returns 389. */
int init_msg_change_credential(uint8_t *buf, uint32_t call_id, const char *name, const char *user,
                               const char *host);

#endif
