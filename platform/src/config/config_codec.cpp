// Wire encoding of configuration items: u32 count, then per item three length-prefixed fields.
#include "phone/config_codec.h"

#include <string.h>

namespace {

// Length that marks an absent field. An empty string has length 0, so the two stay distinct on the
// wire.
const uint32_t k_none = 0xFFFFFFFFu;
// Smallest encoded item: three empty fields of a 4-byte length each.
const size_t k_min_item = 12;

// Least significant byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_field(std::vector<uint8_t> &out, const std::optional<std::string> &f)
{
    if (!f) {
        put_u32(out, k_none);
        return;
    }
    put_u32(out, static_cast<uint32_t>(f->size()));
    out.insert(out.end(), f->begin(), f->end());
}

// Cursor over the undecoded bytes. p and left move together, and a failed read may leave them
// partway through an item, so decoding has to stop there.
struct reader {
    const uint8_t *p;
    size_t left;

    bool u32(uint32_t *v)
    {
        if (left < 4)
            return false;
        *v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool field(std::optional<std::string> *f)
    {
        uint32_t n;
        if (!u32(&n))
            return false;
        if (n == k_none) {
            f->reset();
            return true;
        }
        // Compares with what is left instead of computing p + n, which a huge length could push
        // past the buffer.
        if (n > left)
            return false;
        f->emplace(reinterpret_cast<const char *>(p), n);
        p += n;
        left -= n;
        return true;
    }
};

}  // namespace

std::vector<uint8_t> config_codec_encode(uint8_t cmd, const std::vector<config_item> &items)
{
    // One command byte and the 4-byte count. An item with node "a.b", param "x" and no value adds
    // 12 + 3 + 1, 21 bytes in all.
    size_t size = 5;
    for (const config_item &it : items)
        size += k_min_item + (it.node ? it.node->size() : 0) + (it.param ? it.param->size() : 0) +
                (it.value ? it.value->size() : 0);
    std::vector<uint8_t> out;
    out.reserve(size);
    out.push_back(cmd);
    put_u32(out, static_cast<uint32_t>(items.size()));
    for (const config_item &it : items) {
        put_field(out, it.node);
        put_field(out, it.param);
        put_field(out, it.value);
    }
    return out;
}

// Returns 0 or -1, and on -1 after the argument check items is empty. cmd is set from the first
// byte even when the rest turns out malformed.
int config_codec_decode(const uint8_t *payload, size_t len, uint8_t *cmd, std::vector<config_item> *items)
{
    if (!payload || len == 0 || !cmd || !items)
        return -1;
    items->clear();
    *cmd = payload[0];
    // A bare command byte is a valid message without items.
    if (len == 1)
        return 0;
    reader r{payload + 1, len - 1};
    uint32_t count;
    // Checked before reserving, so a forged count cannot make us allocate.
    if (!r.u32(&count) || count > r.left / k_min_item)
        return -1;
    items->reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        config_item it;
        if (!r.field(&it.node) || !r.field(&it.param) || !r.field(&it.value)) {
            items->clear();
            return -1;
        }
        items->push_back(std::move(it));
    }
    // Bytes after the last counted item mean that count and content disagree, so the whole payload
    // is refused.
    if (r.left != 0) {
        items->clear();
        return -1;
    }
    return 0;
}
