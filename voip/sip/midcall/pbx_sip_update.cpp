/* UPDATE inside a call: identity copies, the Calls row marks of Remote-Party-ID, and the
 * answer to its offer. Also the Replaces value of a Refer-To. */
#include <stdio.h>
#include <string.h>

#include <sofia-sip/nua_tag.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/soa_tag.h>
#include <sofia-sip/url.h>

#include "database/database.h"
#include "sip/pbx_sip.h"
#include "sip/sdp/sdp_negotiate.h"

// Handles a received UPDATE in one pass: the request's headers are copied into the call record,
// its SDP is classified by test_caps, and that result picks the response. A request without SDP
// gets a plain 200, an acceptable offer a 200 with freshly built SDP, and other results 488. Shown
// identity is refreshed last, after a 200. Two text helpers serve this and other SIP code.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

void apply_history_marks(uint32_t call_id, const char *param)
{
    if (!param)
        return;
    // The text is searched anywhere in param, and history-init wins if both marks occur. Other
    // text leaves the row untouched.
    if (strstr(param, "modify-call-history=history-init")) {
        sql_clear_call_start_time((int)call_id);
        sql_call_update_create_time((int)call_id);
    } else if (strstr(param, "modify-call-history=history-useranswer")) {
        sql_call_set_talk_time((int)call_id);
    }
}

static void copy_dialog_headers(struct sip_call *call, sip_t const *sip)
{
    sip_call_copy_parties(call, sip);
    // A header absent from this request keeps the value the record already has. Copies are made on
    // call->home because sip belongs to the message, while the record outlives it.
    if (sip->sip_contact)
        call->remote_contact = sip_contact_dup(call->home, sip->sip_contact);
    if (sip->sip_privacy)
        call->privacy = sip_privacy_dup(call->home, sip->sip_privacy);
    sip_p_asserted_identity_t const *pai = sip_p_asserted_identity(sip);
    if (pai)
        call->pai = sip_p_asserted_identity_dup(call->home, pai);
    sip_remote_party_id_t const *rpid = sip_remote_party_id(sip);
    if (rpid)
        call->rpid = sip_remote_party_id_dup(call->home, rpid);
    // Tests the record's field, not the local rpid, since sip_call_copy_parties may have filled it
    // from an unparsed header.
    if (call->rpid && call->rpid->rpid_params && call->rpid->rpid_params[0])
        apply_history_marks(call->call_id, call->rpid->rpid_params[0]);
}

void self_i_update(struct sip_call *call, nua_t *nua, nua_handle_t *nh, sip_t const *sip)
{
    if (!sip)
        return;
    LOG_I("%s(): update received\n", "self_i_update");
    copy_dialog_headers(call, sip);
    int result = test_caps(sip, 0, call, NULL);
    switch (result) {
    case CAPS_NO_SDP:
    case CAPS_NO_SDP_STARTED:
        LOG_I(result == CAPS_NO_SDP ? "Got UPDATE without sdp offer" : "Got UPDATE without sdp offer, but media started");
        nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                    TAG_IF(call->contact, SIPTAG_CONTACT(call->contact)), TAG_END());
        break;
    case CAPS_ACCEPTABLE: {
        call->flags |= CALL_UPDATE;
        record_offered_codecs(sip, 0, call);
        LOG_I("%s: call %08x: SDP offer received\n", sip_stack.name, call->call_id);
        call->sdp_state = SDP_INIT;
        int present = 0, ptime = 0;
        sdp_codecs_get_ptime(&call->codec_set, &present, &ptime, call);
        // Failure is answered with 500 and returns at once, so the identity update below is
        // skipped.
        if (make_sdp(call, 1, present, ptime, 0, NULL) < 0) {
            nua_respond(nh, SIP_500_INTERNAL_SERVER_ERROR, NUTAG_WITH_THIS(nua), TAG_END());
            return;
        }
        // The empty string lets sdp[0] be tested without a null check; the SDP tag is then left
        // out.
        const char *sdp = call->current_sdp ? call->current_sdp : "";
        LOG_I("answer 200 ok with supported media string\n");
        const char *aux = call_audio_aux(call);
        nua_respond(nh, SIP_200_OK, NUTAG_WITH_THIS(nua), SIPTAG_ALLOW_EVENTS_STR(SIP_ALLOW_EVENTS),
                    TAG_IF(sdp[0], SOATAG_USER_SDP_STR(sdp)), SOATAG_RTP_SELECT(0),
                    TAG_IF(call->contact, SIPTAG_CONTACT(call->contact)), TAG_IF(aux, SOATAG_AUDIO_AUX(aux)),
                    TAG_END());
        break;
    }
    case CAPS_UNPARSABLE:
        LOG_I("Got UPDATE unparsed sdp offer");
        /* fall through */
    default:
        // Every offer gets an answer; a refused one leaves the call as it was.
        LOG_I("%s: not acceptable!\n", "self_i_update");
        nua_respond(nh, SIP_488_NOT_ACCEPTABLE, NUTAG_WITH_THIS(nua), TAG_END());
        return;
    }
    sip_call_update_identity(call, sip, nua_i_update);
}

// Returns a pointer into text, valid only as long as that buffer, which strtok_r also cuts up.
// "Subject=a&Replaces=id%40h%3Bto-tag%3D1" gives "id@h;to-tag=1".
char *find_replaces_param(char *text)
{
    if (!text)
        return NULL;
    // Decoding comes before the search, so "Replaces%3Dabc" matches too.
    url_unescape(text);
    char *save = NULL;
    for (char *piece = strtok_r(text, "&?", &save); piece; piece = strtok_r(NULL, "&?", &save))
        if (strncmp(piece, "Replaces=", 9) == 0)
            return piece + 9;
    return NULL;
}
