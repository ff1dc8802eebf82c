/* Key names and the control tool's key events. */
#include "phone_keys.h"

#include <string.h>
#include <strings.h>

#include <qnamespace.h>

// Maps the key names a user types to key codes and packs them into key event payloads. One table,
// kKeys, serves the lookup of single names, the splitting of chords, the name list and the grouped
// help, so they agree on what a key is called. The pointers handed out lead into that table and
// stay valid for the life of the process. The code below is the hook's, which callers compare
// against to treat it apart from other keys.
const int phone_key_hook_code = Qt::Key_O;

namespace {

// The third value is the character the key types, 0 for a key that types none. The order counts:
// phone_key_help starts a new group at certain names, so a key added here shows up in the group it
// stands in.
const phone_key kKeys[] = {
    {"0", Qt::Key_0, '0'}, {"1", Qt::Key_1, '1'}, {"2", Qt::Key_2, '2'}, {"3", Qt::Key_3, '3'},
    {"4", Qt::Key_4, '4'}, {"5", Qt::Key_5, '5'}, {"6", Qt::Key_6, '6'}, {"7", Qt::Key_7, '7'},
    {"8", Qt::Key_8, '8'}, {"9", Qt::Key_9, '9'}, {"*", Qt::Key_Asterisk, '*'},
    // The keypad's '#' comes as the key left of '1' on a PC keyboard.
    {"#", Qt::Key_QuoteLeft, '#'},
    {"ok", Qt::Key_Return, 0}, {"back", Qt::Key_Escape, 0}, {"up", Qt::Key_Up, 0},
    {"down", Qt::Key_Down, 0}, {"left", Qt::Key_Left, 0}, {"right", Qt::Key_Right, 0},
    {"hook", Qt::Key_O, 0}, {"speaker", Qt::Key_S, 0}, {"headset", Qt::Key_H, 0},
    {"hold", Qt::Key_A, 0}, {"transfer", Qt::Key_T, 0}, {"conference", Qt::Key_C, 0},
    {"redial", Qt::Key_R, 0}, {"message", Qt::Key_M, 0}, {"mute", Qt::Key_VolumeMute, 0},
    {"vol+", Qt::Key_VolumeUp, 0}, {"vol-", Qt::Key_VolumeDown, 0},
    {"f1", Qt::Key_F1, 0}, {"f2", Qt::Key_F2, 0}, {"f3", Qt::Key_F3, 0}, {"f4", Qt::Key_F4, 0},
    {"f5", Qt::Key_F5, 0}, {"f6", Qt::Key_F6, 0}, {"f7", Qt::Key_F7, 0}, {"f8", Qt::Key_F8, 0},
    {"f9", Qt::Key_F9, 0}, {"f10", Qt::Key_F10, 0}, {"f11", Qt::Key_F11, 0}, {"f12", Qt::Key_F12, 0},
    {"f13", Qt::Key_W, 0}, {"f14", Qt::Key_E, 0},
};

void append_i32(std::vector<uint8_t> &out, int32_t v)
{
    // Lowest byte first; the cast to unsigned makes the shift well defined for negative values
    // too.
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
}

}  // namespace

const phone_key *phone_key_find(const std::string &name)
{
    // Case is ignored, so "OK" finds ok; a name not in the table gives null.
    for (const phone_key &k : kKeys)
        if (strcasecmp(k.name, name.c_str()) == 0)
            return &k;
    return nullptr;
}

bool phone_key_chord(const std::string &text, std::vector<const phone_key *> *keys, std::string *unknown)
{
    keys->clear();
    size_t at = 0;
    for (;;) {
        // The longest name that ends where the text or a '+' does: "vol++1" is vol+ and 1.
        const phone_key *found = nullptr;
        size_t length = 0;
        for (const phone_key &k : kKeys) {
            const size_t n = strlen(k.name);
            // The end test keeps a short name from matching the start of a longer one: in "f10",
            // f1 is followed by '0' and is passed over. In "vol++1", vol+ ends at index 4, where
            // the separating '+' stands.
            if (n > length && strncasecmp(text.c_str() + at, k.name, n) == 0 &&
                (at + n == text.size() || text[at + n] == '+')) {
                found = &k;
                length = n;
            }
        }
        if (!found) {
            // Cuts out the part that failed, up to the next '+': "1+foo+2" reports foo. An empty
            // text reports an empty name.
            const size_t end = text.find('+', at);
            *unknown = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            return false;
        }
        keys->push_back(found);
        at += length;
        if (at == text.size())
            return true;
        at++;  // the '+'
        // A '+' with nothing after it, as in "1+", is an error with an empty name.
        if (at == text.size()) {
            *unknown = "";
            return false;
        }
    }
}

std::string phone_key_names()
{
    std::string names = "0-9";
    for (const phone_key &k : kKeys) {
        // The digits are already covered by "0-9".
        if (k.name[0] >= '0' && k.name[0] <= '9')
            continue;
        names += ", ";
        names += k.name;
    }
    return names;
}

std::string phone_key_help()
{
    // Each group runs from its first key to the next group's first key in kKeys.
    static const struct {
        const char *first, *what;
    } kGroups[] = {
        {"0", "the keypad"},
        {"ok", "OK, back and the arrows"},
        {"hook", "the handset, the speaker and headset keys"},
        {"hold", "the call keys, the message (voice mail) key, mute and volume"},
        {"f1", "the four soft keys under the display, left to right"},
        {"f5", "the ten function keys beside it"},
    };
    const size_t groups = sizeof kGroups / sizeof kGroups[0];
    std::string help;
    size_t g = 0;
    std::string line;
    for (const phone_key &k : kKeys) {
        // Waits for one group's first key at a time, so kGroups has to follow the order of kKeys;
        // an entry out of order would never match and would hold back those after it.
        if (g < groups && strcasecmp(k.name, kGroups[g].first) == 0) {
            if (!line.empty())
                help += line + "\n";
            line = "  ";
            line += kGroups[g].what;
            line += ":";
            g++;
        }
        line += " ";
        line += k.name;
    }
    // The loop adds a line when the next group begins, so the last group is still in line here.
    return help + line + "\n";
}

// Builds 17 bytes: 122 and three zeros, a zero integer, the type at 8, the key code at 12 and the
// character at 16. For "#" the last byte is 0x23, for "ok" it is 0.
std::vector<uint8_t> phone_key_event(int type, const phone_key &key)
{
    std::vector<uint8_t> p = {122, 0, 0, 0};
    append_i32(p, 0);
    append_i32(p, type);
    append_i32(p, key.code);
    p.push_back(static_cast<uint8_t>(key.text));
    return p;
}
