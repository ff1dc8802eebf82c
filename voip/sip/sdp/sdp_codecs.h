/* A call's codec set (the codecs and options of its next offer or answer), the codec numbers
 * handed to the media engine, and the SDP writers of the set.
 *
 * Every list entry and text lives on the call's home. Callers hold sip_mutex; the set has
 * no lock of its own. */
#ifndef VOIP_SDP_CODECS_H
#define VOIP_SDP_CODECS_H

#include <stdint.h>

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

struct sip_call;
struct codec_settings;

/* Codec numbers of the RTP row's codec_type. */
enum itc_codec {
    ITC_CODEC_NONE = 0,
    ITC_CODEC_G711A = 1,
    ITC_CODEC_G711U = 2,
    ITC_CODEC_G729A = 3,
    ITC_CODEC_G729B = 4,
    ITC_CODEC_G729AB = 5,
    ITC_CODEC_G729 = 6,
    ITC_CODEC_G7231 = 7,
    ITC_CODEC_G726_24 = 8,
    ITC_CODEC_G726_32 = 9,
    ITC_CODEC_T38 = 10,
    ITC_CODEC_PCMA_WB = 11,
    ITC_CODEC_PCMU_WB = 12,
    ITC_CODEC_OPUS = 14,
    ITC_CODEC_ILBC = 19,
    ITC_CODEC_G722 = 20
};

struct g723_item {
    struct g723_item *next;
    int32_t pt, rate_present, high_rate, annexa_present, annexa_on;
};
struct g711_item {
    struct g711_item *next;
    int32_t pt, vbd_present, vbd_on;
};
struct g726_item {
    struct g726_item *next;
    int32_t pt;
};
struct g711wb_item {
    struct g711wb_item *next;
    int32_t mode_set, pt;
};
struct ilbc_item {
    struct ilbc_item *next;
    int32_t pt, mode;
};
struct opus_item {
    struct opus_item *next;
    int32_t pt, ptime, cbr, wideband;
};
struct g722_item {
    struct g722_item *next;
    int32_t pt, ptime, bitrate;
};

struct sdp_codecs {
    struct g723_item *g723;
    struct g711_item *g711a, *g711u;
    struct g726_item *g726_32, *g726_24;
    struct g711wb_item *g711a_wb, *g711u_wb;
    struct g722_item *g722;
    struct ilbc_item *ilbc;
    struct opus_item *opus;
    int32_t ecan_present, ecan_dir, ecan_on, ecan_type;
    int32_t ssup_present, ssup_on;
    int32_t rfc2833_present, rfc2833_pt;
    uint8_t rfc2833_events[32];
    int32_t nse_present, nse_pt;
    int32_t ptime_present, ptime;
    /* Payload 18 is written: always in an offer, in an answer only when the offer had it. */
    int32_t g729_present;
    /* The codecs without a media engine (iLBC, G.723, PCMA-WB, PCMU-WB) were logged. */
    int32_t unsupported_logged;
};

/* The two texts a writer appends to: the m= line's payload list and the attribute lines. */
struct sdp_tail {
    char *formats;
    char *attrs;
};

/* --- codec numbers and settings (sdp_codecs.cpp) --- */
const char *itc_codec_name(int codec);
int codec_number_by_name(const char *name);
int codec_order_index(const struct codec_settings *cs, int codec);
/* 1 when the account enables the codec and the media engine can run it: iLBC, G.723 and
 * the 16 kHz G.711 codecs are never offered or accepted. */
int codec_usable(const struct codec_settings *cs, int codec);
/* The call's account index, 0..7 (0 for a call without one). */
int sip_call_account(const struct sip_call *call);

/* --- the set (sdp_codecs.cpp) --- */
void sdp_codecs_init(struct sip_call *call, struct sdp_codecs *c, int offer);
/* Frees the entries of the ten lists (the options stay). */
void sdp_codecs_free(su_home_t *home, struct sdp_codecs *c);
int sdp_codecs_add_g723_item(struct sip_call *call, struct sdp_codecs *c, int pt, int rate_present, int high_rate,
                             int annexa_present, int annexa_on);
int sdp_codecs_add_g711a_item(struct sip_call *call, struct sdp_codecs *c, int pt);
int sdp_codecs_add_g711u_item(struct sip_call *call, struct sdp_codecs *c, int pt);
int sdp_codecs_add_g726_24_item(struct sip_call *call, struct sdp_codecs *c, int pt);
int sdp_codecs_add_g726_32_item(struct sip_call *call, struct sdp_codecs *c, int pt);
int sdp_codecs_add_g711a_wb_item(struct sip_call *call, struct sdp_codecs *c, int mode_set, int pt);
int sdp_codecs_add_g711u_wb_item(struct sip_call *call, struct sdp_codecs *c, int mode_set, int pt);
int sdp_codecs_add_ilbc_item(struct sip_call *call, struct sdp_codecs *c, int pt, int mode);
void sdp_codecs_g711_item_set_vbd(struct sdp_codecs *c, int pt, int present, int on);
void sdp_codecs_g7231_item_set_highrate(struct sdp_codecs *c, int pt, int present, int high);
void sdp_codecs_g7231_item_set_ssup(struct sdp_codecs *c, int pt, int present, int on);
void sdp_codecs_set_ssup(struct sdp_codecs *c, int present, int on);
void sdp_codecs_set_ecan(struct sdp_codecs *c, int present, int dir, int on, int type);
/* Telephone-event of the set: pt must lie in 96..127 when present is set; the events are
 * those of fmtp (a missing fmtp is "0-15") that the account offers. 0, or -1 refused. */
