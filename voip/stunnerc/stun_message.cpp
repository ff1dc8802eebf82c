/* STUN message encoder and parser. */
#include "stunnerc/stun_message.h"

#include <string.h>

// Writes in network byte order whatever the host's: 0x0102 becomes the bytes 01 02.
static void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static uint16_t get16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

// Appends one address attribute at *off and advances it by 12: 4 bytes of type and length, then 8
// of value. An absent address writes nothing and still counts as success.
static int put_address(uint8_t *buf, size_t size, size_t *off, uint16_t type, const struct stun_address *a)
{
    if (!a->present)
        return 0;
    if (*off + 12 > size)
        return -1;
    uint8_t *p = buf + *off;
    put16(p, type);
    put16(p + 2, 8);
    p[4] = 0;
    p[5] = a->family;
    put16(p + 6, a->port);
    p[8] = (uint8_t)(a->addr >> 24);
    p[9] = (uint8_t)(a->addr >> 16);
    p[10] = (uint8_t)(a->addr >> 8);
    p[11] = (uint8_t)a->addr;
    *off += 12;
    return 0;
}

// Returns the total number of bytes written, or -1 when an argument is unusable or the buffer is
// too small. After a failure buf may already hold some attributes but no header.
int stun_encode(const struct stun_message *msg, uint8_t *buf, size_t size)
{
    if (!msg || !buf || size < STUN_HEADER_LEN)
        return -1;
    size_t off = STUN_HEADER_LEN;
    if (put_address(buf, size, &off, STUN_MAPPED_ADDRESS, &msg->mapped) ||
        put_address(buf, size, &off, STUN_RESPONSE_ADDRESS, &msg->response) ||
        put_address(buf, size, &off, STUN_CHANGED_ADDRESS, &msg->changed) ||
        put_address(buf, size, &off, STUN_SOURCE_ADDRESS, &msg->source) ||
        put_address(buf, size, &off, STUN_REFLECTED_FROM, &msg->reflected))
        return -1;
    if (msg->has_username) {
        // The bounded length keeps the read inside the array even if the name fills it without a
        // terminator.
        size_t n = strnlen(msg->username, sizeof msg->username);
        // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8. The length field carries the
        // padded size, so a reader gets the zero bytes as part of the value.
        size_t padded = (n + 3) & ~(size_t)3;
        if (off + 4 + padded > size)
            return -1;
        put16(buf + off, STUN_USERNAME);
        put16(buf + off + 2, (uint16_t)padded);
        memset(buf + off + 4, 0, padded);
        memcpy(buf + off + 4, msg->username, n);
        off += 4 + padded;
    }
    if (msg->has_change_request) {
        if (off + 8 > size)
            return -1;
        put16(buf + off, STUN_CHANGE_REQUEST);
        put16(buf + off + 2, 4);
        buf[off + 4] = buf[off + 5] = buf[off + 6] = 0;
        // Address and port flags combine: both set gives 0x06.
        buf[off + 7] = (uint8_t)((msg->change_ip ? 0x04 : 0) | (msg->change_port ? 0x02 : 0));
        off += 8;
    }
    if (msg->unknown_count > 0) {
        int n = msg->unknown_count > STUN_MAX_UNKNOWN ? STUN_MAX_UNKNOWN : msg->unknown_count;
        // Each type takes 2 bytes, so an even count keeps the value a multiple of 4. Three types
        // become four entries, an 8-byte value.
        int padded = (n + 1) & ~1; /* an even count: the last type is repeated */
        if (off + 4 + 2 * (size_t)padded > size)
            return -1;
        put16(buf + off, STUN_UNKNOWN_ATTRIBUTES);
        put16(buf + off + 2, (uint16_t)(2 * padded));
        for (int i = 0; i < padded; i++)
            put16(buf + off + 4 + 2 * i, msg->unknown[i < n ? i : n - 1]);
        off += 4 + 2 * (size_t)padded;
    }
    if (msg->has_error) {
        if (off + 8 > size)
            return -1;
        put16(buf + off, STUN_ERROR_CODE);
        put16(buf + off + 2, 4);
        buf[off + 4] = buf[off + 5] = 0;
        // The code is split into hundreds and remainder: 420 is stored as 4 and 20.
        buf[off + 6] = (uint8_t)(msg->error_code / 100);
        buf[off + 7] = (uint8_t)(msg->error_code % 100);
        off += 8;
    }
    // The header comes last because its length field, which excludes the header itself, is known
    // only once the attributes are in place.
    put16(buf, msg->type);
    put16(buf + 2, (uint16_t)(off - STUN_HEADER_LEN));
    memcpy(buf + 4, msg->tid, 16);
    return (int)off;
}

// Needs at least 8 value bytes and ignores extra ones. The family is stored unchecked, and port
// and address end up in host order.
static int read_address(const uint8_t *v, uint16_t len, struct stun_address *a)
{
    if (len < 8)
        return -1;
    a->present = 1;
    a->family = v[1];
    a->port = get16(v + 2);
    a->addr = ((uint32_t)v[4] << 24) | ((uint32_t)v[5] << 16) | ((uint32_t)v[6] << 8) | v[7];
    return 0;
}

int stun_parse(const uint8_t *buf, size_t len, struct stun_message *msg)
{
    if (!buf || !msg || len < STUN_HEADER_LEN)
        return -1;
    // Clearing first leaves attributes that don't occur marked as not present. After a later
    // failure msg can be partly filled, so use it only when 0 is returned.
    memset(msg, 0, sizeof *msg);
    msg->type = get16(buf);
    msg->length = get16(buf + 2);
    memcpy(msg->tid, buf + 4, 16);
    // The stated length must match exactly; both a truncated message and trailing bytes are
    // rejected.
    if ((size_t)msg->length + STUN_HEADER_LEN != len)
        return -1;
    size_t off = STUN_HEADER_LEN;
    while (off < len) {
        if (len - off < 4)
            return -1;
        uint16_t type = get16(buf + off);
        uint16_t alen = get16(buf + off + 2);
        const uint8_t *v = buf + off + 4;
        // The check above guarantees 4 remaining bytes, so this subtraction can't wrap.
        if (alen > len - off - 4)
            return -1;
        struct stun_address *addr = NULL;
        switch (type) {
        case STUN_MAPPED_ADDRESS: addr = &msg->mapped; break;
        case STUN_RESPONSE_ADDRESS: addr = &msg->response; break;
        case STUN_SOURCE_ADDRESS: addr = &msg->source; break;
        case STUN_CHANGED_ADDRESS: addr = &msg->changed; break;
        case STUN_REFLECTED_FROM: addr = &msg->reflected; break;
        default: break;
        }
        if (addr) {
            // A repeated address attribute overwrites the earlier one.
            if (read_address(v, alen, addr) != 0)
                return -1;
        } else if (type < 0x8000 && msg->unknown_count < STUN_MAX_UNKNOWN) {
            // Types from 0x8000 up are optional in STUN and are skipped. Once the array is full,
            // further types are dropped without failing the parse.
            msg->unknown[msg->unknown_count++] = type;
        }
        // Moves by the exact length, with no rounding to 4. Even an empty attribute advances 4
        // bytes, so the loop ends.
        off += 4 + alen;
    }
    return 0;
}
