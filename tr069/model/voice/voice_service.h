/* The VoiceService block of the virtual device: the voice settings of the two configuration
 * lines (config.VoIP.Lines.Line0 and Line1, presented as VoiceProfile.1 and .2), the SIP
 * capabilities, the call slots and the getters the navigator calls. */
#ifndef TR069_VOICE_SERVICE_H
#define TR069_VOICE_SERVICE_H

#include "phone/config_object.h"
#include "model/virtual_cfg.h"

struct CwmpContext;

#define VS_COMMON_KEYS 4
#define VS_QOS_KEYS 2
#define VS_ACCOUNT_KEYS 11
#define VS_SERVICE_KEYS 24
#define VS_PHYSICAL_KEYS 14
#define VS_SIP_KEYS 38
#define VS_CODEC_KEYS 32
#define VS_DIALPLAN_KEYS 2
#define VS_SRTP_KEYS 3
#define VS_RTP_KEYS 2
#define VS_CAP_KEYS 29
#define VS_CAP_SIP_KEYS 11
#define VS_CAP_CODECS 6
#define VS_CAP_CODEC_KEYS 5
#define VS_CALL_SLOTS 10
#define VS_CALL_FIELDS 9

/* One configuration line: its account and line groups, and its profile groups (profile p is
 * line p-1). */
struct VoiceLine {
    char account[VS_ACCOUNT_KEYS][VD_TEXT];
    char services[VS_SERVICE_KEYS][VD_TEXT];
    char physical[VS_PHYSICAL_KEYS][VD_TEXT];
    char volume[VD_TEXT];
    char test_state[64], test_selector[64];
    char call_waiting_status[64], conference_status[64];
    char calls[VS_CALL_SLOTS][VS_CALL_FIELDS][VD_TEXT];
    char sip[VS_SIP_KEYS][VD_TEXT];
    char codecs[VS_CODEC_KEYS][VD_TEXT];
    char dialplan[VS_DIALPLAN_KEYS][VD_TEXT];
    char srtp[VS_SRTP_KEYS][VD_TEXT];
    char possible_suites[VD_TEXT];
    char rtp[VS_RTP_KEYS][VD_TEXT];
};

struct VoiceServiceBlock {
    char common[VS_COMMON_KEYS][VD_TEXT];
    char qos[VS_QOS_KEYS][VD_TEXT];
    VoiceLine line[VD_LINES];
    char caps[VS_CAP_KEYS][VD_TEXT];
    char caps_sip[VS_CAP_SIP_KEYS][VD_TEXT];
    char cap_codecs[VS_CAP_CODECS][VS_CAP_CODEC_KEYS][VD_TEXT];
};

/* Block operations (main thread, under the configuration mutex). */
VoiceServiceBlock *voice_block_create(void);
/* 0; -1 without a tree or a block. Passwords are held as the configuration sends them and
 * never logged. */
int voice_block_load(VoiceServiceBlock *b, config_object *config, config_object *monitoring);
void voice_block_free(VoiceServiceBlock *b);
/* Copies the notified voice keys into the block and announces the parameters that present
 * them through cwmp_value_changed. */
int voice_block_apply_notify(CwmpContext *ctx, config_object *notify, VoiceServiceBlock *b);
/* Fetches a fresh Monitoring tree (broker thread) and refreshes the call slots and the
 * feature status; nothing changes when no answer comes. Session thread. */
void voice_update_calls(VoiceServiceBlock *b);
/* The call slots and feature status from a Monitoring tree (exposed for tests). */
void voice_apply_calls(VoiceServiceBlock *b, config_object *monitoring);

/* Getters of the current device's block (session thread). Each answers 0 with *out a new text
 * the caller frees (NULL for an empty value), or a fault code. Profile and line numbers count
 * from 1; a number outside the table answers 0 with no text. */
int voice_get_count(const char *name, char **out);
int voice_get_common(const char *name, char **out);
int voice_get_profile(int profile, const char *name, char **out);
int voice_get_sip(int profile, const char *name, char **out);
int voice_get_rtp(int profile, const char *name, char **out);
int voice_get_rtcp(int profile, const char *name, char **out);
int voice_get_srtp(int profile, const char *name, char **out);
int voice_get_line(int line, const char *name, char **out);
int voice_get_line_sip(int line, const char *name, char **out);
int voice_get_calling_features(int line, const char *name, char **out);
int voice_get_voice_processing(int line, const char *name, char **out);
int voice_get_stats(int line, const char *name, char **out);
int voice_get_ring_status(int line, const char *name, char **out);
int voice_get_session_count(int line, char **out);
/* 9005 for a session above the line's session count. */
int voice_get_session(int session, const char *name, int line, char **out);
int voice_get_current_codec(const char *name, int line, char **out);
int voice_get_codec_list_entry(int entry, const char *name, int profile, char **out);
int voice_get_capability(const char *name, char **out);
int voice_get_capability_sip(const char *name, char **out);
/* 9005 for an entry outside 1 to 6. */
int voice_get_capability_codec(int entry, const char *name, char **out);
int voice_get_phy_interface(int iface, const char *name, char **out);
int voice_get_phy_test(int iface, const char *name, char **out);
int voice_get_huntgroup(int profile, int group, const char *name, char **out);

#endif
