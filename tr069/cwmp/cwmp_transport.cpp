/* Sending a message (with its cwmp:ID, credentials, redirects) and receiving the answer. */
#include "cwmp/cwmp_transport.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "cwmp/cwmp.h"
#include "cwmp_H.h"
#include "cwmp/cwmp_methods.h"
#include "httpda.h"
#include "client/trace.h"

// Carries one CWMP message to the ACS over HTTP and sorts what comes back. cwmp_send is the way
// in: for each attempt it sets credentials and the ID header, has transmit write the envelope and
// receive read the answer, and repeats after a 401 or a redirect. A header hook records the
// challenge and Location of the answer in the context, where that loop reads them. A decoded
// message ends up in the context's pending request or pending response, which the session code
// consumes. cwmp_transport_init must have installed the hook before the first send.
int cwmp_io_timeout = 30;

/* receive(): the body did not decode (fault 9003 recorded). */
static const int RECV_UNDECODABLE = -100;

// Codes the scheme as 1 for Basic, 2 for Digest and 3 for another; 0, set by reset_answer, means
// no challenge was seen. The header then goes on to the engine's own parser, which still needs to
// see it.
static int parse_header_hook(struct soap *s, const char *key, const char *val)
{
    CwmpContext *ctx = (CwmpContext *)s->user;
    if (!strcasecmp(key, "WWW-Authenticate")) {
        int scheme = !strncasecmp(val, "Digest", 6) ? 2 : !strncasecmp(val, "Basic", 5) ? 1 : 3;
        /* Digest wins when a server offers both. */
        if (scheme > ctx->challenge || ctx->challenge == 3)
            ctx->challenge = scheme;
    } else if (!strcasecmp(key, "Location")) {
        ctx->location = val;
        ctx->has_location = true;
    }
    return ctx->chain_parsehdr(s, key, val);
}

// Call once per soap object: a second call would save the hook as its own successor, and the first
// header would then recurse without end. The time-outs are copied here, so a later change of
// cwmp_io_timeout does not reach this context.
void cwmp_transport_init(CwmpContext *ctx)
{
    struct soap *s = ctx->soap;
    s->user = ctx;
    ctx->chain_parsehdr = s->fparsehdr;
    s->fparsehdr = parse_header_hook;
    s->connect_timeout = cwmp_io_timeout;
    s->send_timeout = cwmp_io_timeout;
    s->recv_timeout = cwmp_io_timeout;
}

// Must run before each transmission, or a challenge or Location from the previous answer would
// steer the handling of the next one.
static void reset_answer(CwmpContext *ctx)
{
    ctx->challenge = 0;
    ctx->location.clear();
    ctx->has_location = false;
    ctx->last_http_status = 0;
    ctx->answer_timed_out = false;
}

/* Where the authority of a URL begins: after "scheme://", else at the start. */
static const char *authority_of(const char *url)
{
    const char *p = strstr(url, "://");
    return p ? p + 3 : url;
}

std::string cwmp_url_for_log(const char *url)
{
    const char *authority = authority_of(url);
    size_t length = strcspn(authority, "/?#");
    /* User information before the host is a credential: never part of a log line. */
    const char *host = authority;
    // The last @ before the path counts, so a password that itself contains an @ is dropped whole:
    // "user:p@w@host/path" is logged as "host/path". An @ further on, in the path or query, is
    // left alone.
    for (size_t i = 0; i < length; i++)
        if (authority[i] == '@')
            host = authority + i + 1;
    return std::string(url, authority) + host;
}

std::string cwmp_acs_host(const char *url)
{
    // User information goes first, so that what remains between the scheme and the first of / ? #
    // is just the host and port.
    std::string bare = cwmp_url_for_log(url);
    const char *authority = authority_of(bare.c_str());
    return std::string(authority, strcspn(authority, "/?#"));
}

