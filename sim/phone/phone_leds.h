/* The board's LEDs as the phone shows them, from what the UI program last wrote to the LED
 * driver: the system LED, the message, headset, mute and handsfree LEDs, and the function keys
 * beside the display with each key's function from the configuration tree. */
#ifndef PHONE_LEDS_H
#define PHONE_LEDS_H

#include <string>

/* One line per LED beside the keys ("  system LED: red, steady"), then one per key F5-F14 that
 * has a function or a lit LED ("  key F7 BLF Account=1,Number=1002: LED red, slow blink"), or
 * "  no function key". Returns 0, or -1 with a line for the user in *why. */
int phone_leds_lines(const std::string &root, std::string *lines, std::string *why);

#endif
