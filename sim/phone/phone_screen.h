/* The live display as a picture file. */
#ifndef PHONE_SCREEN_H
#define PHONE_SCREEN_H

#include <string>

/* The device path of the display's framebuffer (Xvfb's XWD file under PHONE_UI=xvfb). */
extern const char phone_screen_framebuffer[];

/* Writes the run root's framebuffer to png, turned the right way up: the UI program shows its
 * window turned by 180 degrees for the panel. Returns 0, or -1 with a line for the user in *why. */
int phone_screen_save(const std::string &root, const std::string &png, std::string *why);

#endif
