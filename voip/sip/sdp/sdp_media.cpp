/* Media streams of a call and the media start after an offer/answer exchange: the channels
 * proposed by an offer, the negotiated media, the RTP row and eStartRTP. */
#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>

#include "database/database.h"
#include "links/send_message_to_modules.h"
#include "sip/pbx_sip.h"

// Keeps one stream per SDP media line, matched by position, and turns the agreed media into the
// record sent to start RTP. An offer, sent or received, leaves a proposed channel in its stream;
// the answer fills in the other side's address, selects codecs and makes that channel current.
// Proposals still left after the answer are dropped. The streams, call->media and the codec set
// are shared state, so a media start without an earlier offer step finds no channel and starts
// nothing.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

static const char *media_name(int type)
{
    switch (type) {
    case sdp_media_audio: return "audio";
    case sdp_media_video: return "video";
    case sdp_media_image: return "image";
    default: return "media";
    }
}

static const char *mode_name(int mode)
{
    static const char *const names[] = {"inactive", "sendonly", "recvonly", "sendrecv"};
    // sofia-sip's mode values use bit 1 for send and bit 2 for receive, which gives the table its
    // order: mode 2 is "recvonly". The mask keeps the index in range.
    return names[mode & 3];
}

// Walks the list by its link slots, so that the first stream and a later one are added in the same
// way. Missing streams before the index are created too: index 2 on an empty list makes three. The
// index must not be negative, as the loop ends only on reaching it or when memory runs out.
struct media_stream *media_stream_at(struct sip_call *call, int index)
{
    struct media_stream **link = &call->streams;
    for (int i = 0;; i++) {
        if (!*link) {
            struct media_stream *s = (struct media_stream *)su_zalloc(call->home, sizeof *s);
            if (!s)
                return NULL;
            s->id = call->next_stream_id++;
            *link = s;
        }
        if (i == index)
            return *link;
        link = &(*link)->next;
    }
}

struct media_channel *media_channel_new(struct sip_call *call, struct media_stream *s, int type)
{
    struct media_channel *ch = (struct media_channel *)su_zalloc(call->home, sizeof *ch);
    if (!ch)
        return NULL;
    ch->type = type;
    // A proposal that was never started is replaced and freed. One that is also current is still
    // in use and is released later, when self_start_media puts another channel in its place.
    if (s->proposed && s->proposed != s->current)
        su_free(call->home, s->proposed);
    s->proposed = ch;
    return ch;
}

// A connection line of the media itself overrides the session's. The result is "" when neither has
// an address, never NULL.
static const char *address_of(const sdp_media_t *m)
{
    if (m->m_connections && m->m_connections->c_address)
        return m->m_connections->c_address;
    if (m->m_session && m->m_session->sdp_connection && m->m_session->sdp_connection->c_address)
        return m->m_session->sdp_connection->c_address;
    return "";
}

void self_create_local_media(struct sip_call *call, const sdp_session_t *local)
{
    if (!call || !local)
        return;
    // Clears the choice between audio and image left by an earlier exchange.
    call->image_selected = call->audio_usable = 0;
    call->offerer = 1;
    int index = 0;
    for (const sdp_media_t *m = local->sdp_media; m; m = m->m_next, index++) {
        const char *type = media_name(m->m_type);
        struct media_stream *s = media_stream_at(call, index);
        if (!s) {
            LOG_E("can't create %s media stream %d!", type, index);
            return;
        }
        // The stream already exists and the index still advances on continue, so a skipped line
        // does not shift the later ones: the second m= line stays stream 1.
        if (m->m_rejected || m->m_port == 0) {
            LOG_D("media stream %d has rejected %s in sended offer", s->id, type);
            continue;
        }
        if (m->m_mode == sdp_inactive) {
            LOG_D("media stream %d has no active %s in sended offer", s->id, type);
            continue;
        }
        struct media_channel *ch = media_channel_new(call, s, m->m_type);
        if (!ch) {
            LOG_E("can't create %s channel of media stream %d!", type, s->id);
            return;
        }
        ch->local_address = su_strdup(call->home, address_of(m));
        // The port is the local one, not the m= line's, since make_sdp writes the advertised port
        // there and the two can differ.
        ch->local_port = (unsigned long)call->local_rtp_port;
        // The payload types are kept so that self_start_media can match the answer against them.
        // Those past MEDIA_MAX_CODECS are not kept, so an answer that picks one of them finds no
        // match.
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm; rm = rm->rm_next) {
            if (ch->count == MEDIA_MAX_CODECS) {
                LOG_D("%s() too much of rtpmaps in media (>%d)\n", "self_create_local_media", MEDIA_MAX_CODECS);
                break;
            }
            if (ch->count == 0)
                ch->first_pt = (int)rm->rm_pt;
            ch->pts[ch->count++] = (int)rm->rm_pt;
            LOG_D("%s() %d: add rtpmap %d\n", "self_create_local_media", ch->count, (int)rm->rm_pt);
        }
        LOG_D("creating proposed %s channel, local RTP %s:%lu, rtpmaps cnt: %d", type, ch->local_address,
              ch->local_port, ch->count);
    }
}

