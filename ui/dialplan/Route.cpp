// The route record's setters: each refuses a position outside the pattern with a log line.
#include "dialplan/Route.h"

#include "log/Log.h"

#include <cstring>

// Builds up a route's pattern one position at a time in two parallel arrays, key masks and mod
// words. Most setters OR bits in, so one position can gather keys and marks over several calls.
// The slot after the last writable position is never written and stays 0, which marks the
// pattern's end for readers.
static const char *kLogSource = "dialplan/Route";

int Route::keyIndex(char key)
{
    static const char kKeys[] = "0123456789*#";
    // A null key would match the string's terminator and give 12, so it is refused first. '*'
    // gives 10 and '#' gives 11.
    const char *at = key ? std::strchr(kKeys, key) : nullptr;
    return at ? static_cast<int>(at - kKeys) : -1;
}

void Route::setDigit(int position, char key)
{
    int index = keyIndex(key);
    if (!writable(position) || (key != 'X' && key != 'P' && index < 0)) {
        ULOG_ERROR("route: id %d digit %c", m_id, key);
        return;
    }
    if (key == 'X')
        m_masks[position] |= kAnyDigit;
    else if (key == 'P')
        m_masks[position] |= kInsertion;
    else
        m_masks[position] |= static_cast<uint16_t>(1u << index);
}

void Route::setDigitRange(int position, char first, char last)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!writable(position) || !digit(first) || !digit(last)) {
        ULOG_ERROR("route: id %d digitStart %c digitEnd %c", m_id, first, last);
        return;
    }
    // '2' to '5' sets bits 2 to 5, adding 0x3C. A range whose first digit is above its last adds
    // nothing and logs nothing.
    for (char c = first; c <= last; ++c)
        m_masks[position] |= static_cast<uint16_t>(1u << keyIndex(c));
}

void Route::setModDialtone(int position)
{
    if (writable(position))
        m_mods[position] |= kModDialtone;
}

void Route::setModSubEnd(int position)
{
    if (!writable(position)) {
        ULOG_ERROR("route: id %d", m_id);
        return;
    }
    m_mods[position] |= kModSubEnd;
}

void Route::setModSubstitute(int position, int index, int count)
{
    if (!writable(position) || index < 0 || index >= count || index > 0xFF) {
        ULOG_ERROR("setModSubstitute id %d", m_id);
        return;
    }
    // The index byte is cleared before writing, so a later call replaces the index. Index 3 adds
    // 0x01030000, flag included.
    m_mods[position] = (m_mods[position] & ~(0xFFu << 16)) | (static_cast<uint32_t>(index) << 16) | kModSubstitute;
}

void Route::setModRepeat(int position, unsigned minimum, unsigned maximum)
{
    if (!writable(position)) {
        ULOG_ERROR("route: id %d", m_id);
        return;
    }
    // The bounds are ORed in without clearing, so this expects one call per position. Minimum 1
    // and maximum 255 give 0x01FF.
    m_mods[position] |= ((minimum & 0xFF) << 8) | (maximum & 0xFF);
    if (minimum || maximum)
        m_mods[position] |= kModRepeat;
}

const std::string &Route::subValue(size_t index) const
{
    static const std::string kNone;
    return index < m_prefixSubValue.size() ? m_prefixSubValue[index] : kNone;
}