/* Why an exchange failed, in words an administrator can act on; result is cwmp_send's. */
static std::string failure_cause(CwmpContext *ctx, int result)
{
    // The first matching test wins, so the order matters: an HTTP status or a TLS error is named
    // before the system error number is looked at, and the bare error number is the last resort.
    struct soap *s = ctx->soap;
    const char *fault = soap_fault_string(s);
    const char *detail = soap_fault_detail(s);
    char text[320];
    if (result >= 300 && result < 600)
        snprintf(text, sizeof text, "HTTP status %d", result);
    else if (result == SOAP_SSL_ERROR)
        snprintf(text, sizeof text, "TLS: %s%s%s", fault ? fault : "handshake failed", detail ? ", " : "",
                 detail ? detail : "");
    else if (s->errnum == ECONNREFUSED)
        snprintf(text, sizeof text, "connection refused");
    else if (ctx->answer_timed_out || s->errnum == ETIMEDOUT ||
             (result == SOAP_TCP_ERROR && !s->errnum && fault && !strcmp(fault, "Timeout")))
        snprintf(text, sizeof text, "timed out");
    else if (result == SOAP_EOF && !s->errnum)
        snprintf(text, sizeof text, "connection closed by the ACS");
    else if (result >= 100 && result < 300 && result == ctx->last_http_status)
        snprintf(text, sizeof text, "answer cut off or unreadable (HTTP status %d)", result);
    else if (s->errnum)
        snprintf(text, sizeof text, "%s", strerror(s->errnum));
    else
        snprintf(text, sizeof text, "error %d%s%s", result, fault ? ": " : "", fault ? fault : "");
    /* The TLS library's text comes in lines: one log line holds them all. */
    std::string cause;
    for (const char *c = text; *c; c++) {
        if (*c == '\n')
            cause += "; ";
        else if (*c != '\r')
            cause += *c;
    }
    return "ACS " + cwmp_acs_host(ctx->acs_url) + ": " + cause;
}

/* A failed read: the ACS either closed the connection (readable at once) or kept it without
 * a word until the receive time-out. */
