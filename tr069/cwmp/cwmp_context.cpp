/* The engine context: creation, setters, temporaries, TLS preparation. */
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <string.h>

#include "cwmp/cwmp.h"
#include "model/diagnostics.h"
#include "cwmp_H.h"
#include "model/datamodel.h"
#include "cwmp/cwmp_transport.h"
#include "httpda.h"
#include "model/pattern.h"
#include "client/trace.h"

/* Defined in cwmp_gsoap.cpp from the generated map; the runtime also finds it by name. */
extern struct Namespace namespaces[];

// Builds, configures and tears down the one context that the engine's session, transport and
// receiver code share. Creation comes first, because the setters write straight into the context
// they are given. Text passed to a setter is copied, while callbacks, their user pointers and the
// data model are kept as bare pointers. New ACS credentials also refresh the saved digest state,
// so the two stay in step.
CwmpContext *cwmp_context_new(const char *iface)
{
    // The parentheses zero the plain fields, so the handlers and the pattern root start null and
    // no fault is pending.
    CwmpContext *ctx = new (std::nothrow) CwmpContext();
    if (!ctx)
        return nullptr;
    snprintf(ctx->interface, sizeof ctx->interface, "%s", iface ? iface : "");
    ctx->soap = soap_new2(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
    ctx->msg_arena = soap_new();
    // Either runtime may be null here, so the failure path frees each one only if it was made.
    if (!ctx->soap || !ctx->msg_arena || soap_register_plugin(ctx->soap, http_da) != SOAP_OK) {
        if (ctx->soap)
            soap_free(ctx->soap);
        if (ctx->msg_arena)
            soap_free(ctx->msg_arena);
        delete ctx;
        return nullptr;
    }
    soap_set_namespaces(ctx->soap, namespaces);
    /* Every value written in place: CWMP peers do not resolve SOAP multi-references. */
    soap_set_omode(ctx->soap, SOAP_XML_TREE);
    cwmp_transport_init(ctx);
    // Zero is MSG_GET_RPC_METHODS, so a zeroed type would look like a waiting message; "none" has
    // to be written.
    ctx->pending_request_type = MSG_NONE;
    ctx->pending_response_type = MSG_NONE;
    ctx->manufacturer = "halvorin";
    ctx->oui = "000";
    ctx->product_class = "AAA";
    ctx->serial_number = "000";
    ctx->stun_port = 3478;
    // Zero is a valid descriptor, so closed sockets are marked -1.
    ctx->stun_particular_fd = -1;
    ctx->stun_test_fd = -1;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Recursive: a thread that holds the session lock can take it again without deadlock, with one
    // unlock for each lock.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&ctx->session_lock, &a);
    pthread_mutexattr_destroy(&a);
    ipping_init(ctx);
    iptraceroute_init(ctx);
    return ctx;
}

// Null is accepted. Whatever needs the SOAP runtime goes before soap_free, and the context itself
// goes last.
void cwmp_free(CwmpContext *ctx)
{
    if (!ctx)
        return;
    ipping_free(ctx);
    iptraceroute_free(ctx);
    if (ctx->digest_state) {
        // Release frees the strings inside the structure and needs the live runtime; the structure
        // is a separate allocation.
        http_da_release(ctx->soap, ctx->digest_state);
        free(ctx->digest_state);
    }
    cwmp_temp_free_all(ctx);
    soap_closesock(ctx->soap);
    soap_done(ctx->soap);
    soap_free(ctx->soap);
    soap_free(ctx->msg_arena);
    pattern_free(ctx->pattern_root);
    pthread_mutex_destroy(&ctx->session_lock);
    // Queue entries hold raw malloc'ed bodies, which the deque's own destructor would leak.
    cwmp_clear_requests(ctx);
    if (ctx->notification_file)
        fclose(ctx->notification_file);
    delete ctx;
}

void cwmp_set_device_id(CwmpContext *ctx, const char *manufacturer, const char *oui, const char *product_class,
                        const char *serial)
{
    ctx->manufacturer = manufacturer ? manufacturer : "";
    ctx->oui = oui ? oui : "";
    ctx->product_class = product_class ? product_class : "";
    ctx->serial_number = serial ? serial : "";
    DEBUG("DeviceInfo (%s,%s,%s,%s)\n", ctx->manufacturer.c_str(), ctx->oui.c_str(), ctx->product_class.c_str(),
          ctx->serial_number.c_str());
}

// Up to 1023 characters fit. A refused URL, null included, leaves the previous one in force.
int cwmp_set_acs_url(CwmpContext *ctx, const char *url)
{
    if (!url || strlen(url) >= sizeof ctx->acs_url) {
        ERROR("ACS URL longer than %d characters refused\n", (int)sizeof ctx->acs_url - 1);
        return -1;
    }
    snprintf(ctx->acs_url, sizeof ctx->acs_url, "%s", url);
    return 0;
}

void cwmp_set_auth(CwmpContext *ctx, const char *user, const char *password)
{
    ctx->acs_user = user ? user : "";
    ctx->acs_password = password ? password : "";
    // A known realm means digest credentials are already saved; without a new save they would keep
    // the old user and password.
    if (ctx->digest_state && ctx->digest_state->authrealm) {
        std::string realm = ctx->digest_state->authrealm;
        cwmp_digest_save(ctx, realm.c_str());
    }
}

/* The plugin's release also forgets the challenge the engine holds, which the save needs:
 * only the stored copies are freed here. */
static void digest_free_copies(http_da_info *info)
{
    free(info->authrealm);
    free(info->userid);
    free(info->passwd);
    free(info->nonce);
    free(info->opaque);
    free(info->qop);
    free(info->alg);
    memset(info, 0, sizeof *info);
}

// Needs an allocated digest_state. A null realm is saved as an empty one.
void cwmp_digest_save(CwmpContext *ctx, const char *realm)
{
    std::string r = realm ? realm : "";
    /* Restored, the plugin's challenge points into the stored copies, and a new challenge
     * replaces only the fields it carries: the old copies go once the new ones are made. */
    http_da_info old = *ctx->digest_state;
    // From here only the local copy holds the old pointers, so the save starts from an empty
    // structure and nothing is freed twice.
    memset(ctx->digest_state, 0, sizeof *ctx->digest_state);
    http_da_save(ctx->soap, ctx->digest_state, r.c_str(), ctx->acs_user.c_str(), ctx->acs_password.c_str());
    digest_free_copies(&old);
}

int cwmp_set_parameter_key_path(CwmpContext *ctx, const char *path)
{
    if (!path || strlen(path) >= sizeof ctx->parameter_key_path)
        return -1;
    snprintf(ctx->parameter_key_path, sizeof ctx->parameter_key_path, "%s", path);
    return 0;
}

// Links both ways: the model also gets a pointer back to this context.
void cwmp_set_data_model(CwmpContext *ctx, DataModel *dm)
{
    ctx->data_model = dm;
    if (dm)
        dm->context = ctx;
}

void cwmp_add_before_session_handler(CwmpContext *ctx, void (*fn)(CwmpContext *, void *), void *user)
{
    ctx->before_session_handlers.push_back({fn, user});
}

void cwmp_add_after_session_handler(CwmpContext *ctx, void (*fn)(CwmpContext *, void *), void *user)
{
    ctx->after_session_handlers.push_back({fn, user});
}

// One slot per type, and a later call replaces the earlier handler. With a null handler the
// request is still answered, but nothing is scheduled.
int cwmp_set_handler(CwmpContext *ctx, uint32_t type, cwmp_request_handler fn)
{
    if (type == MSG_REBOOT)
        ctx->reboot_handler = fn;
    else if (type == MSG_FACTORY_RESET)
        ctx->factory_reset_handler = fn;
    else {
        ERROR("No handler slot for type %d\n", (int)type);
        return -1;
    }
    return 0;
}

ConnreqCredentials::~ConnreqCredentials()
{
    // Wiped before the string gives its memory back; a plain memset here could be optimised away.
    if (!password.empty())
        OPENSSL_cleanse(&password[0], password.size());
}

void cwmp_set_connection_request(CwmpContext *ctx, const char *address, int port, const char *user,
                                 const char *password)
{
    ctx->connreq_address = address ? address : "";
    ctx->connreq_port = port;
    auto fresh = std::make_shared<ConnreqCredentials>();
    fresh->user = user ? user : "";
    fresh->password = password ? password : "";
    // The new object is complete before the lock is taken, so a reader gets the old pair or the
    // new one, never a mix.
    std::lock_guard<std::mutex> l(ctx->connreq_mutex);
    ctx->connreq_credentials = std::move(fresh);
}

std::shared_ptr<const ConnreqCredentials> cwmp_connreq_credentials(CwmpContext *ctx)
{
    std::lock_guard<std::mutex> l(ctx->connreq_mutex);
    // Created on first use, so callers need no null check before any credentials are set.
    if (!ctx->connreq_credentials)
        ctx->connreq_credentials = std::make_shared<ConnreqCredentials>();
    return ctx->connreq_credentials;
}

void cwmp_set_stun_server(CwmpContext *ctx, const char *name)
{
    ctx->stun_server = name ? name : "";
}

void cwmp_set_stun_port(CwmpContext *ctx, int port)
{
    if (port >= 1 && port <= 65534)
        ctx->stun_port = port;
}

void cwmp_set_stun_keepalive(CwmpContext *ctx, int maximum, int minimum)
{
    // Keeps minimum <= maximum: maximum 30 with minimum 60 is stored as 60 and 30.
    if (minimum > maximum) {
        INFO("STUNMinKeepAlivePeriod > STUNMaxKeepAlivePeriod! Reverse values...\n");
        int t = minimum;
        minimum = maximum;
        maximum = t;
    }
    ctx->stun_max_kap = maximum;
    ctx->stun_min_kap = minimum;
}

int cwmp_tls_prepare(CwmpContext *ctx)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    // The library is initialised once per process, the client context below on each call.
    pthread_once(&once, [] { soap_ssl_init(); });
    if (soap_ssl_client_context(ctx->soap, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr, "/dev/urandom")) {
        ERROR("Can't prepare the TLS client context\n");
        return -1;
    }
    return 0;
}

