/* SIP MESSAGE sent for the UI program, and the answers to it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sofia-sip/nta_tag.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>

#include "core/pbx_ports.h"
#include "links/send_message_to_quillon.h"
#include "sip/stack/pbx_sip_message.h"
#include "sip/stack/pbx_sip_params.h"

// Sends text messages for the UI as SIP MESSAGE requests and follows each to its final answer.
// self_on_sip_message() unpacks a UI record for self_send_message(), which puts a struct
// sip_message on the pending list and makes it the magic of a new handle. self_r_message() gets
// that record back with the answer and keeps it, resends to a redirect target, or destroys it. The
// list is shared and takes no lock here, so calls must be serialised by the caller.
#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* An outgoing MESSAGE: the magic of its handle, on the stack's pending list until its final
 * answer. Allocated as a clone of the stack home. */
struct sip_message {
    // Holds text and the header and URI strings of the request; the record itself is plain
    // calloc() memory.
    su_home_t *home;
    nua_handle_t *nh;
    uint32_t flags;
    struct sip_endpoint *endpoint;
    char *text;
    char next_hop[256];
    struct sip_message *next;
};

// Returns the address of the list head, so unlinking the first record uses the same code as any
// other.
static struct sip_message **pending_list(void)
{
    return (struct sip_message **)&sip_stack.pending_messages;
}

// Compares addresses without reading through magic, so a call record or NULL can be passed and
// gives 0.
int sip_message_record(const void *magic)
{
    for (struct sip_message *m = *pending_list(); magic && m; m = m->next)
        if (m == magic)
            return 1;
    return 0;
}

int sip_pending_message_count(void)
{
    int n = 0;
    for (struct sip_message *m = *pending_list(); m; m = m->next)
        n++;
    return n;
}

// Unlinks the record first, so sip_message_record() no longer knows it, then drops the handle, the
// home with its text, and the record. Nothing of msg may be used afterwards.
static void self_message_destroy(struct sip_message *msg)
{
    for (struct sip_message **link = pending_list(); *link; link = &(*link)->next)
        if (*link == msg) {
            *link = msg->next;
            break;
        }
    if (msg->nh)
        nua_handle_destroy(msg->nh);
    su_home_unref(msg->home);
    free(msg);
}

void self_send_message(const char *host, const char *user, int port, const char *text, struct sip_endpoint *ep)
{
    int account = ep->index;
    int profile = accounts[account].profile;
    if (!host || !host[0])
        host = get_cur_server(profile, 1);
    // A server text carries its port after the host.
    char host_only[256], port_text[256];
    // For "pbx:5070" and port 0 this gives host "pbx" and port 5070; a nonzero port argument wins
    // over the one in the text.
    if (parse_host_port(host, host_only, port_text) == 2) {
        host = host_only;
        if (!port)
            port = atoi(port_text);
    }
    LOG_I("%s: send message from endpoint %d to %s@%s\n", sip_stack.name, account, user ? user : "", host);
    struct sip_message *msg = (struct sip_message *)calloc(1, sizeof *msg);
    if (msg)
        msg->home = (su_home_t *)su_home_new(sizeof(su_home_t));
    if (msg && !msg->home) {
        free(msg);
        msg = NULL;
    }
    if (!msg) {
        LOG_E("NULL-message\n");
        LOG_E("%s: can't create message!\n", sip_stack.name);
        return;
    }
    su_home_threadsafe(msg->home);
    msg->endpoint = ep;
    msg->text = text ? su_strdup(msg->home, text) : NULL;
    // On the list before the handle exists, so the magic is known by the time an event can carry
    // it.
    msg->next = (struct sip_message *)sip_stack.pending_messages;
    sip_stack.pending_messages = msg;

    struct sip_params p = {};
    p.account = account;
    p.home = msg->home;
    p.user = user;
    p.host = host;
    p.port = port;
    p.tel_uri = 0; // no cpc-rus category is configured
    // The request URI names host even when the profile has a Domain; To still takes the Domain.
    p.direct_host = 1;
    p.want = WANT_TO | WANT_FROM | WANT_ROUTE | WANT_REQUEST_URI;
    if (sip_params_create_maybe_testing(&p, NULL) != 0) {
        LOG_E("%s: message: can't create sip params!\n", sip_stack.name);
        self_message_destroy(msg);
        ep->proxy_test_pending = 0;
        return;
    }
    const struct sip_profile *prof = get_profile(profile);
    nua_t *nua = (nua_t *)get_nua_by_port(accounts[account].user_agent_port, 1);
    // Without InsertIPInCallID the tag is left out and the stack makes its own Call-ID.
    sip_call_id_t *call_id =
        prof->InsertIPInCallID ? sip_call_id_create(msg->home, voip_cfg.signalling_address) : NULL;
    msg->nh = nua ? nua_handle(nua, msg, SIPTAG_TO(p.to), SIPTAG_FROM(p.from), TAG_IF(call_id, SIPTAG_CALL_ID(call_id)),
                               TAG_IF(p.request_uri, NUTAG_URL(p.request_uri)), TAG_IF(p.route, NUTAG_PROXY(p.route)),
                               TAG_END())
                  : NULL;
    if (!msg->nh) {
        LOG_E("%s: can't create nua handle! targeturl is <%s>\n", sip_stack.name, p.request_uri ? p.request_uri : "");
        self_message_destroy(msg);
        return;
    }
    char hop_port[256];
    // Kept for answering a challenge later, when p is gone: the route's host, or the request URI's
    // without a route.
    parse_host_port(p.route ? p.route : p.request_uri, msg->next_hop, hop_port);
    nua_message(msg->nh, SIPTAG_CONTENT_TYPE_STR("text/plain"), TAG_IF(msg->text, SIPTAG_PAYLOAD_STR(msg->text)),
                TAG_END());
}

