// Answers and notices from the configuration daemon: the codec, which must re-encode what it
// decoded to the same bytes, and the client's load, index and look-ups over the result.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "phone/config_codec.h"
#include "phone/config_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> payload(data, data + size);
    uint8_t cmd = 0;
    std::vector<config_item> items;
    if (config_codec_decode(payload.data(), payload.size(), &cmd, &items) == 0) {
        std::vector<uint8_t> again = config_codec_encode(cmd, items);
        // The command byte alone stands for an empty list too.
        bool bare = payload.size() == 1 && items.empty();
        if (!bare && again != payload)
            abort();
    } else if (!items.empty()) {
        abort();
    }

    config_object *obj = create_config_object(0);
    if (!obj)
        return 0;
    // The look-ups take C texts: a node path with a zero byte in it cannot be named, and an
    // empty one names nothing.
    bool plain = true;
    for (const config_item &item : items)
        plain = plain && (!item.node || item.node->find('\0') == std::string::npos);
    if (obj->load(obj, payload.data(), static_cast<uint32_t>(payload.size())) == 0) {
        obj->postLoad(obj);
        for (int i = 0; i < obj->nodeCount(obj); i++) {
            const char *node = obj->nodeAt(obj, i);
            if (!node || (plain && *node && !obj->hasNode(obj, node)))
                abort();
            for (const config_item &item : items) {
                if (item.node && item.param && strcmp(item.node->c_str(), node) == 0)
                    obj->getValue(obj, node, item.param->c_str());
            }
        }
    }
    free_config_object(obj);
    return 0;
}
