/* The CWMP engine context and the session engine: opening with Inform, the exchange in both
 * directions, closing, retries, authentication and redirects. */
#ifndef TR069_CWMP_H
#define TR069_CWMP_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct soap;
struct http_da_info;
struct DataModel;
struct PatternNode;

/* Message types of the method table. */
enum cwmp_msg_type : uint32_t {
    MSG_GET_RPC_METHODS = 0,
    MSG_GET_PARAMETER_VALUES = 2,
    MSG_REBOOT = 8,
    MSG_DOWNLOAD = 9,
    MSG_UPLOAD = 10,
    MSG_FACTORY_RESET = 11,
    MSG_INFORM = 18,
    MSG_TRANSFER_COMPLETE = 19,
    MSG_EMPTY = 23,
    MSG_FAULT = 24,
    MSG_NONE = 0xFFFFFFFFu
};

/* Event codes: single events are bits, codes above 512 are multiple events with a key. */
enum cwmp_event_code {
    EV_BOOTSTRAP = 1,
    EV_BOOT = 2,
    EV_PERIODIC = 4,
    EV_SCHEDULED = 8,
    EV_VALUE_CHANGE = 16,
    EV_KICKED = 32,
    EV_CONNECTION_REQUEST = 64,
    EV_TRANSFER_COMPLETE = 128,
    EV_DIAGNOSTICS_COMPLETE = 256,
    EV_REQUEST_DOWNLOAD = 512,
    EV_M_REBOOT = 2048,
    EV_M_SCHEDULE_INFORM = 4096,
    EV_M_DOWNLOAD = 8192,
    EV_M_UPLOAD = 16384
};
#define EVENTS_CLEARED_BY_INFORM_RESPONSE 0x195Fu
#define EVENTS_CLEARED_BY_TRANSFER_COMPLETE_RESPONSE 0x6080u

struct CwmpMultiEvent {
    int code;
    std::string command_key;
    bool has_key;
};

/* A request the client sends on its own; the body is owned by the entry (malloc'ed). */
struct CwmpQueuedRequest {
    uint32_t type;
    void *body;
};

struct CwmpContext;
typedef int (*cwmp_request_handler)(CwmpContext *ctx, void *request);
struct CwmpSessionHandler {
    void (*fn)(CwmpContext *ctx, void *user);
    void *user;
};

#define CWMP_URL_MAX 1024
#define CWMP_MAX_REDIRECTS 5

struct CwmpFault {
    int32_t code; /* pending when positive */
    uint8_t type; /* 0 Server, 1 Client */
    const char *string;
};

/* The connection-request user name and password; the password is wiped when the last
 * snapshot goes. */
struct ConnreqCredentials {
    std::string user, password;
    ~ConnreqCredentials();
    bool empty() const { return user.empty() && password.empty(); }
};

struct CwmpContext {
    /* Session part: cleared at every opening (retry_count kept). */
    uint32_t in_session;
    uint32_t session_events;
    std::deque<CwmpMultiEvent> session_multi_events; /* front: newest */
    std::deque<std::string> session_parameters;      /* front: most recently added */
    uint32_t retry_count;
    CwmpFault fault;
    std::string request_id;
    bool has_request_id;
    char saved_url[CWMP_URL_MAX];

    cwmp_request_handler reboot_handler;
    cwmp_request_handler factory_reset_handler;
    cwmp_request_handler schedule_inform_handler;
    /* Handlers scheduled by requests, run once when the session closes. */
    std::vector<std::pair<cwmp_request_handler, void *>> scheduled;

    std::string manufacturer, oui, product_class, serial_number;

    uint32_t pending_response_type;
    void *pending_response;
    uint32_t pending_request_type;
    void *pending_request;
    int last_http_status;
    bool answer_timed_out; /* the last read failed on a connection the ACS kept silent */
    std::string failure;   /* why the last exchange failed: the ACS host and the cause */

    std::deque<CwmpQueuedRequest> request_queue;
    FILE *notification_file;

    int use_basic_auth;
    std::string acs_user, acs_password; /* clear text, never logged */
    http_da_info *digest_state;
    /* What the last answer's headers said (recorded by the transport's header hook). */
    int challenge; /* WWW-Authenticate scheme: 0 none, 1 Basic, 2 Digest, 3 other */
    std::string location;
    bool has_location;
    int (*chain_parsehdr)(struct soap *s, const char *key, const char *val);

    uint32_t pending_events;
    std::deque<CwmpMultiEvent> pending_multi_events;
    std::deque<std::string> pending_parameters;

    PatternNode *pattern_root;
    DataModel *data_model;
    std::vector<CwmpSessionHandler> before_session_handlers, after_session_handlers;
    pthread_mutex_t session_lock; /* recursive */

    /* Connection-request receiver settings. The credentials are replaced whole under
     * connreq_mutex (cwmp_connreq_credentials): handler threads check against a snapshot. */
    std::string connreq_address;
    int connreq_port;
    std::mutex connreq_mutex;
    std::shared_ptr<const ConnreqCredentials> connreq_credentials;

    /* STUN and the NAT keep-alive (stun_thread.cpp); addresses and ports in host order. */
    std::string stun_server;
    int stun_port;
    int stun_max_kap, stun_min_kap, stun_interval;
    int stun_particular_fd, stun_test_fd; /* -1 while closed */
    uint32_t stun_mapped_addr, stun_server_addr;
    uint16_t stun_mapped_port, stun_server_port;
    pthread_t stun_thread;
    bool stun_running;
    volatile int stun_stop;

