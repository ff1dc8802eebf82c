/* The connection-request receiver: HTTP GETs on TCP port 9998 checked with Digest, and TR-111
 * UDP requests handed in by the STUN thread; an accepted request opens a session. */
#ifndef TR069_INCOMING_H
#define TR069_INCOMING_H

#include <stddef.h>

struct CwmpContext;

#define CONNREQ_REALM "Lqfpsjvg.FXTI.VTM"

/* What the parser keeps of one request. */
struct ConnectionRequestMessage {
    enum { OTHER, GET, POST } method;
    char uri[129];
    char username[128], realm[128], nonce[128], qop[16], nc[16], cnonce[128], response[64];
    int fd;
    bool close_on_free; /* not for UDP */
    char buf[512];
    size_t fill, pos;
    bool eof;
};

/* Listener on the context's connection-request address and port: 0; -1 when already listening;
 * -3 on a socket failure. */
int cwmp_start_listener(CwmpContext *ctx);
void cwmp_stop_listener(CwmpContext *ctx);
/* The session action of an accepted request: 0 or the session's result. */
int cwmp_connection_request(CwmpContext *ctx);
/* Handles one datagram waiting on fd (a UDP connection request). */
void cwmp_udp_connection_request(CwmpContext *ctx, int fd);

/* Reads one request from msg->fd (TCP, 10 s per chunk) or from the bytes already in msg->buf
 * (UDP): 0, or -1 for an unreadable one. */
int connreq_parse(ConnectionRequestMessage *msg);
/* The Digest response of RFC 2617 (qop "auth") for a GET of uri, as 32 hex digits. */
void connreq_digest(const char *user, const char *realm, const char *password, const char *nonce, const char *nc,
                    const char *cnonce, const char *qop, const char *uri, char out[33]);
/* Checks a TR-111 request's URI: 1 when ts, id, un, cn and sig hold for user and password and
 * the request is newer than the last accepted one (which it then becomes). */
int connreq_udp_valid(const char *uri, const char *user, const char *password);

#endif
