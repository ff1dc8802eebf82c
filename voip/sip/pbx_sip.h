/* The SIP engine's shared records: the stack context, the endpoints and the call record.
 *
 * Threads: the stack thread (pbx_sip_main: root loop, every stack callback and timer) and
 * the "sip" task's listener (one ITC message at a time). Both hold sip_mutex while they touch
 * anything here; the stack thread releases it only while its root loop waits. Lock order:
 * sip_mutex, then the stack home's lock, then config_mutex. */
#ifndef VOIP_PBX_SIP_H
#define VOIP_PBX_SIP_H

#include <stdint.h>
#include <time.h>

#include <sofia-sip/nua.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_extra.h>
#include <sofia-sip/su_wait.h>

#include "core/pbx_itc.h"
#include "core/sip_seams.h"
#include "init_config/init_config.h"
#include "sip/sdp/sdp_codecs.h"
#include "sip/sdp/sdp_media.h"
#include "sip/sdp/sdp_srtp.h"

#define SIP_ACCOUNTS VOIP_ACCOUNTS
#define SIP_ALLOW_EVENTS "check-sync, message-summary, talk, hold, dialog, refer"
#define SIP_CERTIFICATE_DIR "/etc/certificates"

/* Seconds since the system started, suspended time included, as sysinfo() counts them: the
 * moments of expiry the SIP program keeps and stores (Accounts.expires) are on this clock. */
static inline time_t sip_uptime(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec;
}

struct sip_call;

/* Options tester of a profile (its registration side is built by the registration code). */
struct reg_tester {
    nua_handle_t *nh;   /* the OPTIONS handle */
    su_timer_t *timer;
    int wat;            /* set by the profile's first main registration */
};

/* A registration slot of an endpoint: the profile user text and its record. */
struct endpoint_registration {
    char *user;
    struct sip_call *call;
};

/* One per account, index equal to the account. */
struct sip_endpoint {
    char *aor_user;
    sip_contact_t *contact;
    uint8_t index;
    int proxy_test_pending;
    struct endpoint_registration main_reg;
    struct endpoint_registration tester_reg;
    struct sip_call *subscriptions[2]; /* 0 message-summary, 1 feature events */
    int profile;
    int proxy_switch_count; /* proxies tried in a row by failing INVITEs */
};

/* The stack context, zeroed at every stack start: nothing in it survives a restart. */
struct sip_stack {
    su_home_t *home;
    su_root_t *root;
    su_timer_t *flush_timer;
    char public_address[256];
    const char *t38_tail;
    char caps_sdp[SIP_ACCOUNTS][1024];
    struct reg_tester testers[SIP_ACCOUNTS];
    struct sip_endpoint endpoints[SIP_ACCOUNTS];
    struct sip_call *call_list;
    void *pending_messages;
    int64_t next_rtp_port[SIP_ACCOUNTS]; /* the RTP cursor of each line */
    struct itc_task *task;
    const char *name;
    char user_agent[101];
    uint8_t tel_events[SIP_ACCOUNTS][32]; /* bit n: telephone-event n offered */
    int restart_pending;
    time_t restart_time;
    int registrations_done;
    int subscriptions_done;
};

extern struct sip_stack sip_stack;

