// Frame tool texts: argument parsing, frame lines and the configuration item codec.
#include "frame_text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "phone/parley.h"

namespace {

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

void put_field(std::vector<uint8_t> &out, bool present, const std::string &text)
{
    if (!present) {
        frame_append_le(out, 0xFFFFFFFFu, 4);
        return;
    }
    frame_append_le(out, text.size(), 4);
    out.insert(out.end(), text.begin(), text.end());
}

int get_field(const uint8_t *p, size_t len, size_t *pos, bool *present, std::string *text)
{
    if (len - *pos < 4)
        return -1;
    uint32_t n;
    memcpy(&n, p + *pos, 4);
    *pos += 4;
    if (n == 0xFFFFFFFFu) {
        *present = false;
        text->clear();
        return 0;
    }
    if (len - *pos < n)
        return -1;
    *present = true;
    text->assign(reinterpret_cast<const char *>(p + *pos), n);
    *pos += n;
    return 0;
}

std::string escaped(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char b[5];
                snprintf(b, sizeof b, "\\x%02X", c);
                out += b;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

}  // namespace

int frame_parse_number(const char *text, long long lo, long long hi, long long *out)
{
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    errno = 0;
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
    if (frame_parse_number(text, 0, 255, &v) != 0 || (v >= MODULE_COUNT && v < 0x80))
        return -1;
    *id = static_cast<uint8_t>(v);
    return 0;
}

std::string frame_socket_path(uint8_t module_id)
{
    return module_id < MODULE_COUNT ? kModules[module_id].socket : "";
}

int frame_append_hex(std::vector<uint8_t> &out, const char *hex)
{
    std::vector<uint8_t> bytes;
    for (const char *p = hex; *p;) {
        if (*p == ' ' || *p == ':' || *p == '-' || *p == '\t') {
            p++;
            continue;
        }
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
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string frame_line(const uint8_t *frame)
{
    const broker_msg *m = reinterpret_cast<const broker_msg *>(frame);
    char head[128];
    snprintf(head, sizeof head, "src=%u dst=%u seq=%u len=%u cmd=%u hex=", m->src, m->dst, m->seq, m->len,
             m->len ? m->payload[0] : 0);
    std::string line = head;
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < m->len; i++) {
        line += digits[m->payload[i] >> 4];
        line += digits[m->payload[i] & 15];
    }
    line += " # ";
    line += getStringIpcModule(m->src);
    line += " -> ";
    line += getStringIpcModule(m->dst);
    line += ": ";
    line += m->len ? getStringIpcCmd(m->payload[0]) : "(empty)";
    return line;
}

void config_encode(std::vector<uint8_t> &out, const std::vector<config_item> &items)
{
    frame_append_le(out, items.size(), 4);
    for (const config_item &it : items) {
        put_field(out, true, it.node);
        put_field(out, it.has_param, it.param);
        put_field(out, it.has_value, it.value);
    }
}

int config_decode(const uint8_t *p, size_t len, std::vector<config_item> &items)
{
    items.clear();
    if (len < 4)
        return -1;
    uint32_t count;
    memcpy(&count, p, 4);
    size_t pos = 4;
    // Each item needs at least 12 bytes: a count beyond that is a lie, not an allocation.
    if (count > (len - pos) / 12)
        return -1;
    for (uint32_t i = 0; i < count; i++) {
        config_item it;
        bool node_present = false;
        if (get_field(p, len, &pos, &node_present, &it.node) != 0 || !node_present ||
            get_field(p, len, &pos, &it.has_param, &it.param) != 0 ||
            get_field(p, len, &pos, &it.has_value, &it.value) != 0) {
            items.clear();
            return -1;
        }
        items.push_back(it);
    }
    return 0;
}

std::string config_item_line(const config_item &item)
{
    std::string line = escaped(item.node);
    if (!item.has_param && !item.has_value)
        return line;
    line += '\t';
    line += item.has_param ? escaped(item.param) : "(none)";
    line += '\t';
    line += item.has_value ? escaped(item.value) : "(none)";
    return line;
}
