/* Request parameters: servers of a profile, From, To, request URI and route of the requests
 * the engine originates. All under sip_mutex. */
#ifndef VOIP_PBX_SIP_PARAMS_H
#define VOIP_PBX_SIP_PARAMS_H

#include <stddef.h>

#include "sip/pbx_sip.h"

enum server_type { SERVER_REGISTRAR = 0, SERVER_PROXY = 1, SERVER_OUTBOUND = 2 };

/* Outputs of sip_params_create that a caller asks for. */
enum sip_params_want {
    WANT_TO = 0x1,
    WANT_FROM = 0x2,
    WANT_ROUTE = 0x4,
    WANT_REQUEST_URI = 0x8,
    WANT_ISUP = 0x10,
    WANT_REFERRED_BY = 0x20,
};

struct sip_params {
    /* inputs */
    int proxy_on;            /* the profile's proxy mode in force is not 0 */
    int kind;                /* 1: a call that carries a caller prefix and may carry SIP-T bodies */
    int account;             /* 0..7; -1 uses profile 0 */
    const char *prefix;      /* caller prefix, or NULL */
    su_home_t *home;         /* receives the headers and texts */
    const char *user;        /* destination user, or NULL */
    const char *host;        /* destination host, or NULL */
    int port;                /* destination port, 0 none */
    int testing;             /* use the main pair's proxy (homing test) */
    int tel_uri, direct_host;
    int feature_kind;        /* 0, 1 or 2 */
    const char *feature_prefix;
    unsigned want;           /* enum sip_params_want */
    /* outputs */
    sip_to_t *to;
    sip_from_t *from;
    char *route;
    char *request_uri;
    sip_payload_t *isup;
    sip_mime_version_t *mime;
    sip_referred_by_t *referred_by;
};

/* Host (and port: "5060" without one) of a server text of entry 0..4; the host buffer when
 * given, else the port buffer; NULL when the profile is out of range or the type unknown. */
char *get_server_host_port(int profile, int type, char *host, char *port, int entry, int *port_given);
void get_cur_registrar_host(int profile, char host[256]);
void get_cur_proxy_host(int profile, char host[256]);
void get_cur_registrar_port(int profile, char port[256], int *port_given);
/* The current pair's server text of a type, or "" when the proxy mode is off. */
const char *get_cur_server(int profile, int type);
/* "sip:" URI of the current (main) registrar into buf; 0, or -1 when there is none. */
int get_cur_registrar(int profile, char *buf, size_t size);
int get_main_registrar(int profile, char *buf, size_t size);
/* Host and port of "user@host:port", "sip:host:port" or "host:port": parts found, 0..2. */
int parse_host_port(const char *text, char host[256], char port[256]);

int sip_params_create(struct sip_params *p);
/* Decides the testing flag (and the proxy-on flag) from the account's endpoint and profile. */
int sip_params_create_maybe_testing(struct sip_params *p, int *proxy_on);
/* To and From of a registration record; 0 on success. */
int self_sip_reg_params_create(struct sip_call *reg);
/* A whole number of low..high; high when no random bytes can be had. */
int random_in_range(int low, int high);

/* Answers a 401/407 for the record's request with the account's credentials, only toward the
 * account's own servers. 1 when an answer went out, else 0. */
int self_authenticate(nua_handle_t *nh, struct sip_endpoint *ep, struct sip_call *call, sip_t const *sip);
/* The same for any request of an account whose next hop is next_hop. */
int sip_answer_challenge(nua_handle_t *nh, int account, const char *next_hop, sip_t const *sip);
/* 1 when host is a server of the profile (any pair, DHCP-supplied ones included). */
int is_configured_server(int profile, const char *host);

#endif
