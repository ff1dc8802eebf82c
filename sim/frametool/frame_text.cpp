// Frame tool texts: argument parsing, frame lines and the configuration item codec.
#include "frame_text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "phone/config_text.h"
#include "phone/parley.h"

namespace {

// Converts between text and message frames: numbers, module names and hex digits are parsed into
// fields and bytes, and frames and configuration items are printed as single lines. One table
// serves both the target parser and the socket lookup, so its order must match the module ids. The
// parsers return 0 or -1 and store a number, id or bytes only on success.
struct module_row {
    const char *name;
    const char *socket;
};

// Index = module id; names follow the socket file names.
const module_row kModules[MODULE_COUNT] = {
    {"broker", ""},
    {"config", "/var/run/config.sock"},
    {"brimble", "/var/run/brimble.sock"},
    {"ostler", "/var/run/ostler.sock"},
    {"network", "/var/run/network.sock"},
    {"voip", "/var/run/voip.sock"},
    {"phone", "/var/run/phone.sock"},
    {"media", "/var/run/media.sock"},
    {"calder", "/var/run/calder.sock"},
    {"cli", "/var/run/cli.sock"},
    {"tolliver", "/var/run/tolliver.sock"},
    {"tr069", "/var/run/tr069.sock"},
    {"ferrow", "/var/run/ferrow.sock"},
    {"pellam", "/var/run/pellam.sock"},
    {"control", "/var/run/control.sock"},
    {"verano", "/var/run/verano.sock"},
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int frame_parse_number(const char *text, long long lo, long long hi, long long *out)
{
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8.
    long long v = strtoll(text, &end, 0);
    if (errno || *end || v < lo || v > hi)
        return -1;
    *out = v;
    return 0;
}

int frame_parse_target(const char *text, uint8_t *id)
{
    if (!text)
        return -1;
    for (int i = 0; i < MODULE_COUNT; i++) {
        if (strcasecmp(text, kModules[i].name) == 0) {
            *id = static_cast<uint8_t>(i);
            return 0;
        }
    }
    long long v;
    // Ids from MODULE_COUNT up to 0x7f are refused, while 0x80 to 0xff pass without a table row.
    if (frame_parse_number(text, 0, 255, &v) != 0 || (v >= MODULE_COUNT && v < 0x80))
        return -1;
    *id = static_cast<uint8_t>(v);
    return 0;
}

std::string frame_socket_path(uint8_t module_id)
{
    // Empty for the broker and for ids beyond the table.
    return module_id < MODULE_COUNT ? kModules[module_id].socket : "";
}

int frame_append_hex(std::vector<uint8_t> &out, const char *hex)
{
    // Collected aside so that a bad digit late in the text leaves out unchanged.
    std::vector<uint8_t> bytes;
    for (const char *p = hex; *p;) {
        if (*p == ' ' || *p == ':' || *p == '-' || *p == '\t') {
            p++;
            continue;
        }
        // Separators may stand between pairs but not inside one: "0a:1b" gives two bytes, "0 a" is
        // refused, and so is a single digit at the end.
        int hi = hex_digit(p[0]), lo = p[1] ? hex_digit(p[1]) : -1;
        if (hi < 0 || lo < 0)
            return -1;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        p += 2;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return 0;
}

void frame_append_le(std::vector<uint8_t> &out, unsigned long long v, int n)
{
    // Low byte first: 0x1234 with n = 2 appends 34 12. n must not exceed 8, the width of v.
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string frame_hex(const uint8_t *bytes, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (size_t i = 0; i < len; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string frame_line(const uint8_t *frame)
{
    // No length is passed, so the caller must supply a full header and m->len payload bytes behind
    // it.
    const broker_msg *m = reinterpret_cast<const broker_msg *>(frame);
    char head[128];
    snprintf(head, sizeof head, "src=%u dst=%u seq=%u len=%u cmd=%u hex=", m->src, m->dst, m->seq, m->len,
             m->len ? m->payload[0] : 0);
    // The hex is added outside the fixed buffer, so a long payload is not cut off.
    std::string line = head + frame_hex(m->payload, m->len);
    line += " # ";
    line += getStringIpcModule(m->src);
    line += " -> ";
    line += getStringIpcModule(m->dst);
    line += ": ";
    line += m->len ? getStringIpcCmd(m->payload[0]) : "(empty)";
    return line;
}

int frame_decode_config_answer(const uint8_t *payload, size_t len, std::vector<config_item> *items)
{
    uint8_t cmd;
    if (len < 5 || config_codec_decode(payload, len, &cmd, items) != 0)
        return -1;
    for (const config_item &it : *items) {
        // A single item without a node rejects the whole answer, and the list is emptied so that
        // no partial result is used.
        if (!it.node) {
            items->clear();
            return -1;
        }
    }
    return 0;
}

std::string config_item_line(const config_item &item)
{
    std::string line = config_text_escape(item.node.value_or(""));
    // A node alone stays a single column. Otherwise there are three, with "(none)" holding the
    // place of the absent one, so a value without a param still lands in the third.
    if (!item.param && !item.value)
        return line;
    line += '\t';
    line += item.param ? config_text_escape(*item.param) : "(none)";
    line += '\t';
    line += item.value ? config_text_escape(*item.value) : "(none)";
    return line;
}
