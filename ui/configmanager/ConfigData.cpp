// Parsing and writing the cmSet payload.
#include "configmanager/ConfigData.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "log/Log.h"

namespace {

// Converts between the cmSet payload and items of node, parameter and value. The separator
// character is stored at offset 4 and the text starts at offset 5, one item per line. Reading
// splits a line first and unescapes each field afterwards; a writer has to do the reverse,
// escaping fields before joining them, because writePayload copies its text unchanged.
const char kLogSource[] = "configmanager/ConfigData";
const size_t kSeparatorOffset = 4;
const size_t kTextOffset = 5;
// Flag, separator and the second NUL, and the three zero bytes behind them.
const size_t kPayloadExtra = 9;

std::vector<std::string> splitFields(const std::string &line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        // Empty fields are kept, so two adjacent separators yield an empty field between them, and
        // a line without any yields one field.
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::string lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

ConfigData::ConfigData(const uint8_t *payload, size_t length)
{
    if (!payload || length <= kTextOffset)
        return;
    const char separator = static_cast<char>(payload[kSeparatorOffset]);
    const char *start = reinterpret_cast<const char *>(payload + kTextOffset);
    // strnlen stops at the payload's end if there is no NUL.
    std::string text(start, strnlen(start, length - kTextOffset));
    size_t pos = 0;
    // Text after the last newline is not an item and is dropped.
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::vector<std::string> fields = splitFields(text.substr(pos, end - pos), separator);
        // Missing fields become empty and extra ones are cut off.
        fields.resize(3);
        m_items.push_back({unescape(fields[0]), unescape(fields[1]), unescape(fields[2])});
    }
}

void ConfigData::dump() const
{
    for (const ConfigItem &item : m_items)
        ULOG_DEBUG("node: %s, param: %s, value: %s", item.node.c_str(), item.param.c_str(),
                   isSecret(item.param) ? "******" : item.value.c_str());
}

std::vector<uint8_t> ConfigData::writePayload(char separator, const std::string &text)
{
    // Ten bytes of text give 19: five in front and four zeros behind.
    std::vector<uint8_t> payload(text.size() + kPayloadExtra, 0);
    payload[kSeparatorOffset] = static_cast<uint8_t>(separator);
    memcpy(payload.data() + kTextOffset, text.data(), text.size());
    return payload;
}

std::string ConfigData::escape(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        // Backslashes are doubled so that unescape can tell a literal backslash followed by t from
        // an escaped tab.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string ConfigData::unescape(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); i++) {
        // A lone backslash at the end is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

bool ConfigData::isSecret(const std::string &param)
{
    const std::string name = lower(param);
    // Matches anywhere in the name, so "UserPassword" is masked in dump.
    for (const char *word : {"password", "pin", "key", "secret"})
        if (name.find(word) != std::string::npos)
            return true;
    return false;
}
