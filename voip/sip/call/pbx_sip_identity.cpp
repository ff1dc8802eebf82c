/* Caller identity of a call (the priority ladder) and the search of our own Contact. */
#include <string.h>
#include <strings.h>

#include <sofia-sip/msg_header.h>

#include "links/send_message_to_quillon.h"
#include "sip/pbx_sip.h"

// Settles which name and address are shown for the other party as messages of a call arrive.
// sip_call_update_identity tries Remote-Party-ID, P-Asserted-Identity, a Contact with a name and
// last From or To, while identity_level on the record keeps a weaker source from replacing a
// stronger one. Headers accepted from the first three sources are copied to the call's home,
// because the message does not outlive its event.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Shows an identity: display name without quotes, user and host of its URL. */
static void report(struct sip_call *call, const char *display, const url_t *url)
{
    char *name = display ? msg_unquote_dup(call->home, display) : NULL;
    const char *user = url && url->url_user ? url->url_user : "";
    const char *host = url && url->url_host ? url->url_host : "";
    LOG_D("call %08x: caller identity (level %u) \"%s\" <%s@%s>\n", call->call_id, call->identity_level,
          name ? name : "", user, host);
    sendPrivacyUpdate(call->call_id, name ? name : "", user, host);
    su_free(call->home, name);
}

// When several Remote-Party-ID headers parse, the last one wins, both in call->rpid and as the
// result; a value that does not parse leaves the earlier find in place.
sip_remote_party_id_t *rpid_from_unknown(struct sip_call *call, msg_unknown_t const *unknown)
{
    sip_remote_party_id_t *found = NULL;
    for (; unknown; unknown = unknown->un_next) {
        LOG_D("[%s][%s]\n", unknown->un_name, unknown->un_value ? unknown->un_value : "");
        if (!unknown->un_name || strcasecmp(unknown->un_name, "Remote-Party-ID") != 0 || !unknown->un_value)
            continue;
        sip_remote_party_id_t *rpid = sip_remote_party_id_make(call->home, unknown->un_value);
        if (!rpid)
            continue;
        call->rpid = found = rpid;
        LOG_I("Remote-Party-ID found; new display name \"%s\"", rpid->rpid_display ? rpid->rpid_display : "");
    }
    return found;
}

void sip_call_update_identity(struct sip_call *call, sip_t const *sip, nua_event_t event)
{
    if (event == nua_r_subscribe || event == nua_i_notify)
        return;
    // Remote-Party-ID is taken whatever the current level, so each message that carries one
    // reports it again.
    sip_remote_party_id_t const *rpid = sip ? sip_remote_party_id(sip) : NULL;
    if (!rpid && sip)
        rpid = rpid_from_unknown(call, sip->sip_unknown);
    else if (rpid)
        call->rpid = sip_remote_party_id_dup(call->home, rpid);
    if (rpid) {
        call->identity_level = IDENTITY_RPID;
        report(call, rpid->rpid_display, rpid->rpid_url);
        return;
    }
    sip_p_asserted_identity_t const *pai = sip ? sip_p_asserted_identity(sip) : NULL;
    // A P-Asserted-Identity ends the search even when a higher level keeps it from being shown. An
    // equal level passes the test, so a changed name still gets through.
    if (pai) {
        if (call->identity_level <= IDENTITY_PAI) {
            call->pai = sip_p_asserted_identity_dup(call->home, pai);
            call->identity_level = IDENTITY_PAI;
            report(call, pai->paid_display, pai->paid_url);
        }
        return;
    }
    if (!sip || call->pai)
        return;
    // The first Contact with a display name decides; later ones are not tried.
    for (sip_contact_t const *m = sip->sip_contact; m; m = m->m_next) {
        if (!m->m_display || !m->m_display[0])
            continue;
        if (call->identity_level <= IDENTITY_CONTACT) {
            call->remote_contact = sip_contact_dup(call->home, m);
            call->identity_level = IDENTITY_CONTACT;
            report(call, m->m_display, m->m_url);
        }
        return;
    }
    if (call->identity_level != IDENTITY_FROM)
        return;
    // In an answer to our own request the peer is in To, in a request from the peer it is in From.
    // The range test relies on the order of nua_event_t. The level stays IDENTITY_FROM, so any
    // later source can still take over.
    sip_addr_t const *who = event >= nua_r_register && event <= nua_r_authenticate ? sip->sip_to : sip->sip_from;
    if (who && who->a_display && who->a_display[0])
        report(call, who->a_display, who->a_url);
}

// The result points into sip and lives only as long as that message. Ports are not compared.
sip_contact_t *find_own_contact(const struct sip_call *call, sip_t const *sip)
{
    const url_t *own = call && call->contact ? call->contact->m_url : NULL;
    if (!own || !own->url_host || !own->url_user || !sip) {
        LOG_W("Contact not found, because some data isn't available");
        return NULL;
    }
    for (sip_contact_t *m = sip->sip_contact; m; m = m->m_next) {
        const url_t *u = m->m_url;
        if (u->url_host && u->url_user && strcmp(u->url_host, own->url_host) == 0 &&
            strcmp(u->url_user, own->url_user) == 0) {
            LOG_D("Contact found, user: %s host: %s", u->url_user, u->url_host);
            return m;
        }
    }
    return NULL;
}

void sip_call_copy_parties(struct sip_call *call, sip_t const *sip)
{
    if (!call || !sip)
        return;
    // A message without From or To leaves the record's old copy in place.
    if (sip->sip_from) {
        su_free(call->home, call->from);
        call->from = sip_from_dup(call->home, sip->sip_from);
    }
    if (sip->sip_to) {
        su_free(call->home, call->to);
        call->to = sip_to_dup(call->home, sip->sip_to);
    }
    rpid_from_unknown(call, sip->sip_unknown);
}
