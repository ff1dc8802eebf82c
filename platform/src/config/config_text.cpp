// Text form of configuration items: the tree file's lines and their escapes.
#include "phone/config_text.h"

#include <stdio.h>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes an unsigned char so that bytes from 0x80 up, as in UTF-8 names, compare above 0x20 and
// pass. Backslash is barred because names are written without escapes.
bool plain_name_char(unsigned char c)
{
    return c > 0x20 && c != 0x7f && c != '\\';
}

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

// Next blank-separated word of line from *pos; empty at the end.
std::string next_word(const std::string &line, size_t *pos)
{
    while (*pos < line.size() && is_blank(line[*pos]))
        ++*pos;
    size_t start = *pos;
    while (*pos < line.size() && !is_blank(line[*pos]))
        ++*pos;
    return line.substr(start, *pos - start);
}

}  // namespace

int config_text_valid_param(const std::string &text)
{
    // A leading '#' would make a line starting with this name a comment; further in, as in "a#b",
    // it is allowed.
    if (text.empty() || text[0] == '#')
        return 0;
    for (unsigned char c : text)
        if (!plain_name_char(c))
            return 0;
    return 1;
}

int config_text_valid_node(const std::string &text)
{
    // The parameter check comes first because it rules out an empty string, on which front() and
    // back() are undefined. The dot rules refuse empty path segments such as "a..b".
    if (!config_text_valid_param(text) || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string::npos)
        return 0;
    return 1;
}

// Produces text that fits on one line and survives the trimming in config_text_parse_line;
// config_text_unescape reverses it.
std::string config_text_escape(const std::string &value)
{
    std::string out;
    out.reserve(value.size());
    size_t first = value.find_first_not_of(' ');
    size_t last = value.find_last_not_of(' ');
    for (size_t i = 0; i < value.size(); i++) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Spaces at either end would be trimmed on reading, so they become hex escapes while inner
        // ones stay: " a b " is written as \x20a b\x20. A value of spaces alone has first at npos
        // and is escaped throughout.
        bool edge_blank = c == ' ' && (first == std::string::npos || i < first || i > last);
        // Backslash, x, two digits and the terminator.
        char hex[5];
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c == 0x7f || edge_blank) {
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Returns -1 for an unknown or incomplete escape, and then *value is unchanged, since the result
// is moved in only at the end.
int config_text_unescape(const std::string &text, std::string *value)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return -1;
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            // Exactly two digits are required, and a missing one counts as invalid: \x41 gives 4
            // << 4 | 1 = 65, the letter A.
            int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return -1;
            out += static_cast<char>(hi << 4 | lo);
            // Leaves i on the second digit; the loop's own increment steps past it.
            i += 2;
            break;
        }
        default:
            return -1;
        }
    }
    *value = std::move(out);
    return 0;
}

// Returns 1 with *item filled, 0 for a blank or comment line, and -1 for a malformed one; *item
// changes only on 1.
int config_text_parse_line(const std::string &line_in, config_item *item)
{
    std::string line = line_in;
    // Accepts files with CRLF line ends. A carriage return belonging to a value is written as an
    // escape, so it isn't lost here.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t pos = 0;
    std::string node = next_word(line, &pos);
    if (node.empty() || node[0] == '#')
        return 0;
    if (!config_text_valid_node(node))
        return -1;
    std::string param = next_word(line, &pos);
    config_item it;
    it.node = node;
    if (!param.empty()) {
        if (!config_text_valid_param(param))
            return -1;
        it.param = param;
        // The value is the rest of the line with its outer blanks trimmed: "a.b name  John Doe "
        // gives "John Doe". Trimming comes before unescaping, which lets escaped edge spaces
        // survive.
        size_t start = line.find_first_not_of(" \t", pos);
        size_t end = line.find_last_not_of(" \t");
        std::string raw = start == std::string::npos ? "" : line.substr(start, end + 1 - start);
        std::string value;
        if (config_text_unescape(raw, &value) != 0)
            return -1;
        // A parameter with nothing after it gets an empty value, not an absent one.
        it.value = std::move(value);
    }
    *item = std::move(it);
    return 1;
}

// Names are written as they stand, so they must already satisfy the validity checks for the line
// to parse back. An absent value and an empty one look the same and are both read back as empty.
std::string config_text_format_line(const config_item &item)
{
    std::string line = item.node ? *item.node : std::string();
    if (item.param) {
        line += ' ';
        line += *item.param;
        if (item.value && !item.value->empty()) {
            line += ' ';
            line += config_text_escape(*item.value);
        }
    }
    return line;
}

// All or nothing: one bad line empties items. The reported number starts at 1 and counts blank and
// comment lines too.
int config_text_parse(const std::string &text, std::vector<config_item> *items, int *bad_line)
{
    items->clear();
    size_t start = 0;
    int line_no = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line_no++;
        config_item it;
        int rc = config_text_parse_line(text.substr(start, end - start), &it);
        if (rc < 0) {
            if (bad_line)
                *bad_line = line_no;
            items->clear();
            return -1;
        }
        if (rc > 0)
            items->push_back(std::move(it));
        // After a last line without a newline this passes the end and stops the loop; a final
        // newline adds no extra line.
        start = end + 1;
    }
    return 0;
}

// An empty vector means the text did not parse. Valid text without items still yields the command
// and a zero count, 5 bytes.
std::vector<uint8_t> config_text_to_payload(uint8_t cmd, const std::string &text)
{
    std::vector<config_item> items;
    if (config_text_parse(text, &items, nullptr) != 0)
        return {};
    return config_codec_encode(cmd, items);
}