/* Call record flags. */
enum sip_call_flag {
    CALL_OUTGOING = 0x1,
    CALL_ALERTED = 0x2,
    CALL_CANCEL_SENT = 0x4,
    CALL_CONNECTED = 0x8,
    CALL_TERMINATING = 0x10,
    CALL_REINVITE_RECEIVED = 0x20,        /* a received re-INVITE waits for our 200 */
    CALL_MEDIA_STARTED = 0x40,
    CALL_REINVITE_ANSWERED_HERE = 0x200,  /* the re-INVITE was answered by its handler */
    CALL_NO_MEDIA = 0x400,
    CALL_AUTH_TRIED = 0x800,
    CALL_MODE_REINVITE_ANSWERED = 0x2000, /* answer to a received media-mode re-INVITE sent */
    CALL_HOLD_REINVITE = 0x4000,          /* hold or resume re-INVITE handed to the pbx side */
    CALL_SUBSCRIBED = 0x10000,
    CALL_SUBSCRIBE_PENDING = 0x40000,     /* a record's first SUBSCRIBE awaits its answer */
    CALL_REGISTERED = 0x20000,
    CALL_REMOTE_RECVONLY_HOLD = 0x100000, /* held by a remote recvonly offer */
    CALL_FORWARD_REASON = 0x200000,       /* write forward_kind into the history row at the end */
    CALL_UPDATE = 0x400000,               /* the current offer/answer exchange is an UPDATE */
    CALL_WAS_REGISTERED = 0x800000,
    CALL_ANSWER_ACKED = 0x1000000,        /* an incoming call's answer was acknowledged */
    CALL_REPLACING = 0x1000,              /* an incoming INVITE with Replaces of one of our calls */
    CALL_REFER_SENT = 0x2000000,          /* our REFER went out: its progress NOTIFYs are ours */
    CALL_TRANSFERRED_AWAY = 0x4000000,    /* a consultation call handed to the target: rows gone */
    /* Our INVITEs and their answers. */
    CALL_INVITE_PENDING = 0x80,  /* our (re-)INVITE is outstanding */
    CALL_HOLD_PENDING = 0x100,   /* the outstanding re-INVITE is a hold or resume */
    CALL_REFERRED = 0x80000,     /* made for an incoming REFER: its outcome goes to refer_origin */
};

/* Caller identity levels: a source is shown when its level is not below the last one. */
enum identity_level { IDENTITY_FROM = 0, IDENTITY_CONTACT = 1, IDENTITY_PAI = 2, IDENTITY_RPID = 3 };

/* The peer of a call on the pbx side. */
struct call_peer {
    uint32_t call_id;
    uint8_t port;
    char task[16];
    int32_t group_id;
};

/* One dialog usage: a call leg, a registration or a subscription. Allocated as a clone of
 * the stack home; everything made for the dialog lives on home and goes with it. The record
 * is the magic of its handle. */
