// The layouts of the frames that other programs send to the UI, as far as the UI reads
// them: a frame shorter than its layout is dropped before any event is made of it (the
// package holds only the bytes that came, so a short frame would be read past its end).
#pragma once

#include <cstdint>

// The bytes (command byte included) that payload must hold for the frame of command from
// source (an MQModule); 1 for a command whose fields nobody reads. For frames of variable
// size (120: entries, 136: two texts) it is what the frame itself announces.
uint32_t frameLayoutLength(uint8_t source, const uint8_t *payload, uint32_t length);
