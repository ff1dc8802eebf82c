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

#endif
