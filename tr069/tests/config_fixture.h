// Configuration objects for unit tests, loaded through the configuration client from items.
#ifndef TR069_TESTS_CONFIG_FIXTURE_H
#define TR069_TESTS_CONFIG_FIXTURE_H

#include <string>
#include <vector>

#include "phone/config_codec.h"
#include "phone/config_object.h"

namespace tr069_test {

struct Item {
    std::string node, param, value;
};

// A loaded object holding the items (as an eResponse would). The caller frees it.
inline config_object *configFixture(const std::vector<Item> &items)
{
    std::vector<config_item> wire;
    for (const Item &i : items)
        wire.push_back({i.node, i.param, i.value});
    std::vector<uint8_t> payload = config_codec_encode(eResponse, wire);
    config_object *obj = create_config_object(0);
    obj->load(obj, payload.data(), (uint32_t)payload.size());
    obj->postLoad(obj);
    return obj;
}

}  // namespace tr069_test

#endif