int sdp_codecs_set_rfc2833(struct sdp_codecs *c, int present, int pt, const char *fmtp, int account);
void sdp_codecs_set_nse(struct sdp_codecs *c, int present, int pt);
void sdp_codecs_set_ptime(struct sdp_codecs *c, int present, int value);
void sdp_codecs_get_ssup_ecan(const struct sdp_codecs *c, int *ssup_on, int *ecan_on);
void sdp_codecs_get_nse(const struct sdp_codecs *c, int *present, int *pt);
void sdp_codecs_get_rfc2833(const struct sdp_codecs *c, int *present, int *pt, uint8_t mask[32]);
/* ptime of the set; without one, the configured packet time of the first codec the remote
 * offered that the account enables (present stays 0). */
void sdp_codecs_get_ptime(const struct sdp_codecs *c, int *present, int *value, const struct sip_call *call);
/* Codec outputs of the two lookups below. */
struct codec_options {
    int vbd, ssup, ecan, high_rate, param;
};
int sdp_codecs_itc_who_is_it(const struct sdp_codecs *c, int pt, struct codec_options *o);
int self_itc_codec(const sdp_media_t *m, int pt, const struct sip_call *call, struct codec_options *o);
int codec_bitrate_of(const struct sdp_codecs *c, int pt);
int validate_ptime(const struct codec_settings *cs, int codec, int ptime, int check_bigger, int present);
void fmtp_parse(const char *text, uint8_t mask[32]);
/* Text of a mask ("0-15,16" style runs) into out (size bytes, at least 1). */
void event_mask_text(const uint8_t mask[32], char *out, size_t size);
void update_call_rfc2833_sdp(struct sip_call *call, const sdp_session_t *remote);
void sdp_codecs_dump(const struct sdp_codecs *c);

/* --- Opus and G.722 (sdp_opus.cpp, sdp_g722.cpp) --- */
/* 0 added, 1 not enabled or the remote fmtp does not match, -1 failure. */
int sdp_codecs_add_opus_item(struct sip_call *call, struct sdp_codecs *c, const sdp_rtpmap_t *rm,
                             const struct codec_settings *cs);
int sdp_codecs_opus_init(struct sip_call *call, struct sdp_codecs *c, const struct codec_settings *cs);
int sdp_codecs_add_g722_item(struct sip_call *call, struct sdp_codecs *c, const sdp_rtpmap_t *rm,
                             const struct codec_settings *cs);
int sdp_codecs_g722_init(struct sip_call *call, struct sdp_codecs *c, const struct codec_settings *cs);

/* Entries appended for the Opus and G.722 files; NULL when out of memory. */
struct opus_item *sdp_codecs_new_opus(struct sip_call *call, struct sdp_codecs *c);
struct g722_item *sdp_codecs_new_g722(struct sip_call *call, struct sdp_codecs *c);
/* Logs once per call that a remote offer's codec without a media engine is not accepted. */
void sdp_codecs_note_unsupported(struct sdp_codecs *c, int codec);

/* --- writers (sdp_codecs_write.cpp): append to t on home; -1 on bad arguments --- */
int sdp_codecs_g711a_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g711u_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g711a_wb_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g711u_wb_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g7231_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g729_add_to_media_attrs(su_home_t *home, struct sdp_tail *t);
int sdp_codecs_g729a_add_to_media_attrs(su_home_t *home, struct sdp_tail *t);
int sdp_codecs_g729b_add_to_media_attrs(su_home_t *home, struct sdp_tail *t);
int sdp_codecs_g726_24_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g726_32_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_ilbc_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_opus_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_g722_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_rfc2833_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_nse_add_to_media_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
/* A ptime of 0 takes the account's G711A PTime, stored back into the set. */
int sdp_codecs_ptime_add_to_attrs(su_home_t *home, struct sdp_codecs *c, const struct codec_settings *cs,
                                  struct sdp_tail *t);
int sdp_codecs_ecan_add_to_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_ssup_add_to_attrs(su_home_t *home, const struct sdp_codecs *c, struct sdp_tail *t);
int sdp_codecs_set_hold_attrs(su_home_t *home, struct sdp_tail *t);
/* The codec lines of the set by the account's priority positions 0..19. */
void sdp_codecs_codec_lines(su_home_t *home, const struct sdp_codecs *c, const struct codec_settings *cs,
                            struct sdp_tail *t);
/* Appends printf text to *text on home (the old text is freed). -1 on allocation failure. */
int sdp_append(su_home_t *home, char **text, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#endif
