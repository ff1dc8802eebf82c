/* Classic STUN (RFC 3489) as the NAT keep-alive needs it: Binding Requests, the parser of their
 * answers, the server name, and the bisection of the keep-alive interval. */
#ifndef TR069_STUN_H
#define TR069_STUN_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* Host byte order. */
struct StunAddress {
    uint16_t port;
    uint32_t addr;
};

struct StunMessage {
    uint16_t type;
    uint8_t id[16];
    bool has_mapped, has_changed;
    StunAddress mapped, changed;
};

#define STUN_BINDING_REQUEST 0x0001
#define STUN_BINDING_RESPONSE 0x0101
#define STUN_CHANGE_IP 0x04
#define STUN_CHANGE_PORT 0x02
#define STUN_MAX_MESSAGE 2048

/* A fresh transaction id from the OpenSSL generator, its first byte the test number. */
void stun_new_id(uint8_t id[16], uint8_t test);

/* The ids of the requests sent in this run: an answer counts only with one of them. */
struct StunSentIds {
    std::vector<std::vector<uint8_t>> ids;
    void add(const uint8_t id[16]);
    bool contains(const uint8_t id[16]) const;
};

/* A Binding Request into buf: its length, or 0 when cap is too small. change: CHANGE-REQUEST
 * flags, or -1 for none; response: RESPONSE-ADDRESS, or null. */
size_t stun_build_request(uint8_t *buf, size_t cap, const uint8_t id[16], int change, const StunAddress *response);

/* Parses a received message: false (logged) for anything malformed. */
bool stun_parse(const uint8_t *buf, size_t len, StunMessage *out);

/* "host[:port]" (at most 511 characters; a port that is not all digits leaves default_port):
 * false unless the port lies in 1024..65534 and the host resolves to an IPv4 address. */
bool stunParseServerName(const char *name, int default_port, StunAddress *out);

/* The next keep-alive interval between left (alive) and right (expired). */
int change_stun_interval(int minimum, int maximum, int left, int right, int interval);

/* A UDP socket on port (0: any), bound to local (0 or 127.0.0.1: the interface's address, else
 * any) and to the interface: the descriptor, or -1 (logged). */
int stun_open_port(int port, uint32_t local, bool verbose, const char *iface);
/* One datagram out: false (logged) when it did not leave whole or fd is closed. */
bool stun_send(int fd, const uint8_t *buf, size_t len, const StunAddress *to);
/* One datagram in without waiting: its length, or -1 (logged unless nothing was there). */
int stun_receive(int fd, uint8_t *buf, size_t cap);
/* The RFC 3489 tests from fd (bound to port) toward server, with a second socket on port + 1:
 * the mapped address (0.0.0.0:0 without an answer to test I), whether the port was kept, the
 * hairpin answer, and whether the mapped address is not this host's. -1 when a socket is missing. */
int stunNatType(const StunAddress *server, bool verbose, bool *preserve_port, bool *hairpin, int fd, int port,
                StunAddress *mapped, bool *is_nat, const char *iface);

struct CwmpContext;
#define STUN_PARTICULAR_PORT 9998
#define STUN_TEST_PORT 9997
/* Opens the particular (9998) or the test (9997) socket of the context: 0 or -1. */
int cwmp_open_stun_port(CwmpContext *ctx, int port);
/* One STUN run on the particular or test socket; a new mapped address is written to the
 * configuration and given to the ManagementServer model. starting: before the first session,
 * which then carries the value changes. 0, or -1 for a server that does not resolve. */
int run_stun(CwmpContext *ctx, int port, bool starting = false);
/* run_stun on the particular socket at start-up, then the keep-alive thread: 0, or -1 when
 * nothing was started (both sockets closed then). */
int cwmp_start_stun(CwmpContext *ctx);
/* Ends the keep-alive thread (bounded wait) and closes the sockets: false when the thread is
 * still inside a session, so the context must outlive this call. */
bool cwmp_stop_stun(CwmpContext *ctx);

#endif
