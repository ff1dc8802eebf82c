/* A call's media: the streams that follow the SDP media lines, the negotiated media handed to
 * the media engine, media start after an offer/answer exchange, and the SDP body the phone
 * sends. Everything runs under sip_mutex on the SIP engine's threads. */
#ifndef VOIP_SDP_MEDIA_H
#define VOIP_SDP_MEDIA_H

#include <stdint.h>

#include <sofia-sip/sdp.h>

struct sip_call;

#define MEDIA_MAX_CODECS 7

struct media_codec_entry {
    int32_t codec;     /* enum itc_codec */
    int32_t pt;
    int32_t param;     /* mode-set index of the 16 kHz G.711, mode of iLBC, else 0 */
    int32_t bitrate;   /* G.722 only */
    int32_t high_rate; /* G.723; 1 otherwise */
    int32_t ssup, vbd, ecan;
};

/* The call's negotiated media. */
struct media_params {
    char remote_address[256];
    char local_address[256];
    uint32_t remote_port, local_port;
    struct media_codec_entry codecs[MEDIA_MAX_CODECS];
    uint32_t count;
    uint32_t ptime;
    uint32_t send, receive;
    int32_t rfc2833_pt; /* -1 absent */
    int32_t nse_pt;     /* 0 absent */
    uint32_t mfpt, offerer, reconfigure;
};

/* One side's view of a media line that carries a direction. */
struct media_channel {
    int type; /* sdp_media_e */
    int first_pt;
    int count;
    int pts[MEDIA_MAX_CODECS]; /* the local offer's first payload types */
    char *remote_address;
    unsigned long remote_port;
    char *local_address;
    unsigned long local_port;
};

/* One per media line, in SDP order; lives as long as the call (on its home). */
struct media_stream {
    struct media_stream *next;
    int id;
    struct media_channel *proposed, *current;
    int send, receive, remote_recvonly;
};

/* The stream of index i, created (with the next id) when missing; NULL out of memory. */
struct media_stream *media_stream_at(struct sip_call *call, int index);
/* A proposed channel for stream s; NULL out of memory. */
struct media_channel *media_channel_new(struct sip_call *call, struct media_stream *s, int type);

void self_create_local_media(struct sip_call *call, const sdp_session_t *local);
void self_destroy_current_media(struct sip_call *call, struct media_stream *s, int reconfigure);
void destroy_proposed_channels(struct sip_call *call);
void media_start_for_sent_answer(struct sip_call *call, const sdp_session_t *local, int reconfigure);
void media_start_for_received_answer(struct sip_call *call, const sdp_session_t *remote, int reconfigure);
/* 0 started (or stopped), -1 nothing started. */
int self_start_media(struct sip_call *call, struct media_stream *s, sdp_media_t *m, int answer_sent, int reconfigure);

/* Builds the call's audio SDP (also its current SDP) for an offer or an answer; changes no
 * other record. hold_mode 1 or 2 adds "a=sendonly". With tail, *tail gets the payload list
 * and attributes (on the call's home). 0 made; 1 T.38 in force (the current SDP is the image
 * SDP, no audio SDP made); -1 no SDP: no call, or for an SRTP account a failing random
 * source (then the caller must not send the offer, and answers a request with 500). */
int make_sdp(struct sip_call *call, int offer, int ptime_present, int ptime, int hold_mode, char **tail);

/* The capability SDP of an account for OPTIONS answers: make_sdp on a temporary record of
 * the account, so no live call is touched. The text is on home; NULL on failure. */
char *options_sdp(su_home_t *home, int account);

#endif