/* Temporaries are soap-managed memory: they live until cwmp_temp_free_all. */
void *cwmp_temp_alloc(CwmpContext *ctx, size_t size)
{
    // At least one byte is requested, so null means only failure. Callers rely on the zeroing and
    // fill in just the fields they need.
    void *p = soap_malloc(ctx->soap, size ? size : 1);
    if (p)
        memset(p, 0, size ? size : 1);
    return p;
}

char *cwmp_temp_strdup(CwmpContext *ctx, const char *text)
{
    return text ? soap_strdup(ctx->soap, text) : nullptr;
}

// Frees the temporaries of one exchange but leaves the received message alone. soap_destroy must
// run before soap_end, which frees the memory under the C++ objects.
void cwmp_temp_release(CwmpContext *ctx)
{
    DEBUG("Dealocating temporary data\n");
    soap_destroy(ctx->soap);
    soap_end(ctx->soap);
    // The header lived in the memory just freed.
    ctx->soap->header = nullptr;
}

// Also drops the received message, and resets the pending pointers and types with it so that none
// refers to freed memory.
void cwmp_temp_free_all(CwmpContext *ctx)
{
    cwmp_temp_release(ctx);
    soap_destroy(ctx->msg_arena);
    soap_end(ctx->msg_arena);
    ctx->pending_request = nullptr;
    ctx->pending_request_type = MSG_NONE;
    ctx->pending_response = nullptr;
    ctx->pending_response_type = MSG_NONE;
}
