// The soft-key buttons' dump and the keyboard-layout lists.
#include "menumanager/menuconfig/ButtonConfig.h"

#include <strings.h>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/menuconfig/ButtonConfig";

bool startsWithNoCase(const std::string &text, const char *prefix, size_t length)
{
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}
}  // namespace

namespace MenuConfig {

void ButtonConfig::dump() const
{
    ULOG_DEBUG("Button type: %s", typeName().c_str());
}

// Ids keep the order of the text, repeats included: "ru,EN,123" stores 0, 2, 1. Pieces that match
// nothing are dropped, so an empty text stores an empty list.
void KeyBoardLayoutBtnCfg::addLayouts(int list, const std::string &text)
{
    std::vector<int> ids;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the start of a piece counts, so "russian" also selects Cyrillic. A piece shorter
        // than its prefix simply doesn't match.
        if (startsWithNoCase(piece, "ru", 2))
            ids.push_back(kLayoutCyrillic);
        else if (startsWithNoCase(piece, "en", 2))
            ids.push_back(kLayoutLatin);
        else if (piece.compare(0, 3, "123") == 0)
            ids.push_back(kLayoutDigits);
        // Tested after the piece is handled, so the text behind the last comma is included.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    m_layouts[list] = ids;
}

}  // namespace MenuConfig
