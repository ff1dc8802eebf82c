/* The function keys beside the display as the phone shows them: each key's function from the
 * configuration tree and its LED from what the UI program last wrote to the LED driver. */
#ifndef PHONE_LEDS_H
#define PHONE_LEDS_H

#include <string>

/* One line per key F5-F14 that has a function or a lit LED ("  key F7 BLF Account=1,Number=
 * 1002: LED red, slow blink"), or "  no function key". Returns 0, or -1 with a line for the
 * user in *why. */
int phone_leds_lines(const std::string &root, std::string *lines, std::string *why);

#endif
