/* SRTP keys of a call (SDES "a=crypto" lines): making and writing the local keys, reading the
 * remote crypto line, and hiding keys from log lines. Callers hold sip_mutex. */
#ifndef VOIP_SDP_SRTP_H
#define VOIP_SDP_SRTP_H

#include <stddef.h>
#include <stdint.h>

#include <sofia-sip/su_alloc.h>

#include "core/itc_msg.h"

struct sip_call;

#define SRTP_SUITE_80 "AES_CM_128_HMAC_SHA1_80"
#define SRTP_SUITE_32 "AES_CM_128_HMAC_SHA1_32"
enum srtp_suite { SRTP_NONE = 0, SRTP_AES_80 = 1, SRTP_AES_32 = 2 };

/* Sent whole in msg_set_crypto. A key text is the base64 form (40 characters) of the 16-byte
 * master key and the 14-byte master salt. */
struct srtp_crypto {
    int32_t tag; /* tag of the crypto line in force, 0 none */
    char local_key_80[42];
    char remote_key_80[42];
    char local_key_32[42];
    char remote_key_32[42];
    int32_t suite; /* enum srtp_suite */
};
static_assert(sizeof(struct srtp_crypto) == ITC_CRYPTO_SIZE, "msg_set_crypto carries the record whole");

/* Two fresh keys (A for _80, B for _32). 0, or -1 when the random source failed: then no
 * key is made and nothing may be offered. */
int srtp_make_keys(char key_a[41], char key_b[41]);
/* The crypto lines of an offer or answer with keys A and B, stored as the call's local keys.
 * An answer without a suite in force gives "" (logged). NULL on allocation failure. */
char *srtp_crypto_lines(su_home_t *home, struct sip_call *call, int offer, const char *key_a, const char *key_b);
/* Sends the call's record to "pbx" unless it belongs to a registration or subscription. */
void srtp_send_crypto(struct sip_call *call);
/* Reads one remote crypto attribute value into the call's record: 0 taken, 1 ignored or
 * refused (unknown suite, or a key that is not base64 of 30 bytes). */
int crypto_attr_parse(const char *value, struct sip_call *call);
/* 1 when the attribute value names a supported suite with a usable key. */
int crypto_attr_usable(const char *value);
/* Copy of text with every "inline:" key replaced by "***", for log lines. */
void sdp_mask_keys(const char *text, char *out, size_t size);

/* Tests replace the random source (RAND_bytes' signature); NULL restores it. */
typedef int (*srtp_random_fn)(unsigned char *buf, int num);
void srtp_set_random_source(srtp_random_fn fn);

#endif
