// Packet loss concealment.
#include "plc.h"

#include <cstring>


namespace mediakit {

Plc::Plc() : m_state(plc_init(nullptr)) {}

Plc::~Plc()
{
    if (m_state)
        plc_free(m_state);
}

void Plc::received(int16_t *pcm, int samples)
{
    if (m_state)
        plc_rx(m_state, pcm, samples);
}

void Plc::conceal(int16_t *pcm, int samples)
{
    if (m_state)
        plc_fillin(m_state, pcm, samples);
    else
        std::memset(pcm, 0, sizeof(int16_t) * samples);
}

}  // namespace mediakit