// Only reports the stream that is about to be stopped or reconfigured. The channel stays current
// until self_start_media replaces it, so nothing may rely on it being gone after this call.
void self_destroy_current_media(struct sip_call *call, struct media_stream *s, int reconfigure)
{
    if (!call || !s || !s->current) {
        LOG_D("%s() nothing to destroy", "self_destroy_current_media");
        return;
    }
    LOG_D("%s: call %08x: destroying channel of media stream %d\n", "self_destroy_current_media", call->call_id,
          s->id);
    LOG_D("call 0x%08X (ep %d) :: TX %s, RX %s, %s (%s)", call->call_id, sip_call_account(call), s->send ? "on" : "off",
          s->receive ? "on" : "off", media_name(s->current->type), reconfigure ? "<reconfigure>" : "<stop>");
}

void destroy_proposed_channels(struct sip_call *call)
{
    if (!call)
        return;
    // A channel that was started is both proposed and current: only the proposed pointer is
    // cleared then, and the channel lives on.
    for (struct media_stream *s = call->streams; s; s = s->next)
        if (s->proposed) {
            LOG_D("destroying proposed channel of media stream %d", s->id);
            if (s->proposed != s->current)
                su_free(call->home, s->proposed);
            s->proposed = NULL;
        }
    // The audio body becomes current again, also when an image body was in force during the
    // exchange.
    call->current_sdp = call->audio_sdp;
}

// Reports the old channels first, then starts each accepted line of the own answer on the stream
// of the same position, and finally clears the proposals, started or not.
void media_start_for_sent_answer(struct sip_call *call, const sdp_session_t *local, int reconfigure)
{
    if (!call || !local)
        return;
    for (struct media_stream *s = call->streams; s; s = s->next)
        self_destroy_current_media(call, s, reconfigure);
    int index = 0;
    // m is not const because self_start_media may change its mode in the parsed SDP.
    for (sdp_media_t *m = local->sdp_media; m; m = m->m_next, index++) {
        struct media_stream *s = media_stream_at(call, index);
        if (!s)
            break;
        if (m->m_rejected || m->m_port == 0) {
            LOG_D("media stream %d: %s is rejected in sended answer\n", s->id, media_name(m->m_type));
            continue;
        }
        self_start_media(call, s, m, 1, reconfigure);
    }
    destroy_proposed_channels(call);
}

void media_start_for_received_answer(struct sip_call *call, const sdp_session_t *remote, int reconfigure)
{
    if (!remote) {
        LOG_E("%s: no SDP media!!!!\n", "media_start_for_received_answer");
        return;
    }
    if (!call) {
        LOG_E("%s: no call!!!\n", "media_start_for_received_answer");
        return;
    }
    for (struct media_stream *s = call->streams; s; s = s->next)
        self_destroy_current_media(call, s, reconfigure);
    sdp_media_t *m = remote->sdp_media;
    // The own offer made the streams, so they lead the walk: a stream without a line in the answer
    // is skipped, and lines beyond the last stream are ignored.
    for (struct media_stream *s = call->streams; s; s = s->next) {
        if (!m) {
            LOG_D("media stream has no matching line in received answer\n");
            continue;
        }
        if (m->m_rejected || m->m_port == 0) {
            LOG_D("media stream %d has rejected %s in received answer\n", s->id, media_name(m->m_type));
        } else {
            // Has to come before self_start_media, which reads the RFC 2833 entry of the codec set
            // into the media record.
            update_call_rfc2833_sdp(call, remote);
            self_start_media(call, s, m, 0, reconfigure);
        }
        m = m->m_next;
    }
    destroy_proposed_channels(call);
}

