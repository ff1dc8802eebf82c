/* The configuration groups of the VoiceService block: their nodes, keys and the parameters
 * each key is presented as (announced when the key changes). Private to the voice files. */
#ifndef TR069_VOICE_TABLES_H
#define TR069_VOICE_TABLES_H

#include "model/voice/voice_service.h"

struct VoiceKey {
    const char *key;
    const char *announce; /* below the group's prefix; NULL announces nothing */
};

/* Where a group's announcements go: V is VoiceProfile.%d, L is V of the line number plus one
 * followed by Line.1 (the one line each profile presents). */
enum voice_scope { VS_BOTH_PROFILES, VS_PROFILE, VS_LINE };

enum voice_group {
    VG_COMMON, VG_QOS, VG_RTP, VG_ACCOUNT, VG_SERVICES, VG_PHYSICAL, VG_SIP, VG_CODECS, VG_DIALPLAN, VG_SRTP,
    VG_COUNT
};

struct VoiceGroup {
    const char *node; /* "%d" takes the line number when per line */
    const VoiceKey *keys;
    int count;
    const char *log; /* the load's log text */
    int scope;
    int per_line;
};

extern const VoiceGroup voice_groups[VG_COUNT];

/* The group's values in the block (line ignored for the shared groups). */
char (*voice_group_values(VoiceServiceBlock *b, int group, int line))[VD_TEXT];
/* Index of key in the group, or -1. */
int voice_key_index(int group, const char *key);
/* The stored text of a key ("" for a key not in the group). */
const char *voice_value(VoiceServiceBlock *b, int group, int line, const char *key);

/* A parameter answered from a key of a group, or a fixed text (group VG_FIXED, key the text). */
#define VG_FIXED (-1)
struct VoiceRow {
    const char *name;
    int group;
    const char *key;
};

/* Capability key names: 0 Common, 1 SIP, 2 a codec entry. */
const char *const *voice_cap_keys(int which);
/* CallWaitingStatus from the line's CallWaiting, ConferenceCallingStatus "Idle". */
void voice_feature_status_reset(VoiceLine *l);

/* The current device's block, NULL without one. */
VoiceServiceBlock *voice_current(void);
/* Configuration line of a 1-based profile or line number; NULL outside the table. */
int voice_line_index(int number);
/* 0 with *out a copy of v, or NULL for an empty value. */
int voice_answer(const char *v, char **out);
/* Answers name from rows for line (0-based): 0, or 1 when name is not in the rows. */
int voice_answer_row(const VoiceRow *rows, int count, int line, const char *name, char **out);
/* "1" gives "Enabled", "0" "Disabled", any other text as stored. */
const char *voice_enabled_text(const char *v);

#endif
