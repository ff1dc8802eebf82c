// G.711 A-law and mu-law sample conversion (bit-exact with the ITU reference tables).
#pragma once

#include <cstdint>

namespace mediakit {

uint8_t linearToAlaw(int16_t pcm);
int16_t alawToLinear(uint8_t code);
uint8_t linearToUlaw(int16_t pcm);
int16_t ulawToLinear(uint8_t code);

// The 256 decoded values of each law, indexed by code.
const int16_t *alawTable();
const int16_t *ulawTable();

}  // namespace mediakit