static void add_entry(struct sip_call *call, struct media_params *p, int codec, int pt, const struct codec_options *o)
{
    if (p->count >= MEDIA_MAX_CODECS)
        return;
    struct media_codec_entry *e = &p->codecs[p->count++];
    e->codec = codec;
    e->pt = pt;
    e->param = o->param;
    // The G.722 bitrate is looked up by payload type in the codec set, so that entry must still be
    // there when media starts.
    e->bitrate = codec == ITC_CODEC_G722 ? codec_bitrate_of(&call->codec_set, pt) : 0;
    e->high_rate = codec == ITC_CODEC_G7231 ? o->high_rate : 1;
    e->vbd = o->vbd;
    // Voice-band data carries modem or fax tones, which silence suppression and echo cancelling
    // would damage. With vbd 1, an ssup and ecan of 1 are both stored as 0.
    e->ssup = o->vbd == 1 ? 0 : o->ssup;
    e->ecan = o->vbd == 1 ? 0 : o->ecan;
    LOG_D("Supported codec[%d]: <%s%s>:%d, vbd %s, vad %s, ecan %s\n", (int)p->count - 1, itc_codec_name(codec),
          codec == ITC_CODEC_G7231 ? (o->high_rate ? "/highrate" : "/lowrate") : "", pt, e->vbd ? "on" : "off",
          e->ssup ? "on" : "off", e->ecan ? "on" : "off");
}

// Checks the packet time against the first agreed codec, or codec 0 when there is none, and writes
// the result back, so that the codec set and the media record agree. A negative result becomes 0.
static void set_ptime(struct sip_call *call, struct media_params *p)
{
    int present = 0, value = 0;
    sdp_codecs_get_ptime(&call->codec_set, &present, &value, call);
    int ptime = validate_ptime(&call->codecs, p->count ? p->codecs[0].codec : 0, value, 1, present);
    p->ptime = ptime < 0 ? 0 : (uint32_t)ptime;
    sdp_codecs_set_ptime(&call->codec_set, present, (int)p->ptime);
}

/* The RTP row's record from the call's negotiated media. */
static void fill_rtp_params(const struct sip_call *call, struct rtp_params *r)
{
    const struct media_params *p = &call->media;
    const struct codec_settings *cs = &call->codecs;
    // Zeroing first leaves the suite and key texts empty unless they are filled below.
    memset(r, 0, sizeof *r);
    r->call_id = call->call_id;
    snprintf(r->remote_ip, sizeof r->remote_ip, "%s", p->remote_address);
    r->local_port = p->local_port;
    r->remote_port = p->remote_port;
    // Only the first entry reaches the RTP record, so the order in which self_start_media adds
    // codecs decides which one is used.
    r->codec_type = p->count ? p->codecs[0].codec : 0;
    r->codec_bitrate = p->count ? p->codecs[0].bitrate : 0;
    r->rtp_pt = p->count ? p->codecs[0].pt : 0;
    r->rfc2833_pt = p->rfc2833_pt;
    r->dscp = call->rtp_dscp;
    r->send = (int)p->send;
    r->receive = (int)p->receive;
    const struct srtp_crypto *k = &call->srtp;
    r->srtp_en = accounts[sip_call_account(call)].srtp_enabled ? 1 : 0;
    // Needs both the account's setting and a negotiated suite. srtp_en can therefore be 1 while
    // the suite and keys are empty.
    if (r->srtp_en && (k->suite == SRTP_AES_80 || k->suite == SRTP_AES_32)) {
        int s80 = k->suite == SRTP_AES_80;
        snprintf(r->srtp_cs, sizeof r->srtp_cs, "%s", s80 ? SRTP_SUITE_80 : SRTP_SUITE_32);
        // The local key protects what the phone sends, the remote key what it receives; each suite
        // has its own pair.
        snprintf(r->srtp_tx_key, sizeof r->srtp_tx_key, "%s", s80 ? k->local_key_80 : k->local_key_32);
        snprintf(r->srtp_rx_key, sizeof r->srtp_rx_key, "%s", s80 ? k->remote_key_80 : k->remote_key_32);
    }
    r->prefs.g723_high_rate = cs->g723_high_rate;
    r->prefs.opus_cbr = cs->opus_cbr;
    r->prefs.opus_wideband = cs->opus_wideband;
    r->prefs.ptime_g711a = cs->ptime_g711a;
    r->prefs.ptime_g711u = cs->ptime_g711u;
    r->prefs.ptime_g729 = cs->ptime_g729;
    r->prefs.ptime_g723 = cs->ptime_g723;
    r->prefs.ptime_g726_24 = cs->ptime_g726_24;
    r->prefs.ptime_g726_32 = cs->ptime_g726_32;
    r->prefs.ptime_opus = cs->opus_ptime;
    r->prefs.ptime_g722 = cs->g722_ptime;
    r->prefs.ptime_pcma_wb = cs->ptime_pcma_wb;
    r->prefs.ptime_pcmu_wb = cs->ptime_pcmu_wb;
    r->prefs.ilbc_mode = cs->ilbc_mode;
}