void self_on_sip_message(void *record)
{
    struct itc_sip_message_msg *m = (struct itc_sip_message_msg *)record;
    char *text = NULL;
    if (m->text_len && m->text) {
        // The text arrives as counted bytes, so room is made for a terminator.
        text = (char *)malloc((size_t)m->text_len + 1);
        if (text) {
            memcpy(text, m->text, (size_t)m->text_len);
            text[m->text_len] = '\0';
        }
    }
    free(m->text); // the sender's copy is ours
    m->text = NULL;
    if (m->port >= SIP_ACCOUNTS) {
        LOG_W("%s: message for endpoint %d dropped\n", sip_stack.name, m->port);
        free(text);
        return;
    }
    m->user[sizeof m->user - 1] = '\0';
    m->host[sizeof m->host - 1] = '\0';
    self_send_message(m->host[0] ? m->host : NULL, m->user[0] ? m->user : NULL, m->host_port, text,
                      &sip_stack.endpoints[m->port]);
    free(text);
}

void self_r_message(int status, char const *phrase, nua_handle_t *nh, void *magic, sip_t const *sip)
{
    struct sip_message *msg = (struct sip_message *)magic;
    LOG_I("send MESSAGE: %03d %s\n", status, phrase ? phrase : "");
    if (status == 200 || status == 202)
        LOG_I("send MESSAGE: success\n");
    int keep = status < 200;
    if (msg && status == 302) {
        if (sip && sip->sip_contact && sip->sip_contact->m_url->url_host) {
            const url_t *u = sip->sip_contact->m_url;
            LOG_I("%s: message: redirected by 302(to %s@%s)\n", sip_stack.name, u->url_user ? u->url_user : "",
                  u->url_host);
            // The new record copies text and has its own flags, so the old one can be destroyed
            // below.
            self_send_message(u->url_host, u->url_user, u->url_port ? atoi(u->url_port) : 0, msg->text, msg->endpoint);
        } else {
            LOG_W("%s: message: received 302 answer w/o sip_contact header!\n", sip_stack.name);
        }
    } else if (msg && (status == 401 || status == 407) && !(msg->flags & CALL_AUTH_TRIED)) {
        if (sip) {
            LOG_I("%s: message: trying to authenticate MESSAGE\n", sip_stack.name);
            if (sip_answer_challenge(nh, msg->endpoint->index, msg->next_hop, sip))
                keep = 1;
        } else {
            LOG_W("%s: message: no message to authenticate with\n", sip_stack.name);
        }
        // One try per record: a second 401 or 407 skips this branch and ends the record.
        msg->flags |= CALL_AUTH_TRIED;
    }
    if (status >= 200)
        sendMessageReply((uint32_t)status);
    // Nothing reads a record after its final answer.
    if (!keep) {
        if (msg) {
            self_message_destroy(msg);
        } else {
            nua_handle_destroy(nh);
        }
    }
}
