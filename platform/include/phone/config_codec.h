/* Encoding of configuration requests, answers and notices: the wire format that
 * config_object.h documents, for the client, the daemon and test fixtures. */
#ifndef PHONE_CONFIG_CODEC_H
#define PHONE_CONFIG_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

/* One (node, parameter, value) item; an empty optional is the "none" field. */
struct config_item {
    std::optional<std::string> node;
    std::optional<std::string> param;
    std::optional<std::string> value;
};

/* The payload: the command byte, the item count and the items. */
std::vector<uint8_t> config_codec_encode(uint8_t cmd, const std::vector<config_item> &items);

/* Decodes a payload (from its command byte). A payload of the command byte alone (the
 * answers 10 and 11) has no items. Returns 0, or -1 when the payload is empty, truncated,
 * longer than its items or declares more items than it can hold; nothing is read past len
 * and *items is left empty on failure. */
int config_codec_decode(const uint8_t *payload, size_t len, uint8_t *cmd, std::vector<config_item> *items);

#endif