// Completes the stream's proposed channel from the given media line, builds the media record,
// sends the RTP start and makes the channel current. answer_sent tells whose SDP m is, which
// decides how its direction, address and codecs are read.
int self_start_media(struct sip_call *call, struct media_stream *s, sdp_media_t *m, int answer_sent, int reconfigure)
{
    if (!call || !s || !m)
        return -1;
    const char *type = media_name(m->m_type);
    if (m->m_mode == sdp_inactive || m->m_port == 0) {
        LOG_D("media stream %d: no active %s in received answer", s->id, type);
        return -1;
    }
    struct media_channel *ch = s->proposed;
    if (!ch) {
        LOG_D("no proposed channel available");
        return -1;
    }
    // test_caps reads this flag later to tell a request without SDP on a running call from one on
    // a call without media.
    call->flags |= CALL_MEDIA_STARTED;
    // Applies once per request, as the mark is cleared here. recvonly becomes sendonly and every
    // other mode becomes recvonly, so a received sendrecv ends as send 1, receive 0 below.
    if ((call->hold_state == 1 || call->hold_state == 2) && call->sendonly_request) {
        unsigned mode = m->m_mode == sdp_recvonly ? sdp_sendonly : sdp_recvonly;
        LOG_D("change SDP mode: current mode: %s, new mode: %s", mode_name(m->m_mode), mode_name((int)mode));
        m->m_mode = mode;
        call->sendonly_request = 0;
    }
    int send, receive;
    // A direction is written from the view of the side that made the SDP. A received "sendonly"
    // means the remote sends, giving send 0 and receive 1; the same word in the own answer gives
    // send 1 and receive 0.
    if (!answer_sent) {
        send = m->m_mode != sdp_sendonly;
        receive = m->m_mode != sdp_recvonly;
    } else {
        send = m->m_mode != sdp_recvonly;
        receive = m->m_mode != sdp_sendonly;
    }
    s->send = send;
    s->receive = receive;
    // Fills in the half that the proposal lacks: a received offer left the remote address there,
    // an own offer the local one.
    if (answer_sent) {
        ch->local_address = su_strdup(call->home, address_of(m));
        ch->local_port = (unsigned long)call->local_rtp_port;
    } else {
        ch->remote_address = su_strdup(call->home, address_of(m));
        ch->remote_port = m->m_port;
    }
    LOG_D("%s: set options: call %08x: media stream %d: %s:%lu -> %s:%lu: MFPT %d %s", "self_start_media",
          call->call_id, s->id, ch->local_address ? ch->local_address : "", ch->local_port,
          ch->remote_address ? ch->remote_address : "", ch->remote_port, call->mfpt,
          reconfigure ? "<reconfigure>" : "<drop>");

    // The new record is built aside, so call->media keeps the old values until the whole record is
    // ready.
    struct media_params p;
    memset(&p, 0, sizeof p);
    struct codec_options o;
    int have_codecs = 1;
    if (answer_sent) {
        // In an own answer the first rtpmap alone is taken as the agreed codec. An image line has
        // no rtpmap and is looked up with payload type 0.
        const sdp_rtpmap_t *rm = m->m_rtpmaps;
        if (rm || m->m_type == sdp_media_image) {
            int pt = rm ? (int)rm->rm_pt : 0;
            memset(&o, 0, sizeof o);
            int codec = self_itc_codec(m, pt, call, &o);
            add_entry(call, &p, codec, pt, &o);
        }
        set_ptime(call, &p);
    } else if (m->m_rtpmaps) {
        // The answer's order is kept, not the offer's. If 9, 8 and 0 were offered and the answer
        // lists 0 and 8, the entries are 0, then 8, as long as self_itc_codec knows them. Payload
        // types that were not offered are passed over.
        for (const sdp_rtpmap_t *rm = m->m_rtpmaps; rm && p.count < MEDIA_MAX_CODECS; rm = rm->rm_next) {
            LOG_D("%s(): check rtpm <%s>:%d\n", "self_start_media", rm->rm_encoding ? rm->rm_encoding : "",
                  (int)rm->rm_pt);
            for (int i = 0; i < ch->count; i++) {
                LOG_D("%s(): check offered %d: %d\n", "self_start_media", i, ch->pts[i]);
                if (ch->pts[i] != (int)rm->rm_pt)
                    continue;
                memset(&o, 0, sizeof o);
                int codec = self_itc_codec(m, (int)rm->rm_pt, call, &o);
                if (codec)
                    add_entry(call, &p, codec, (int)rm->rm_pt, &o);
                break;
            }
            set_ptime(call, &p);
        }
    } else {
        // With no rtpmaps at all, only T.38 is accepted.
        memset(&o, 0, sizeof o);
        if (self_itc_codec(m, 0, call, &o) == ITC_CODEC_T38) {
            p.codecs[0].codec = ITC_CODEC_T38;
            p.count = 1;
            LOG_D("Supported codec[%d]: <%s>\n", 0, "T.38");
        } else {
            LOG_E("it is not t38, but there is no rtpmaps as well\n");
            have_codecs = 0;
        }
    }
    if (have_codecs) {
        int present = 0, pt = 0;
        sdp_codecs_get_rfc2833(&call->codec_set, &present, &pt, NULL);
        p.rfc2833_pt = present ? pt : -1;
        int nse = 0, nse_pt = 0;
        sdp_codecs_get_nse(&call->codec_set, &nse, &nse_pt);
        p.nse_pt = nse ? nse_pt : 0;
        p.mfpt = (uint32_t)call->mfpt;
        p.reconfigure = (uint32_t)reconfigure;
        snprintf(p.remote_address, sizeof p.remote_address, "%s", ch->remote_address ? ch->remote_address : "");
        snprintf(p.local_address, sizeof p.local_address, "%s", ch->local_address ? ch->local_address : "");
        p.remote_port = (uint32_t)ch->remote_port;
        p.local_port = (uint32_t)ch->local_port;
        if (!answer_sent)
            s->remote_recvonly = m->m_mode == sdp_recvonly;
    }
    p.send = (uint32_t)send;
    p.receive = (uint32_t)receive;
    p.offerer = (uint32_t)call->offerer;
    // Must be stored before fill_rtp_params, which reads the call's record and not p.
    call->media = p;
    LOG_D("2. handle call id 0x%08X, call id 0x%08X\n", call->call_id, call->call_id);
    struct rtp_params r;
    fill_rtp_params(call, &r);
    sendStartRTP(&r, call->hold_state);
    memset(&r, 0, sizeof r);
    // The replaced channel is freed only now, when its successor is ready. proposed still points
    // to the same channel until destroy_proposed_channels clears it.
    if (s->current && s->current != ch)
        su_free(call->home, s->current);
    s->current = ch;
    return 0;
}

void sip_media_release(struct sip_call *call)
{
    if (!call)
        return;
    sdp_codecs_free(call->home, &call->codec_set);
    /* Keys go with the record, never left behind in freed memory. */
    OPENSSL_cleanse(&call->srtp, sizeof call->srtp);
    // The body can contain the local SRTP keys. It is only wiped here, not freed, and reads as an
    // empty string afterwards.
    if (call->audio_sdp)
        OPENSSL_cleanse(call->audio_sdp, strlen(call->audio_sdp));
}
