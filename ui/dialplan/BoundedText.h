// A text with a fixed capacity: the dial-plan parser's fields refuse a character or a whole
// text beyond their limit instead of growing.
#pragma once

#include <cstddef>
#include <string>

class BoundedText {
public:
    explicit BoundedText(size_t limit) : m_limit(limit) {}

    // False when the text already holds limit characters (the limit itself is reachable).
    bool append(char c)
    {
        if (m_text.size() >= m_limit)
            return false;
        m_text.push_back(c);
        return true;
    }
    // False, and the text unchanged, when text is longer than the limit.
    bool assign(const std::string &text)
    {
        if (text.size() > m_limit)
            return false;
        m_text = text;
        return true;
    }
    void clear() { m_text.clear(); }
    const std::string &text() const { return m_text; }
    size_t size() const { return m_text.size(); }
    size_t limit() const { return m_limit; }
    bool empty() const { return m_text.empty(); }

private:
    size_t m_limit;
    std::string m_text;
};
