/* STUN messages, the server name and the keep-alive bisection (see stun.h). */
#include "stun/stun.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "client/trace.h"

namespace {

// Builds and parses STUN messages, remembers which transaction ids were sent, resolves the server
// name and halves the keep-alive interval. The enum holds the attribute types the builder writes
// and the parser recognises. Byte helpers convert between network order in the buffer and host
// order in the structures, so callers never swap bytes themselves. A caller makes an id, records
// it, builds a request with it, and checks the id of a parsed answer against the recorded ones,
// since the parser itself does not compare ids.
enum {
    ATTR_MAPPED_ADDRESS = 0x0001,
    ATTR_RESPONSE_ADDRESS = 0x0002,
    ATTR_CHANGE_REQUEST = 0x0003,
    ATTR_SOURCE_ADDRESS = 0x0004,
    ATTR_CHANGED_ADDRESS = 0x0005,
    ATTR_USERNAME = 0x0006,
    ATTR_PASSWORD = 0x0007,
    ATTR_MESSAGE_INTEGRITY = 0x0008,
    ATTR_ERROR_CODE = 0x0009,
    ATTR_UNKNOWN_ATTRIBUTES = 0x000a,
    ATTR_REFLECTED_FROM = 0x000b,
    ATTR_XOR_MAPPED_ADDRESS_5389 = 0x0020, /* the code later servers use for it */
    ATTR_XOR_ONLY = 0x0021,
    ATTR_XOR_MAPPED_ADDRESS = 0x8020,
    ATTR_SERVER_NAME = 0x8022,
    ATTR_SECONDARY_ADDRESS = 0x8050
};

uint16_t get16(const uint8_t *p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

// The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
// signed int.
uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void put32(uint8_t *p, uint32_t v)
{
    put16(p, (uint16_t)(v >> 16));
    put16(p + 2, (uint16_t)v);
}

// Reads an address value of exactly 8 bytes: one unused, the family, two for the port and four for
// the IPv4 address. out is written only on success.
bool parse_address(const uint8_t *v, uint16_t len, StunAddress *out)
{
    if (len != 8) {
        INFO("hdrLen wrong for Address\n");
        return false;
    }
    if (v[1] != 1) {
        if (v[1] == 2)
            INFO("ipv6 not supported\n");
        else
            INFO("bad address family: %d\n", v[1]);
        return false;
    }
    out->port = get16(v + 2);
    out->addr = get32(v + 4);
    return true;
}

}  // namespace

void stun_new_id(uint8_t id[16], uint8_t test)
{
    if (RAND_bytes(id, 16) != 1)
        ERROR("No random transaction id\n");
    // Set after the random fill, which would overwrite it, so 15 bytes remain random. A server
    // echoes the id, so the first byte of an answer tells which test it belongs to.
    id[0] = test;
}

void StunSentIds::add(const uint8_t id[16])
{
    // Keeps the 64 newest ids. The oldest is dropped first, so a very late answer to it no longer
    // counts.
    if (ids.size() >= 64)
        ids.erase(ids.begin());
    ids.emplace_back(id, id + 16);
}

bool StunSentIds::contains(const uint8_t id[16]) const
{
    for (const auto &i : ids)
        if (!memcmp(i.data(), id, 16))
            return true;
    return false;
}

size_t stun_build_request(uint8_t *buf, size_t cap, const uint8_t id[16], int change, const StunAddress *response)
{
    // The header takes 20 bytes, CHANGE-REQUEST 8 and RESPONSE-ADDRESS 12, so a request with both
    // has 40 bytes and carries 20 in its length field. A change of 0 still writes the attribute,
    // with no flag set.
    size_t len = 20 + (change >= 0 ? 8 : 0) + (response ? 12 : 0);
    if (cap < len)
        return 0;
    put16(buf, STUN_BINDING_REQUEST);
    put16(buf + 2, (uint16_t)(len - 20));
    memcpy(buf + 4, id, 16);
    uint8_t *p = buf + 20;
    if (response) {
        put16(p, ATTR_RESPONSE_ADDRESS);
        put16(p + 2, 8);
        p[4] = 0;
        p[5] = 1;
        put16(p + 6, response->port);
        put32(p + 8, response->addr);
        p += 12;
    }
    if (change >= 0) {
        put16(p, ATTR_CHANGE_REQUEST);
        put16(p + 2, 4);
        put32(p + 4, (uint32_t)change);
    }
    return len;
}

bool stun_parse(const uint8_t *buf, size_t len, StunMessage *out)
{
    // out is cleared first and filled as parsing goes on, so after false it may hold part of a
    // message and must not be used.
    memset(out, 0, sizeof *out);
    if (len >= STUN_MAX_MESSAGE) {
        INFO("Received a message that was too large\n");
        return false;
    }
    // Must come before the header is read and before len - 20 is computed, which would wrap around
    // for a shorter message.
    if (len < 20) {
        INFO("Bad message\n");
        return false;
    }
    out->type = get16(buf);
    uint16_t body = get16(buf + 2);
    memcpy(out->id, buf + 4, 16);
    if (body != len - 20) {
        INFO("Message header length doesn't match message size: %d - %d\n", (int)body, (int)(len - 20));
        return false;
    }
    size_t at = 20;
    while (at + 4 <= len) {
        uint16_t type = get16(buf + at), alen = get16(buf + at + 2);
        const uint8_t *v = buf + at + 4;
        // Checked before the value is touched, so the cases below can read alen bytes from v.
        if (at + 4 + alen > len) {
            INFO("claims attribute is larger than size of message (attribute type = %d)\n", (int)type);
            return false;
        }
        // These addresses are checked for form and then dropped. Only MAPPED-ADDRESS and
        // CHANGED-ADDRESS reach the caller.
        StunAddress ignored;
        switch (type) {
        case ATTR_MAPPED_ADDRESS:
            if (!parse_address(v, alen, &out->mapped)) {
                INFO("problem parsing MappedAddress\n");
                return false;
            }
            out->has_mapped = true;
            break;
        case ATTR_CHANGED_ADDRESS:
            if (!parse_address(v, alen, &out->changed)) {
                INFO("problem parsing ChangedAddress\n");
                return false;
            }
            out->has_changed = true;
            break;
        case ATTR_RESPONSE_ADDRESS:
        case ATTR_SOURCE_ADDRESS:
        case ATTR_REFLECTED_FROM:
        case ATTR_XOR_MAPPED_ADDRESS:
        case ATTR_XOR_MAPPED_ADDRESS_5389:
        case ATTR_SECONDARY_ADDRESS:
            if (!parse_address(v, alen, &ignored)) {
                INFO("problem parsing address attribute %d\n", (int)type);
                return false;
            }
            break;
        case ATTR_CHANGE_REQUEST:
        case ATTR_USERNAME:
        case ATTR_PASSWORD:
        case ATTR_MESSAGE_INTEGRITY:
        case ATTR_ERROR_CODE:
        case ATTR_UNKNOWN_ATTRIBUTES:
        case ATTR_XOR_ONLY:
        case ATTR_SERVER_NAME:
            DEBUG("STUN attribute %d of %d bytes\n", (int)type, (int)alen);
            break;
        default:
            // Types from 0x8000 up are optional in STUN and are skipped when unknown; an unknown
            // type below that makes the whole message fail.
            if (type < 0x8000) {
                INFO("Unknown attribute: %d\n", (int)type);
                return false;
            }
        }
        at += 4 + alen;
    }
    // One to three bytes left over cannot form an attribute header, so they make the message
    // malformed.
    return at == len;
}

bool stunParseServerName(const char *name, int default_port, StunAddress *out)
{
    if (!name || !*name || strlen(name) > 511)
        return false;
    std::string host = name;
    int port = default_port;
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        std::string p = host.substr(colon + 1);
        host.resize(colon);
        // Five digits at most keep atoi within range. "host:" and "host:abc" both keep the default
        // port, while "host:80" is taken and then refused by the range check.
        if (!p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos)
            port = atoi(p.c_str());
    }
    // The range applies to default_port too, so an unsuitable default fails when the name gives no
    // port.
    if (port < 1024 || port > 65534 || host.empty())
        return false;
    struct addrinfo hints = {}, *res = nullptr;
    // Limiting the lookup to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out->addr = ntohl(((struct sockaddr_in *)res->ai_addr)->sin_addr.s_addr);
    out->port = (uint16_t)port;
    freeaddrinfo(res);
    return true;
}

int change_stun_interval(int minimum, int maximum, int left, int right, int interval)
{
    // Equal limits mean a fixed interval, and left >= right leaves nothing to search, so the
    // current interval stays. The limits do not clamp the result; the caller keeps left and right
    // within them.
    if (minimum == maximum || left >= right)
        return interval;
    // Rounds down: 30 and 61 give 45. With neighbours such as 45 and 46 the result is left itself,
    // the value known to be alive.
    int next = left + (right - left) / 2;
    INFO("%s: left = %d right = %d new_interval = %d\n", "change_stun_interval", left, right, next);
    return next;
}
