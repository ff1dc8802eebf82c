// The observer-keys payload of cmAttach, cmDetach and cmNotify: an observer token, a
// separator and the keys "node,param<sep>node,param<sep>...", NUL-terminated twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <tuple>
#include <vector>

// (node, param) pairs; an empty param names the whole node.
using ObserverKeyList = std::list<std::tuple<std::string, std::string>>;

constexpr size_t kObserverKeysFixed = 17;

// The payload for token with the joined key text (items already ended by separator).
// Its length is the text's length plus one NUL plus 17; the tail is zero.
std::vector<uint8_t> writeObserverKeys(uint64_t token, char separator, const std::string &keyText);
// The token at offset 0; 0 when the payload is too short to hold one.
uint64_t readObserverToken(const uint8_t *payload, size_t length);
// The keys of the text from offset 9 up to its NUL (or the payload's end), split at the
// separator of offset 8; an item without ',' has an empty param.
ObserverKeyList parseObserverKeys(const uint8_t *payload, size_t length);