struct sip_call {
    su_home_t home[1];
    nua_handle_t *nh;
    struct sip_endpoint *endpoint;
    struct sip_call *next;
    struct call_peer peer;
    uint32_t call_id;
    uint32_t callstate;
    sip_contact_t *contact;
    sip_from_t *from;
    sip_to_t *to;
    sip_remote_party_id_t *rpid;
    sip_contact_t *remote_contact;
    sip_p_asserted_identity_t *pai;
    sip_privacy_t *privacy;
    sip_call_id_t *sip_call_id;
    char target_host[256];
    int conference_port;
    char *extra_header;
    uint32_t flags;
    uint32_t invite_kind;
    uint32_t identity_level;
    uint32_t autoanswer_kind;
    int32_t autoanswer_delay;
    uint32_t autoanswer_mute;
    su_timer_t *autoanswer_timer;
    su_timer_t *autoanswer_tone_timer;
    su_timer_t *registration_timer;
    su_timer_t *resubscribe_timer;
    su_timer_t *service_call_timer;
    su_timer_t *cfnr_timer;
    su_timer_t *transfer_notify_fail_timer;
    su_timer_t *transfer_lapse_timer; /* our REFER's subscription ends here unless a NOTIFY ends it */
    uint32_t sdp_state;       /* enum sdp_state */
    sdp_session_t *local_offer;  /* the last local SDP sent as offer or answer (on home) */
    sdp_session_t *remote_offer; /* the last remote SDP received as offer (on home) */
    uint32_t codec, mode_codec;  /* current codec and the one a mode re-INVITE asks for */
    uint32_t dont_terminate;  /* the next terminated state leaves the call alive */
    char *current_sdp;
    char *audio_sdp;
    char *image_sdp;
    const char *t38_tail;
    int64_t local_rtp_port;
    int32_t adv_rtp_port;
    int32_t adv_rtcp_port;
    uint32_t hold_state;
    int32_t hold_after_ack; /* 1 + the hold value of a key pressed before the answer's ACK */
    uint8_t sip_t;
    int32_t group_index;
    uint32_t bye_received;
    uint32_t media_stopped; /* eStopRTP went out at the clear: the call's end sends none */
    uint32_t clear_reason;
    char extended_reason[128];
    char forward_number[128];
    uint32_t forward_kind; /* written into the history row of a CALL_FORWARD_REASON call */
    uint32_t pinned;
    int some_path_disabled, pass_through_wanted; /* fax transport marks of a mode switch */
    /* Offer/answer and media (sdp_*.cpp). */
    struct sdp_codecs codec_set;
    struct media_params media;
    struct media_stream *streams;
    int next_stream_id;
    uint32_t media_list[5];   /* media types of the last remote SDP, repeats stored once */
    uint8_t offered_codecs[5]; /* the remote offer's codec order (offered_codec_code) */
    int offered_count;
    int image_selected, audio_usable;
    int direction_marks; /* some media of the last remote SDP has a direction */
    int offerer;         /* 1 after the phone sent an offer, 0 after it received one */
    int sendonly_request;
    int mfpt;            /* modem/fax pass-through */
    uint32_t saved_media_list[5];
    int profile;
    uint32_t rtp_stats[24];
    struct codec_settings codecs;
    int32_t rtp_dscp;
    uint32_t service_call;
    uint8_t call_kind;
    char call_text[128];
    /* Subscription state (subscription records). */
    int auth_state;
    int substate; /* last Subscription-State of a NOTIFY: enum nua_substate */
    time_t expires_at;
    struct srtp_crypto srtp;
    /* Registration records. */
    int reg_pair;       /* the pair the last REGISTER went to */
    /* Host of the next hop of the record's requests: its default proxy, else the host of its
     * request URI. A challenge is answered only when it is a configured server. */
    char next_hop[256];
    /* Our INVITEs and their answers (pbx_sip_outgoing.cpp, pbx_sip_response.cpp). */
    uint32_t rel100_required;   /* the initial INVITE carries Require 100rel */
    char require_text[128];     /* "100rel" while it is required; cleared by a 420 */
    uint32_t rel100;            /* the peer supports or requires 100rel */
    uint32_t proxy_on;          /* the INVITE went through the profile's proxy */
    int server_index;           /* the profile's server entry the INVITE went to */
    uint32_t first_response;    /* a 101-299 answer was seen: the next hop is pinned */
    uint32_t received_1xx;
    sip_mime_version_t *mime;   /* SIP-T initial INVITE */
    sip_payload_t *isup;
    uint32_t mode;              /* media mode of the last msg_mode */
    char *mode_sdp;             /* user SDP of a media-mode re-INVITE */
    uint32_t fax_switch_pending;
    uint32_t refer_origin;      /* CALL_REFERRED: the call the REFER came on */
    uint32_t replaces_call_id;  /* the call in progress an INVITE with Replaces takes over */
    /* Transfers (pbx_sip_transfer.cpp, pbx_sip_refer.cpp). */
    uint32_t transfer_reference;      /* the other call of a transfer; our own id for a blind one */
    int32_t transfer_fail_status;     /* status of a failed blind transfer, for its timer */
    sip_referred_by_t *referred_by;   /* Referred-By of the REFER a call was made for */
};

/* Offer/answer state of a call. */
enum sdp_state { SDP_INIT = 0, SDP_SENT = 1, SDP_RECV = 2 };

/* Kinds of INVITE a call record tracks. */
enum invite_kind { INVITE_INITIAL = 1, INVITE_HOLD = 2, INVITE_MODE = 3 };

/* Set by self_call_destroy; the dispatcher clears it before each event. */
extern int call_destroyed_mark;
/* 1 once no endpoint holds a message-summary subscription. */
extern int no_subscriptions_mark;

/* BLF updates waiting for the flush timer; guarded by blf_queue_mutex. */
extern pthread_mutex_t blf_queue_mutex;

