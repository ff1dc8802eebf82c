// Writing and reading the observer-keys payload.
#include "ipcmessagequeue/ObserverKeys.h"

#include <cstring>

// Packs observer keys into a flat payload and unpacks them again. The token fills bytes 0-7 in
// host byte order, the separator is byte 8 and the key text starts at byte 9. The text "a,b;"
// gives 4 + 18 = 22 bytes, whose last 9 stay zero and so end the text for the parser.
std::vector<uint8_t> writeObserverKeys(uint64_t token, char separator, const std::string &keyText)
{
    std::vector<uint8_t> payload(keyText.size() + 1 + kObserverKeysFixed, 0);
    memcpy(payload.data(), &token, sizeof(token));
    payload[8] = static_cast<uint8_t>(separator);
    memcpy(payload.data() + 9, keyText.data(), keyText.size());
    return payload;
}

uint64_t readObserverToken(const uint8_t *payload, size_t length)
{
    uint64_t token = 0;
    if (payload && length >= sizeof(token))
        memcpy(&token, payload, sizeof(token));
    return token;
}

ObserverKeyList parseObserverKeys(const uint8_t *payload, size_t length)
{
    ObserverKeyList keys;
    if (!payload || length <= 9)
        return keys;
    const char separator = static_cast<char>(payload[8]);
    const char *text = reinterpret_cast<const char *>(payload + 9);
    // strnlen keeps the scan inside the payload when no NUL ends the text.
    std::string all(text, strnlen(text, length - 9));
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(separator, start);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(start, end - start);
        size_t comma = item.find(',');
        if (comma == std::string::npos) {
            keys.emplace_back(item, std::string());
        } else {
            // A second comma ends the param: "n,p,x" gives (n, p).
            size_t next = item.find(',', comma + 1);
            keys.emplace_back(item.substr(0, comma), item.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
        }
        // After a closing separator start equals the text's size, so no empty key is added.
        start = end + 1;
    }
    return keys;
}
