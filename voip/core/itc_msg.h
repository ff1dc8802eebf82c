/* Records of the inter-task messages: a 32-bit type, then the fields of the type.
 * Integers in machine order, texts zero-terminated in their fields, other bytes zero. */
#ifndef VOIP_ITC_MSG_H
#define VOIP_ITC_MSG_H

#include <stddef.h>
#include <stdint.h>

#define ITC_MSG_MAX 1320
#define ITC_TYPE_COUNT 42

enum itc_msg_type {
    msg_call = 0, msg_free, msg_queued, msg_busy, msg_answer, msg_early_media, msg_set_rtp_port,
    msg_set_crypto, msg_digit, msg_info, msg_flash, msg_hold, msg_mode, msg_clear, msg_redirect,
    msg_pickup, msg_pickuped, msg_pin, mg_nouser, msg_fxs_state, msg_group_call, msg_send180,
    msg_restart_all_regs, msg_waiting, msg_statistic, msg_sscc_number, msg_reinit_endpoints,
    msg_reinit_groups, msg_reinit_nuas, msg_restart, msg_restartBLF, msg_dvo_sip, msg_tone,
    msg_init_call, msg_unused_34, msg_update_moni, msg_sip_message, msg_update_call_id,
    msg_hide_call, msg_autoanswer, msg_talking, msg_ras_event
};

#define ITC_CRYPTO_SIZE 176

#pragma pack(push, 1)
struct itc_call_msg { /* msg_call, 1320 bytes */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t service_call;
    uint8_t pad1[6];
    char task[16];
    uint8_t pad2[1112 - 32];
    uint8_t call_kind; /* CALL_KIND_* */
    char text[128];
    uint8_t pad3[1320 - 1241];
};
/* Kinds of msg_call: a plain call, the pickup of a ringing dialog (Replaces in the account's
 * Replaces pickup mode), a call whose number follows the feature code in text. */
enum { CALL_KIND_PLAIN = 0, CALL_KIND_PICKUP = 1, CALL_KIND_FEATURE_CODE = 2 };
struct itc_call_ref_msg { /* msg_queued, msg_answer, msg_hold: 12 bytes; msg_flash: 16 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
};
struct itc_free_msg { /* msg_free, 16 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    int32_t value;
};
struct itc_set_rtp_port_msg { /* msg_set_rtp_port, 12 */
    int32_t type;
    int32_t line;
    int32_t port;
};
struct itc_set_crypto_msg { /* msg_set_crypto, 16; crypto belongs to the receiver */
    int32_t type;
    uint32_t call_id;
    void *crypto;
};
struct itc_digit_msg { /* msg_digit, 12 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    char digit;
    uint8_t pad[2];
};
struct itc_clear_msg { /* msg_clear, 20 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    int32_t cause;
    int32_t extra;
};
struct itc_mode_msg { /* msg_mode, 20 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    int32_t mode; /* ITC codec number, 10 T.38 */
    int32_t kind; /* session kind: 0 voice, 1 fax, 2 modem */
};
struct itc_redirect_msg { /* msg_redirect, 400 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    char number[256];
    uint8_t pad[3];
    int32_t value;
    char text[128];
};
struct itc_restart_all_regs_msg { /* msg_restart_all_regs, 24 */
    int32_t type;
    uint8_t flags[13]; /* 0..7: one per account */
    uint8_t pad[3];
    int32_t mode;      /* 0 re-register, 1 unregister */
};
struct itc_waiting_msg { /* msg_waiting, 32 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    int32_t values[5];
};
struct itc_restart_msg { /* msg_restart, 16 */
    int32_t type;
    uint8_t shutdown;
    uint8_t pad[3];
    uint32_t mask;
    int32_t mode;
};
struct itc_restart_blf_msg { /* msg_restartBLF, 16 */
    int32_t type;
    uint8_t data[8];
    int32_t value;
};
struct itc_dvo_sip_msg { /* msg_dvo_sip, 148 */
    int32_t type;
    int32_t port;
    int64_t value;
    char text[128];
    int32_t value2;
};
struct itc_tone_msg { /* msg_tone, 72 */
    int32_t type;
    uint8_t port;
    uint8_t pad1[3];
    int32_t value;
    uint8_t pad2[60 - 12];
    int32_t value5; /* tone kind 5 only */
    int32_t tone;
    uint8_t value_byte; /* other kinds */
    uint8_t pad3[3];
};
struct itc_sip_message_msg { /* msg_sip_message, 440; text belongs to the receiver */
    int32_t type;
    uint8_t pad1[4];
    uint8_t port;       /* account index */
    char task[16];
    char user[128];
    char host[256];
    uint8_t pad2[3];
    int32_t host_port;
    uint8_t pad3[8];
    char *text;         /* no terminating zero */
    uint64_t text_len;
};
/* No program sends these two; their records are the engine's own (tests send them). */
struct itc_busy_msg { /* msg_busy, 16 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    int32_t code;
};
struct itc_sscc_number_msg { /* msg_sscc_number, 140 */
    int32_t type;
    uint32_t call_id;
    uint8_t port;
    uint8_t pad[3];
    char text[128];
};
struct itc_ras_event_msg { /* remote supplementary service event, 8 */
    int32_t type;
    int32_t port;
};
#pragma pack(pop)

static_assert(sizeof(itc_call_msg) == 1320 && offsetof(itc_call_msg, call_kind) == 1112, "msg_call");
static_assert(offsetof(itc_call_msg, task) == 16 && offsetof(itc_call_msg, service_call) == 9, "msg_call");
static_assert(sizeof(itc_redirect_msg) == 400 && offsetof(itc_redirect_msg, value) == 268, "msg_redirect");
static_assert(offsetof(itc_redirect_msg, text) == 272, "msg_redirect");
static_assert(sizeof(itc_restart_all_regs_msg) == 24 && offsetof(itc_restart_all_regs_msg, mode) == 20, "regs");
static_assert(sizeof(itc_waiting_msg) == 32 && sizeof(itc_restart_msg) == 16, "sizes");
static_assert(sizeof(itc_dvo_sip_msg) == 148 && offsetof(itc_dvo_sip_msg, value2) == 144, "msg_dvo_sip");
static_assert(sizeof(itc_tone_msg) == 72 && offsetof(itc_tone_msg, tone) == 64, "msg_tone");
static_assert(offsetof(itc_tone_msg, value_byte) == 68, "msg_tone");
static_assert(sizeof(itc_sip_message_msg) == 440 && offsetof(itc_sip_message_msg, text) == 424, "sip_message");
static_assert(offsetof(itc_sip_message_msg, user) == 25 && offsetof(itc_sip_message_msg, host) == 153, "sip_message");
static_assert(offsetof(itc_sip_message_msg, host_port) == 412, "sip_message");
static_assert(sizeof(itc_busy_msg) == 16 && sizeof(itc_mode_msg) == 20, "sizes");
static_assert(sizeof(itc_sscc_number_msg) == 140, "sizes");
static_assert(sizeof(itc_clear_msg) == 20 && sizeof(itc_set_crypto_msg) == 16, "sizes");

#endif
