// The settings that a cmSet package asks the configuration thread to write: the payload
// ({flag (4), separator (1), text}) parsed into items, and the writing of that payload.
// Fields are escaped by ConfigEvent (TAB, line feed and backslash as \t, \n, \\) so that a
// value reaches the daemon byte for byte; parsing restores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ConfigItem {
    std::string node;
    std::string param;
    std::string value;

    bool operator==(const ConfigItem &o) const { return node == o.node && param == o.param && value == o.value; }
};

class ConfigData {
public:
    // Parses a cmSet payload of length bytes: one item per line ended by a line feed; a line
    // without fields gives empty texts, text after the last line feed is no line.
    ConfigData(const uint8_t *payload, size_t length);

    std::vector<ConfigItem> getItems() const { return m_items; }
    // Logs every item at debug level; the value of a secret parameter is masked.
    void dump() const;

    // The cmSet payload for text (its NUL counted in text's size): zero flag, separator, the
    // text, one more NUL and zero filler; text size + 9 bytes in all.
    static std::vector<uint8_t> writePayload(char separator, const std::string &text);

    // One field made safe for a line, and back.
    static std::string escape(const std::string &field);
    static std::string unescape(const std::string &field);
    // A parameter whose value must not be logged ("Password", "PIN", "Key", "Secret" in its
    // name, in any case).
    static bool isSecret(const std::string &param);

private:
    std::vector<ConfigItem> m_items;
};