    char acs_url[CWMP_URL_MAX];
    char parameter_key_path[256];
    char interface[256];
    struct soap *soap;      /* the connection; its arena holds the temporaries of one message */
    struct soap *msg_arena; /* the last message received, until the next one replaces it */
    char reboot_command_key[33];
};

/* Context */
CwmpContext *cwmp_context_new(const char *iface);
void cwmp_free(CwmpContext *ctx);
void cwmp_set_device_id(CwmpContext *ctx, const char *manufacturer, const char *oui, const char *product_class,
                        const char *serial);
/* -1 (logged) when the URL is longer than the context can hold. */
int cwmp_set_acs_url(CwmpContext *ctx, const char *url);
/* The URL as a log line may show it: without the user information (user:password@). */
std::string cwmp_url_for_log(const char *url);
void cwmp_set_auth(CwmpContext *ctx, const char *user, const char *password);
int cwmp_set_parameter_key_path(CwmpContext *ctx, const char *path);
void cwmp_set_data_model(CwmpContext *ctx, DataModel *dm);
void cwmp_add_before_session_handler(CwmpContext *ctx, void (*fn)(CwmpContext *, void *), void *user);
void cwmp_add_after_session_handler(CwmpContext *ctx, void (*fn)(CwmpContext *, void *), void *user);
/* MSG_REBOOT or MSG_FACTORY_RESET; -1 with "No handler slot for type %d" for others. */
int cwmp_set_handler(CwmpContext *ctx, uint32_t type, cwmp_request_handler fn);
void cwmp_set_connection_request(CwmpContext *ctx, const char *address, int port, const char *user,
                                 const char *password);
/* The credentials in force now, never null; they stay as they are while the caller holds them. */
std::shared_ptr<const ConnreqCredentials> cwmp_connreq_credentials(CwmpContext *ctx);
/* STUN settings: the server name; a port outside 1..65534 leaves the previous one; a minimum
 * above the maximum is logged and the two swapped. */
void cwmp_set_stun_server(CwmpContext *ctx, const char *name);
void cwmp_set_stun_port(CwmpContext *ctx, int port);
void cwmp_set_stun_keepalive(CwmpContext *ctx, int maximum, int minimum);
/* Initialises TLS once and gives the engine a verifying client context (default trust store,
 * which honours SSL_CERT_FILE). 0 or -1. */
int cwmp_tls_prepare(CwmpContext *ctx);

/* Session: the caller holds the session lock. 0 for a completed session, the last error after
 * ten failed openings, -1 when the restart flag is set. */
int cwmp_run_session(CwmpContext *ctx);
/* Retry window (process-wide) for tests. */
void cwmp_retry_window(int *min, int *max);

/* Temporaries: live until the current message exchange ends (the next cwmp_send has sent and
 * received); the received message itself lives until the next one arrives. */
void *cwmp_temp_alloc(CwmpContext *ctx, size_t size);
char *cwmp_temp_strdup(CwmpContext *ctx, const char *text);
void cwmp_temp_free_all(CwmpContext *ctx);

/* Events, Inform parameters, request queue, session lock (events.cpp). The caller holds the
 * session lock for every change of pending data. */
int cwmp_add_event(CwmpContext *ctx, int code, const char *command_key);
int cwmp_clear_events(CwmpContext *ctx, uint32_t set);
/* Clears from the pending set and list (start-up: the events it added itself). */
void cwmp_clear_pending_events(CwmpContext *ctx, uint32_t set);
int cwmp_add_inform_parameter(CwmpContext *ctx, const char *path);
int cwmp_queue_request(CwmpContext *ctx, uint32_t type, void *body);
int cwmp_pop_request(CwmpContext *ctx, uint32_t *type, void **body);
int cwmp_has_requests(CwmpContext *ctx);
void cwmp_clear_requests(CwmpContext *ctx);
int cwmp_session_lock(CwmpContext *ctx);
int cwmp_session_trylock(CwmpContext *ctx);
int cwmp_session_unlock(CwmpContext *ctx);
int cwmp_value_changed(CwmpContext *ctx, const char *path);
/* Value changes raised while the configuration mutex is held are recorded here and their
 * session runs from cwmp_run_deferred once the mutex is released. */
void cwmp_defer_sessions(int on);
void cwmp_run_deferred(CwmpContext *ctx);
/* Forgets a deferred session: for changes raised before the first session, which carries them. */
void cwmp_drop_deferred(void);
const char *cwmp_event_name(int code);

/* Faults and the method table (cwmp_methods.cpp). */
int cwmp_set_fault(CwmpContext *ctx, int code, const char *string, int default_type);
int cwmp_fault_pending(CwmpContext *ctx);
int cwmp_send_fault(CwmpContext *ctx);
int cwmp_handle_request(CwmpContext *ctx, uint32_t type, void *body);
int cwmp_handle_response(CwmpContext *ctx, uint32_t type);
const char *cwmp_method_name(uint32_t type);

/* Refresh hooks around a GetParameterValues request (set by the data model at start-up). */
extern void (*cwmp_before_get_values)(CwmpContext *ctx);
extern void (*cwmp_after_get_values)(CwmpContext *ctx);
/* The same around the values of an Inform, which must read the status a GetParameterValues
 * of the same names would. */
extern void (*cwmp_before_inform_values)(CwmpContext *ctx);
extern void (*cwmp_after_inform_values)(CwmpContext *ctx);

/* Sending and receiving (cwmp_transport.cpp). as_request: 1 request, 0 response. */
int cwmp_send(CwmpContext *ctx, uint32_t type, int as_request, void *body);

#endif