/* --- stack life cycle (pbx_sip_stack.cpp) --- */
void *pbx_sip_main(void *arg);
void *sip_itc_listener(void *arg);
int self_init(void);
int sip_reinit(uint32_t *mask);
void pbx_sip_deinit(void);
void self_on_restart(void *msg);
void self_on_restart_all_regs(void *msg);
/* The three extra header classes of the default parser: 0, or the number that failed. */
int sip_register_header_classes(void);
extern msg_hclass_t sip_mac_class[];

/* --- user agents and endpoints (pbx_sip_nua.cpp, pbx_sip_endpoint.cpp) --- */
int create_port_nuas(void);
void init_nua_params(void);
int destroy_all_nuas(void);
void get_support_params(int profile, char buf[256]);
int self_endpoints_init_reinit(int reinit, uint32_t *mask);
/* Copy of number on home: '#' and '@' escaped when escape is set, cut at the first ';'. */
char *escape_user(su_home_t *home, const char *number, int escape);

/* --- capability SDP (pbx_sip_caps.cpp) --- */
/* The account's capability SDP into out (size bytes) and its telephone-event set. */
void build_caps_sdp(int account, int srtp, const struct codec_settings *cs, char *out, size_t size,
                    uint8_t tel_events[32]);

/* --- event dispatcher (pbx_sip_callback.cpp) --- */
void self_callback(nua_event_t event, int status, char const *phrase, nua_t *nua, nua_magic_t *magic,
                   nua_handle_t *nh, nua_hmagic_t *hmagic, sip_t const *sip, tagi_t tags[]);

/* --- call record (pbx_sip_call.cpp, pbx_sip_rtp_port.cpp, pbx_sip_identity.cpp) --- */
struct sip_call *sip_call_create(struct sip_endpoint *ep, uint32_t flags, int profile);
void self_call_destroy(struct sip_call *call);
struct sip_call *sip_call_find(uint32_t call_id);
struct sip_call *sip_call_by_handle(nua_handle_t *nh);
int get_call_reason(uint32_t call_id);
void get_call_extended_reason(uint32_t call_id, char *dst, size_t size);
void sip_call_set_extended_reason(struct sip_call *call, int status, const char *phrase);
/* A local RTP port for a new record of profile p that no SIP port, mapped port or live
 * record uses; -1 when the whole range is taken. */
int64_t choose_rtp_port(int profile, const struct sip_call *self);
sip_contact_t *find_own_contact(const struct sip_call *call, sip_t const *sip);
/* Makes a Remote-Party-ID of the unparsed headers (the last one wins): the header or NULL. */
sip_remote_party_id_t *rpid_from_unknown(struct sip_call *call, msg_unknown_t const *unknown);
/* From and To of a message of the dialog replace the record's; a Remote-Party-ID among its
 * unparsed headers is taken too. */
void sip_call_copy_parties(struct sip_call *call, sip_t const *sip);
void sip_call_update_identity(struct sip_call *call, sip_t const *sip, nua_event_t event);
void subscription_slot_destroy(struct sip_call **slot);
void blf_entry_destroy(int index);
void subscription_call_remove(struct sip_call *call);
void endpoint_registration_destroy(struct endpoint_registration *reg, int unregister);
void request_blf_flush(void);
/* Empties the queue; blf_queue_mutex held. */
void blf_queue_reset(void);
void self_on_statistic(void *msg);
void self_on_pin(void *msg);

/* --- call state and answers to the engine's own requests (pbx_sip_state.cpp) --- */
/* nua_i_state: offer/answer tracking, then the step of the new call state. Returns 1 when
 * the call and its handle were destroyed. */
int self_i_state(struct sip_call *call, nua_handle_t *nh, sip_t const *sip, tagi_t const *tags);
int self_r_cancel(struct sip_call *call, sip_t const *sip);
/* BYE or INFO answered; 1 when the call and its handle were destroyed. */
int self_r_bye(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip);
void self_r_refer(struct sip_call *call, nua_handle_t *nh, int status, const char *phrase, sip_t const *sip);

