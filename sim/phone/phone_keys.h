/* The phone's keys by name, as the control tool presses them: Qt key codes in control frames
 * to the UI program. */
#ifndef PHONE_KEYS_H
#define PHONE_KEYS_H

#include <stdint.h>

#include <string>
#include <vector>

struct phone_key {
    const char *name;
    int code;   /* Qt key code */
    char text;  /* the key's character ('0'-'9', '*', '#'), 0 for the others */
};

/* The hook switch: pressed while the handset lies on it, released when it is lifted. */
extern const int phone_key_hook_code;

/* The key of a name (case-insensitive), or NULL. */
const phone_key *phone_key_find(const std::string &name);

/* The keys of "NAME+NAME+...", to be held together (a single name is a group of one); "+" joins
 * names, yet "vol+" stays a name. False with the first name not understood in *unknown. */
bool phone_key_chord(const std::string &text, std::vector<const phone_key *> *keys, std::string *unknown);

/* The names, for an error line: "0-9, *, #, ok, ...". */
std::string phone_key_names();

/* Every name by group, a line each, for the usage text. */
std::string phone_key_help();

/* The control payload of a key event: command 122, section 0, Qt event type (6 press,
 * 7 release), key code and text. */
std::vector<uint8_t> phone_key_event(int type, const phone_key &key);

enum { PHONE_KEY_PRESS = 6, PHONE_KEY_RELEASE = 7 };

#endif
