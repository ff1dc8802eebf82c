// Packet loss concealment by pitch repetition with fade-out (spandsp's concealer).
#pragma once

#include <cstdint>

#include <spandsp/telephony.h>
#include <spandsp/plc.h>

namespace mediakit {

class Plc {
public:
    Plc();
    ~Plc();
    Plc(const Plc &) = delete;
    Plc &operator=(const Plc &) = delete;

    // Records received audio (it may be smoothed in place after a concealed gap).
    void received(int16_t *pcm, int samples);
    // Writes audio standing in for a lost stretch.
    void conceal(int16_t *pcm, int samples);

private:
    plc_state_t *m_state;
};

}  // namespace mediakit
