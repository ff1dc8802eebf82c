/* Offer/answer negotiation: reading a request's SDP, the codecs and options both sides share,
 * the remote codec order and directions, and the running codecs against a re-offer.
 * Every SDP is read with the stack's SDP parser; callers hold sip_mutex. */
#ifndef VOIP_SDP_NEGOTIATE_H
#define VOIP_SDP_NEGOTIATE_H

#include <stddef.h>

#include <sofia-sip/sdp.h>
#include <sofia-sip/sip.h>

struct sip_call;
struct media_codec_entry;

/* 1 and the parser of the body in *parser (the caller frees it with sdp_parser_free); -1 no
 * SDP; -2 the body does not parse. multipart: the SDP is a part of a multipart body. */
int check_sdp_presence(sip_t const *sip, int multipart, struct sip_call *call, sdp_parser_t **parser);

/* Results of test_caps. */
enum caps_result {
    CAPS_NO_SDP = 0,         /* 1 instead when the call's media was started before */
    CAPS_NO_SDP_STARTED = 1,
    CAPS_UNPARSABLE = 2,
    CAPS_NOT_ACCEPTABLE = 3, /* callers answer 488 */
    CAPS_ACCEPTABLE = 4,
    CAPS_G723_FMTP = -1,
    CAPS_TELEPHONE_EVENT = -3
};
/* Reads a remote offer into the call's codec set. hold (may be NULL) gets 1 when the last
 * media line is not sendrecv. */
int test_caps(sip_t const *sip, int multipart, struct sip_call *call, int *hold);
/* An offer handed over by the stack's offer/answer engine: streams, proposed channels, the
 * remote crypto line and the choice between audio and T.38. */
void test_caps_simple(struct sip_call *call, const sdp_session_t *remote);
void record_offered_codecs(sip_t const *sip, int multipart, struct sip_call *call);
/* 0, or -1 when the SDP is missing or unparsable. not_sendrecv gets 1 when some media is
 * not sendrecv. */
int test_audio_mode(sip_t const *sip, int multipart, struct sip_call *call, int *not_sendrecv);

/* Running codecs (the call's media_params) against a re-offer: marks[i] for entry i. */
void set_supported_codecs_params(struct sip_call *call, const struct media_codec_entry *candidate, int marks[7]);
void set_unsupported_codecs_params(struct sip_call *call, const struct media_codec_entry *candidate, int marks[7],
                                   int check_ssup, int check_ecan, int check_vbd);
/* 1 with an audio line of the marked entries in buf, else 0 and an empty buf. */
int supported_codecs_create_sdp(struct sip_call *call, const int marks[7], char *buf, size_t len);

#endif