static bool peer_kept_silent(struct soap *s)
{
    if (!soap_valid_socket(s->socket))
        return false;
    // A zero time-out makes poll report the present state without waiting. Its result is 0 when
    // there is neither data nor a hang-up, which means the peer is still connected and silent. The
    // socket must not have been closed before this call.
    struct pollfd p = {s->socket, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 0;
}

/* Skips an unknown body element and the rest of the envelope so the kept-alive connection
 * stays in step; closes the connection when the rest does not parse. */
static void skip_element(struct soap *s)
{
    if (soap_ignore_element(s) || soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
        soap_closesock(s);
}

// Writes the message in two passes: the first only counts bytes for the Content-Length, the second
// sends. Both must put out the same elements in the same order, or the announced length would not
// match the body.
static int transmit(CwmpContext *ctx, const CwmpMethod *m, int as_request, void *body)
{
    struct soap *s = ctx->soap;
    // An empty message has no envelope: the count stays at zero, and only the HTTP header goes
    // out.
    if (m->type == MSG_EMPTY) {
        soap_begin_count(s);
        soap_end_count(s);
        // A failure must not look like success, so -1 stands in when the engine left no error
        // code.
        if (soap_connect(s, ctx->acs_url, "") || soap_end_send(s))
            return s->error ? s->error : -1;
        return 0;
    }
    const CwmpCodec &c = as_request ? m->request : m->response;
    const char *tag = as_request ? m->request_element : m->response_element;
    soap_serializeheader(s);
    c.serialize(s, body);
    soap_begin_count(s);
    // Counting the envelope is needed only when the length has to be announced in advance.
    if (s->mode & SOAP_IO_LENGTH) {
        if (soap_envelope_begin_out(s) || soap_putheader(s) || soap_body_begin_out(s) || c.put(s, body, tag) ||
            soap_body_end_out(s) || soap_envelope_end_out(s))
            return s->error;
    }
    soap_end_count(s);
    if (soap_connect(s, ctx->acs_url, "") || soap_envelope_begin_out(s) || soap_putheader(s) ||
        soap_body_begin_out(s) || c.put(s, body, tag) || soap_body_end_out(s) || soap_envelope_end_out(s) ||
        soap_end_send(s))
        return s->error ? s->error : -1;
    return 0;
}

// The end of the ACS's side is recorded as a request of type MSG_EMPTY. After an Inform,
// open_session takes it as a refusal; later, exchange takes it as a sign that the ACS has nothing
// more to ask.
static void store_empty(CwmpContext *ctx)
{
    ctx->pending_request_type = MSG_EMPTY;
    ctx->pending_request = nullptr;
}

// Reads one answer. Returns 0 when a message or an empty answer was stored, otherwise an HTTP
// status, an engine error, SOAP_NO_METHOD or RECV_UNDECODABLE. For the last two a fault has been
// recorded, and cwmp_send turns them into 0.
static int receive(CwmpContext *ctx)
{
    struct soap *s = ctx->soap;
    if (soap_begin_recv(s)) {
        ctx->last_http_status = s->status;
        // Has to be determined while the socket is still open; failure_cause uses it later to tell
        // a time-out from a closed connection.
        ctx->answer_timed_out = s->error == SOAP_EOF && peer_kept_silent(s);
        if (s->status == 204 || s->error == 204 || s->error == SOAP_NO_DATA) {
            INFO("Got 204 No Content for end of session\n");
            store_empty(ctx);
            soap_end_recv(s);
            return 0;
        }
        int err = s->error;
        soap_closesock(s);
        return err == 500 || s->status == 500 ? 500 : err;
    }
    ctx->last_http_status = s->status;
    /* An error status whose body is no SOAP message (a web server's error page) is that
     * status, not a request of the ACS's to refuse. */
    const bool error_status = s->status >= 300 && s->status < 600;
    if (soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s)) {
        ERROR("Can't recv: envelope error %d\n", s->error);
        if (error_status) {
            soap_closesock(s);
            return s->status;
        }
        if (s->error == SOAP_TAG_MISMATCH)
            cwmp_set_fault(ctx, 9003, "Invalid arguments", 0);
        return s->error;
    }
    // Points into the decoded header, so it is copied into request_id wherever it must outlast
    // this exchange.
    const char *id = s->header && s->header->cwmp__ID ? s->header->cwmp__ID : nullptr;
    if (soap_peek_element(s)) {
        /* An empty body closes the server's side as 204 does. */
        INFO("Got 204 No Content for end of session\n");
        store_empty(ctx);
        soap_end_recv(s);
        return 0;
    }
    int is_request = 0;
    const CwmpMethod *m = cwmp_method_by_tag(s, s->tag, &is_request);
    // A row without a decoder for this direction is treated like an unknown element.
    if (!m || (is_request ? !m->request.get : !m->response.get)) {
        ERROR("No SOAP method (%s)\n", s->tag);
        if (error_status) {
            soap_closesock(s);
            return s->status;
        }
        if (id) {
            ctx->request_id = id;
            ctx->has_request_id = true;
        }
        cwmp_set_fault(ctx, 9000, "Method not supported", 0);
        skip_element(s);
        return SOAP_NO_METHOD;
    }
    if (is_request) {
        if (id) {
            ctx->request_id = id;
            ctx->has_request_id = true;
            DEBUG("request stored (ID: %s)\n", id);
        } else {
            // Without this, the answer would carry the ID of an earlier request; set_id_header
            // uses a fixed ID instead.
            ctx->has_request_id = false;
            DEBUG("no requestkey (set NULL)\n");
        }
    }
    DEBUG("Getting %s\n", m->name);
    void *body = (is_request ? m->request.get : m->response.get)(s, s->tag);
    // A message counts only when the rest of the envelope and the HTTP body have been read as
    // well; nothing is stored from a truncated one.
    if (!body || soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s)) {
        int err = s->error ? s->error : SOAP_TAG_MISMATCH;
        ERROR("Can't recv: decode error %d of %s\n", err, m->name);
        cwmp_set_fault(ctx, 9003, "Invalid arguments", 0);
        /* Where the decoder stopped is unknown: the Fault goes out on a new connection. */
        soap_closesock(s);
        return RECV_UNDECODABLE;
    }
    /* The received message moves to its own arena, so that the temporaries of this exchange
     * can go as soon as it ends; the message it replaces is no longer in use. */
    soap_destroy(ctx->msg_arena);
    // soap_destroy has to come first: it runs the destructors of C++ objects, and soap_end then
    // frees the remaining memory.
    soap_end(ctx->msg_arena);
    // From here on body lies in msg_arena and stays valid until the next message has been decoded,
    // so a handler must not keep pointers into its request beyond that.
    body = (is_request ? m->request.dup : m->response.dup)(ctx->msg_arena, body);
    if (!body) {
        ERROR("Out of memory\n");
        return SOAP_EOM;
    }
    if (is_request) {
        ctx->pending_request_type = m->type;
        ctx->pending_request = body;
    } else {
        ctx->pending_response_type = m->type;
        ctx->pending_response = body;
        DEBUG("response stored\n");
    }
    return 0;
}