/* --- answers to SUBSCRIBE and to nua_authenticate (pbx_sip_subscribe_answer.cpp) --- */
/* 1 when the record went with its BLF entry, -1 when the handle was a stale one and went. */
int self_r_subscribe(struct sip_call *call, nua_handle_t *nh, int status, sip_t const *sip);
void self_r_authenticate(struct sip_call *call, nua_handle_t *nh, nua_event_t event, int status,
                         const char *phrase);
/* Queues a BLF update for the UI; a full queue is sent at once. */
void blf_queue_update(uint32_t row_id, uint8_t direction, uint8_t state);

/* Sends the INVITE of call->invite_kind (1 initial, 2 hold/resume, 3 media mode) on the
 * record's handle; default_proxy and url may be NULL. 0 sent, -1 nothing sent. */
int send_invite(struct sip_call *call, const char *default_proxy, const char *url);

/* --- filled by the registration, call, media and subscription code --- */
void clear_reg_testers(int profile);
void re_start_main_tester(int profile);
void restart_main_register_tester(int profile);
int start_registration(struct sip_endpoint *ep, int tester);
/* 1 when the un-REGISTER is running (the record lives until the answer), else 0. */
int self_unregister(struct sip_call *call);
/* 1 when the record was subscribed and its un-SUBSCRIBE went out. */
int subscription_unsubscribe(struct sip_call *call);
void update_mwi_subscriptions(void);
void subscribe_register(int account);
void initVASRemoteForLines(uint8_t line_flags);
void autoanswer_timer_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
void blf_flush_timer(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
/* The re-subscribe timer of a subscription record (the record is its argument). */
void subscribe_timer_task(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
/* Subscribes BLF entry index again on its account (clears its changed mark); the entry's
 * record or NULL. config_mutex held. */
struct sip_call *blf_entry_resubscribe(int index);
void sip_media_release(struct sip_call *call);
void self_callstate_received(struct sip_call *call);
void transfer_failed(struct sip_call *call, int status);

/* --- call clearing (pbx_sip_clear.cpp) --- */
/* BYE with the Reason of the call's clear reason; destroys the service call timer. The caller
 * marks the call terminating. */
void send_bye(su_home_t *home, struct sip_call *call, nua_handle_t *nh);
void send_cancel(su_home_t *home, struct sip_call *call);
/* nua_i_bye, which the engine answers itself; call may be NULL (the handle then goes). */
void answer_bye(nua_t *nua, nua_handle_t *nh, struct sip_call *call);
/* A transfer reached its final state: the call's end is written; 200 also sends BYE. */
void end_transferred_call(struct sip_call *call, int status);
/* BYE on a call whose rows are gone already (handed to another party by a transfer). */
void end_transferred_dialog(struct sip_call *call);
/* CANCEL of our call, or the refusal of an incoming one, not answered yet. */
void end_unanswered_call(struct sip_call *call);
void service_call_timer_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
/* "Q.850;cause=..;text=.." of a clear reason, on home. */
char *make_reason_header(su_home_t *home, int clear_reason);
/* An ISUP REL of cause as a body on home, or NULL when it cannot be built. */
sip_payload_t *isup_rel_payload(su_home_t *home, int cause);
/* The refusal status of a RefuseReason: 480, 486 or 404; any other value is logged as
 * "Unknown reason for <what>" and refuses with 486, so the caller always gets an answer. */
int refuse_status(int refuse_reason, const char *what);
void self_on_call(void *msg);
void self_on_free(void *msg);
void self_on_busy(void *msg);
void self_on_answer(void *msg);
void self_on_digit(void *msg);
void self_on_flash(void *msg);
void self_on_mode(void *msg);
void self_on_clear(void *msg);
void self_on_redirect(void *msg);
void self_on_send180(void *msg);
void self_on_sscc_number(void *msg);
void on_msg_restart_blf(void *msg);
void self_on_sip_message(void *msg);
void self_on_send_ras_control_cmd(void *msg);

/* --- outgoing calls and the answers to our INVITEs (pbx_sip_outgoing.cpp, pbx_sip_contact.cpp,
 * pbx_sip_uri_text.cpp, pbx_sip_response.cpp) --- */
/* Sends the INVITE of call->invite_kind (1 initial, 2 hold/resume, 3 media mode) on the
 * record's handle; default_proxy and url may be NULL. 0 sent, -1 nothing sent. */
int send_invite(struct sip_call *call, const char *default_proxy, const char *url);
/* The Contact this side sends for a call or subscription, on the record's home; NULL when
 * neither endpoint nor account is known. transport_call: whose handle tells the transport. */
sip_contact_t *build_contact(struct sip_call *call, struct sip_endpoint *ep, const char *host, int sip_t,
                             struct sip_call *transport_call);
/* While set, build_contact never makes the Contact anonymous (registration Contacts). */
extern int clir_suspend_mark;
/* ProxyServer text of the profile's current server while its proxy mode is in force, else NULL. */
const char *get_cur_proxy(int profile);
/* Decodes %XX escapes of text in place; a '%' without two hexadecimal digits stays. */
char *url_unescape(char *text);
/* 0-15 for a hexadecimal digit (either case), else -1. */
int hex_digit_value(int c);
/* Where the ITC messages about a call go (its pbx-side peer). */
struct call_address peer_address(const struct sip_call *call);
/* 0 when the answer refuses the 100rel the call required (the require text is cleared). */
int rel100_check(struct sip_call *call, sip_t const *sip);
/* nua_r_invite. 1 when the call and its handle were destroyed. */
int self_r_invite(int status, const char *phrase, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
/* The Calls row, the history row and IPC 92 of a call that ends now (IPC 92 only when the row
 * was still there and the call is no service call). */
void sip_call_end_rows(struct sip_call *call);
/* Filled by the neighbouring engine code: the Call-ID of a dialog into the record and its row,
 * the Replaces text of an early BLF dialog of user to pick up (NULL: none), whether user has
 * such a dialog at all (1 or 0), and the NOTIFY of a REFER's progress on the call it came on. */
void store_call_id_header(struct sip_call *call, sip_call_id_t const *id);
const char *blf_pickup_replaces(const char *user);
int blf_pickup_ringing(const char *user);
int notify_refer_progress(struct sip_call *call, const char *state, int status, const char *phrase);

/* --- hold and mode switch, re-INVITE and UPDATE, redirect and busy, INFO
 * (pbx_sip_hold.cpp, pbx_sip_mode.cpp, pbx_sip_reinvite.cpp, pbx_sip_reinvite_match.cpp,
 * pbx_sip_update.cpp, pbx_sip_redirect.cpp, pbx_sip_busy.cpp, pbx_sip_info.cpp,
 * pbx_sip_format.cpp) --- */
/* 1, with its log line, when clear and busy requests must leave the call alone: it waits for
 * the stack's end (CANCEL or a final answer sent) or is a registration record. */
int sip_call_not_clearable(const struct sip_call *call);
/* The URL of the call's To for log lines (an empty one without To). */
const url_t *sip_call_to_url(const struct sip_call *call);
/* Sends a hold (1, 2) or resume (0) re-INVITE for the call; port is the endpoint. */
void self_hold(uint32_t call_id, int port, int value);
/* A server's hold (2) or talk (3) event on the call; answers the NOTIFY being handled. */
void do_hold(struct sip_call *call, nua_t *nua, nua_handle_t *nh, int event_status, int value);
/* The call's audio payload list for a disabled audio line (on its home), made without
 * changing its current SDP; NULL when none could be made. */
char *mode_audio_formats(struct sip_call *call);
/* Our hold or resume re-INVITE was refused: the call keeps the hold state it had. */
void hold_refused(struct sip_call *call);
/* The 200 to a received re-INVITE (flag 0x20) at the received call state. */
void self_reinvite_answer(struct sip_call *call);
/* A re-INVITE on a dialog with a record, after the common preparation of the INVITE handler.
 * sipt: the request carries an ISUP body. */
void self_i_reinvite(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip, int sipt);
/* 1 when the pinned call's running media is still offered in sip's SDP (or it has none). */
int reinvite_sdp_match_supported(struct sip_call *call, sip_t const *sip);
void self_i_update(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip);
/* The Calls row marks of a Remote-Party-ID parameter text. */
void apply_history_marks(uint32_t call_id, const char *param);
/* The Replaces value in a Refer-To headers text; text is decoded in place. NULL: none. */
char *find_replaces_param(char *text);
void self_i_info(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip);
/* 302 to number at the account's proxy, 410 without one; clear reason 7. */
void respond_redirect(struct sip_call *call, int account, const char *number);
/* 0 with a route (host into host, 256 bytes, when given; *kind 2), 1 without one. */
int self_redirect_route(su_home_t *home, const char *number, char *host, int *kind, int account);
/* service: VAS_CFU, VAS_CFB or VAS_CFNR. */
void forward_by_service(struct sip_call *call, int service);
/* An incoming call that finds the phone busy: forward on busy, else 486. */
void busy_or_forward(struct sip_call *call, nua_handle_t *nh);
/* The CFNR timer (its argument is the call record). */
void self_call_forward_no_reply(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
/* Headers made from a printf format on home; NULL when the text does not parse. */
sip_subscription_state_t *format_subscription_state(su_home_t *home, const char *fmt, ...);
sip_payload_t *format_payload(su_home_t *home, const char *fmt, ...);
sip_contact_t *format_contact(su_home_t *home, const char *fmt, ...);
sip_to_t *format_to(su_home_t *home, const char *fmt, ...);
sip_from_t *format_from(su_home_t *home, const char *fmt, ...);
msg_header_t *format_mac(su_home_t *home, const char *fmt, ...);
sip_referred_by_t *format_referred_by(su_home_t *home, const char *fmt, ...);
sip_refer_to_t *format_refer_to(su_home_t *home, const char *fmt, ...);

/* --- BLF keys, NOTIFY, message waiting (pbx_sip_blf*.cpp, pbx_sip_dialoginfo.cpp,
 * pbx_sip_notify.cpp, pbx_sip_mwi.cpp, pbx_sip_subscription.cpp) --- */
/* config_mutex held. */
struct sip_call *create_blf_subscription_on_account(int entry, int account);
int blf_entry_find_twin(int entry);
/* Stack thread; takes sip_mutex, config_mutex and the home lock itself. */
void blf_restart(void);
void blf_queue_flush(void);
/* Every incoming NOTIFY; 1 when the handle was an out-of-dialog one and is destroyed. The
 * NOTIFY handlers get the event's status and answer through notify_respond. */
int self_i_notify(int event_status, nua_t *nua, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
/* Answers the NOTIFY being handled, unless the stack already has (event_status final). */
void notify_respond(nua_t *nua, nua_handle_t *nh, int event_status, int status, char const *phrase, tag_type_t tag,
                    tag_value_t value, ...);
void process_blf_notify(nua_t *nua, nua_handle_t *nh, struct sip_call *call, int status, sip_t const *sip);
void process_notify(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call, sip_t const *sip);
void check_subscription_event(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call,
                              sip_t const *sip);
/* The message-summary subscription of ep, stored in its slot 0; NULL when none is wanted. */
struct sip_call *create_subscription(struct sip_endpoint *ep);
/* Remote services (pbx_sip_ras_subscription.cpp): the feature-event subscription of ep (slot
 * 1), replacing an old one, or NULL when none is made; the Event as-feature-event NOTIFY. */
struct sip_call *create_as_features_subscription(struct sip_endpoint *ep);
void process_ras_notify(nua_t *nua, nua_handle_t *nh, struct sip_call *call, int status, sip_t const *sip);

/* --- call transfer (pbx_sip_transfer.cpp, pbx_sip_refer.cpp) --- */
/* Sends REFER on call_id to the other call target_id (attended) or, when target_id is call_id,
 * to user@host:port. */
void self_on_transfer(uint32_t call_id, uint32_t target_id, const char *user, const char *host, int port);
void transfer_succeeded(struct sip_call *call);
/* No outcome of call's transfer will come (no REFER went, or the other call ended): both calls
 * stay, and the UI hears status. */
void transfer_calls_kept(struct sip_call *call, int status);
/* The record of call goes: when it is one call of a transfer still waiting for its outcome,
 * the other is given back, at once when the call was ended here, else after a short wait. */
void transfer_call_gone(struct sip_call *call);
/* The stack ended the REFER's subscription of call without a NOTIFY (status, e.g. 408). */
void transfer_subscription_lost(struct sip_call *call, int status);
/* Our REFER on call was accepted (2xx): its subscription's first NOTIFY is awaited. */
void transfer_refer_accepted(struct sip_call *call);
/* A NOTIFY of REFER progress (message/sipfrag) on the call's handle; 1 when it was answered,
 * 0 when its Subscription-State is one the call cannot go on with. */
int transfer_progress(nua_t *nua, nua_handle_t *nh, int event_status, struct sip_call *call, sip_t const *sip);
/* 1 handled, 0 an extended state, -1 missing arguments. */
int check_subscription_state(nua_t *nua, int sipfrag_status, struct sip_call *call, const char *substate, int kind);
void self_unattened_transfer_fail_send_invite(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);
/* From of the account for the call on its home; with proxy, the profile's proxy URL when its
 * proxy mode is in force (else NULL). 0 on success. */
int make_account_from(int endpoint, struct sip_call *call, sip_from_t **from, const char **proxy);
void self_i_refer(nua_t *nua, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
/* An Accept the stack leaves out of the request. */
#define NO_ACCEPT ((sip_accept_t const *)SIP_NONE)
/* 1 when text is exactly one Replaces header value with no control character. */
int replaces_is_safe(const char *text);

/* --- incoming calls (pbx_sip_incoming.cpp, pbx_sip_url_endpoint.cpp) --- */
/* nua_i_invite: a new call is refused, forwarded or accepted for ringing; an INVITE on a call
 * record goes to the re-INVITE handling. The handle is destroyed whenever no record keeps it. */
void self_i_invite(nua_t *nua, nua_handle_t *nh, struct sip_call *call, sip_t const *sip);
/* 1 when the message's Supported / Allow / Require text holds "100rel" / "UPDATE" / "100rel". */
int peer_supports_100rel(sip_t const *sip);
int peer_allows_update(sip_t const *sip);
int peer_requires_100rel(sip_t const *sip);
/* The endpoint a request URL addresses (selector: 0 any account, else the 1-based account
 * id), or NULL. */
struct sip_endpoint *self_url_endpoint(su_home_t *home, url_t const *url, int selector);
void log_url(const char *prefix, url_t const *url);
/* An empty URL for log lines of a header that is missing. */
extern const url_t sip_no_url[1];
void log_endpoint_contact(const struct sip_endpoint *ep);
/* History row queued for the writer, Calls row removed (the RTP stopped with it); 1 when it
 * removed the row. sip_call_end_rows adds IPC 92, sent once the history row is written, which
 * a call the UI never saw (no row) does not get. */
int sip_call_remove_rows(struct sip_call *call);

/* --- ringing, answer and auto-answer (pbx_sip_answer.cpp, pbx_sip_autoanswer.cpp) --- */
/* Sends 180 or 183 (with SDP when the ringback asks for it and an offer is in). header: an
 * extra header text or NULL. */
void send_18x(struct sip_call *call, const char *header);
/* The audio auxiliary codecs of an answer ("telephone-event", "X-NSE", both, or NULL) as the
 * call's codec set holds them. */
const char *call_audio_aux(const struct sip_call *call);
/* Marks the record for intercom answering when text asks for it in words (outside URIs in
 * angle brackets) or by an answer-after parameter. 1 when the record is marked. */
int detect_autoanswer(const char *text, struct sip_call *call);
void autoanswer_call(struct sip_call *call);
void autoanswer_tone_expired(su_root_magic_t *magic, su_timer_t *t, su_timer_arg_t *arg);

#endif
