/* STUN messages (classic RFC 3489): the fields this client reads and writes, and their wire
 * form. */
#ifndef VOIP_STUN_MESSAGE_H
#define VOIP_STUN_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#define STUN_HEADER_LEN 20

enum stun_msg_type {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111
};

enum stun_attr_type {
    STUN_MAPPED_ADDRESS = 1,
    STUN_RESPONSE_ADDRESS = 2,
    STUN_CHANGE_REQUEST = 3,
    STUN_SOURCE_ADDRESS = 4,
    STUN_CHANGED_ADDRESS = 5,
    STUN_USERNAME = 6,
    STUN_ERROR_CODE = 9,
    STUN_UNKNOWN_ATTRIBUTES = 10,
    STUN_REFLECTED_FROM = 11
};

/* Port and address in host byte order. */
struct stun_address {
    int present;
    uint8_t family;
    uint16_t port;
    uint32_t addr;
};

#define STUN_MAX_UNKNOWN 8

struct stun_message {
    uint16_t type;
    uint16_t length;
    uint8_t tid[16];
    struct stun_address mapped, response, source, changed, reflected;
    int has_change_request, change_ip, change_port;
    int has_username;
    char username[128];
    int has_error, error_code;
    int unknown_count;
    uint16_t unknown[STUN_MAX_UNKNOWN];
};

/* Wire form of msg into buf; returns its length, or -1 when it does not fit. */
int stun_encode(const struct stun_message *msg, uint8_t *buf, size_t size);
/* Reads a datagram; 0, or -1 when it is malformed (size, header length, an attribute that does
 * not fit). */
int stun_parse(const uint8_t *buf, size_t len, struct stun_message *msg);

#endif