// Each string is used as a log format with the code as its one argument. Of the codes cwmp_send
// passes on, 307 is the one that reaches the default.
static const char *redirect_text(int code)
{
    switch (code) {
    case 301: return "%d Moved Permanently\n";
    case 302: return "%d Found\n";
    case 303: return "%d See Other\n";
    default: return "%d Temporary Redirect\n";
    }
}

/* Follows one redirect: 0 to send again, -1 refused. */
static int follow_redirect(CwmpContext *ctx, int code, int *redirects)
{
    INFO(redirect_text(code), code);
    if (!ctx->has_location) {
        ERROR("Redirect error\n");
        return -1;
    }
    INFO("Location: %s\n", cwmp_url_for_log(ctx->location.c_str()).c_str());
    // The counter belongs to one cwmp_send call, so a loop of redirects ends after
    // CWMP_MAX_REDIRECTS hops, while the next message starts from zero.
    if (++*redirects > CWMP_MAX_REDIRECTS) {
        ERROR("More than %d redirects in a row: refused\n", CWMP_MAX_REDIRECTS);
        return -1;
    }
    // An https session must not drop to plain http on the word of an answer, since credentials and
    // parameters would then travel unencrypted.
    if (!strncasecmp(ctx->acs_url, "https:", 6) && strncasecmp(ctx->location.c_str(), "https:", 6) != 0) {
        ERROR("Redirect from https to another scheme refused\n");
        return -1;
    }
    // Only absolute URLs are accepted; a relative Location such as "/acs" is refused.
    if (strncasecmp(ctx->location.c_str(), "http://", 7) != 0 && strncasecmp(ctx->location.c_str(), "https://", 8) != 0) {
        ERROR("Redirect to an unusable location refused\n");
        return -1;
    }
    return cwmp_set_acs_url(ctx, ctx->location.c_str());
}

// Chooses the cwmp:ID: an answer repeats the ID of the request it belongs to, which lets the ACS
// match the two, or uses a fixed one if that request had none. A request of our own gets a new
// random ID. If memory runs out, the message goes out without the header.
static void set_id_header(CwmpContext *ctx, int as_request)
{
    struct soap *s = ctx->soap;
    SOAP_ENV__Header *h = (SOAP_ENV__Header *)cwmp_temp_alloc(ctx, sizeof *h);
    if (!h) {
        s->header = nullptr;
        return;
    }
    if (!as_request && ctx->has_request_id) {
        h->cwmp__ID = cwmp_temp_strdup(ctx, ctx->request_id.c_str());
    } else if (!as_request) {
        h->cwmp__ID = (char *)"quellan_tr069_stack_0b1f314174d901";
    } else {
        char id[48];
        // The number lies between 1 and 999999, at most five hex digits (f423f), so it fits the
        // buffer with the 20-character prefix.
        snprintf(id, sizeof id, "quellan_tr069_stack_%lx", (unsigned long)(random() % 999999 + 1));
        h->cwmp__ID = cwmp_temp_strdup(ctx, id);
    }
    s->header = h;
}

