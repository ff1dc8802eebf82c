// Reads a fuzz input as a few leading choices and then a run of length-prefixed records.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    // One byte, 0 when the input is used up.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next record: a 16-bit big-endian length, then up to that many bytes (fewer at the
    // end of the input). False when nothing is left.
    bool record(const uint8_t **data, size_t *size)
    {
        if (m_size - m_pos < 2)
            return false;
        size_t n = static_cast<size_t>(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;
        if (n > m_size - m_pos)
            n = m_size - m_pos;
        *data = m_data + m_pos;
        *size = n;
        m_pos += n;
        return true;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace fuzz