// Sends one message and waits for its answer; as_request picks the request or the response side of
// the method's row. Also returns 0 when the answer could not be used but left a fault pending, so
// a caller must check the pending fields and the fault, not just the result.
int cwmp_send(CwmpContext *ctx, uint32_t type, int as_request, void *body)
{
    struct soap *s = ctx->soap;
    // Whatever the caller still needs from the last message must be taken before this call.
    ctx->pending_request = nullptr;
    ctx->pending_request_type = MSG_NONE;
    ctx->pending_response = nullptr;
    ctx->pending_response_type = MSG_NONE;
    ctx->failure.clear();
    const CwmpMethod *m = cwmp_method_by_type(type);
    if (!m) {
        ERROR("Unrecognize type: %d\n", (int)type);
        cwmp_temp_release(ctx);
        return -1;
    }
    int unauthorized = 0, redirects = 0, result;
    for (;;) {
        /* soap_begin clears the credentials: they are given after it. */
        soap_begin(s);
        // Using the saved challenge again spares each message a 401 round trip of its own.
        if (ctx->digest_state) {
            http_da_restore(s, ctx->digest_state);
        } else {
            s->authrealm = nullptr;
            s->userid = nullptr;
            s->passwd = nullptr;
        }
        // These point into the context's strings, which must stay unchanged until the message has
        // been sent.
        if (ctx->use_basic_auth) {
            s->userid = ctx->acs_user.c_str();
            s->passwd = ctx->acs_password.c_str();
        }
        set_id_header(ctx, as_request);
        DEBUG("Sending %s %s\n", m->name, as_request ? "request" : "response");
        reset_answer(ctx);
        result = transmit(ctx, m, as_request, body);
        if (result) {
            ctx->failure = failure_cause(ctx, result);
            ERROR("Sending error: %s\n", ctx->failure.c_str());
            soap_closesock(s);
            break;
        }
        result = receive(ctx);
        INFO("Recv result is %d\n", result);
        if (result == 401) {
            soap_closesock(s);
            INFO("401 Unauthorized\n");
            unauthorized++;
            if (ctx->challenge == 2) {
                INFO("Digest authentication\n");
                // Allocated at the first digest challenge and then kept for later messages and
                // sessions, until three refusals in one call discard it.
                if (!ctx->digest_state)
                    ctx->digest_state = (http_da_info *)calloc(1, sizeof(http_da_info));
                if (ctx->digest_state) {
                    INFO("Auth: %p %s %s\n", (void *)ctx->digest_state, s->authrealm ? s->authrealm : "",
                         ctx->acs_user.c_str());
                    // The challenge has to be saved now, because soap_begin on the next pass
                    // clears it from the engine.
                    cwmp_digest_save(ctx, s->authrealm);
                }
                ctx->use_basic_auth = 0;
            } else if (ctx->challenge == 1) {
                INFO("Basic authentication\n");
                if (strncasecmp(ctx->acs_url, "https:", 6) != 0)
                    ERROR("Warning: Basic authentication over plain http\n");
                ctx->use_basic_auth = 1;
            } else {
                ERROR("401 without a challenge: no credentials to offer\n");
                break;
            }
            // The third 401 ends the attempts, so credentials are tried at most twice per message.
            // The digest state is dropped, and the next message starts without the rejected one.
            if (unauthorized >= 3) {
                if (ctx->digest_state) {
                    http_da_release(s, ctx->digest_state);
                    free(ctx->digest_state);
                    ctx->digest_state = nullptr;
                }
                break;
            }
            continue;
        }
        if (result == 301 || result == 302 || result == 303 || result == 307) {
            soap_closesock(s);
            if (follow_redirect(ctx, result, &redirects) != 0)
                break;
            continue;
        }
        break;
    }
    /* A request that could not be taken is answered by the Fault now pending: the message
     * itself went out. */
    if ((result == SOAP_NO_METHOD || result == RECV_UNDECODABLE) && cwmp_fault_pending(ctx)) {
        cwmp_temp_release(ctx);
        return 0;
    }
    // A transmission error has already filled in the cause; this covers errors found while
    // receiving.
    if (result != 0 && ctx->failure.empty()) {
        ctx->failure = failure_cause(ctx, result);
        ERROR("Receiving error: %s\n", ctx->failure.c_str());
    }
    cwmp_temp_release(ctx);
    // Closing drops any unread rest of this answer, which could otherwise be taken for the start
    // of the next one.
    if (result != 0 && result != 500 && s->socket != SOAP_INVALID_SOCKET)
        soap_closesock(s);
    return result;
}
