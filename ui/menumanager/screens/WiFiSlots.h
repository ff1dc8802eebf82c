// The saved Wi-Fi networks: five configuration slots kept without gaps (slot n is the node
// kSlotBase + n), the connect text the network daemon reads, and the encrypted form in
// which passwords are kept. Main thread only.
#pragma once

#include <string>

namespace WiFiSlots {

constexpr int kSlots = 5;
extern const char kSlotBase[];

// kSlotBase followed by the slot number.
std::string slotNode(int slot);

// One network as the connect text carries it; the password in its encrypted form.
struct Network {
    std::string securityMode = "None";
    std::string cipherType = "None";
    std::string ssid;
    std::string login;
    std::string password;
};

// A slot's values; absent ones as in Network's defaults.
Network readSlot(int slot);

// The five values joined with ";" (SecurityMode, CipherType, SSID, Login, Password). The
// daemon splits at ";" with no escaping, so a value holding ";" or a control character,
// or a text that does not fit the one-byte length (255 bytes or more), is refused: false,
// with *field naming the value at fault ("length" for the size).
bool connectText(const Network &network, std::string *text, std::string *field);

// Sends the connect request (56); a refused text is logged by its field, never its values,
// shown on screen and not sent: false then.
bool connect(const Network &network);

// The encrypted form of a typed password; false (logged, the screen shows the error) when
// the library fails, so nothing is sent or stored in the clear.
bool encryptPassword(const std::string &typed, std::string *sealed);

// A short error box ("loc." key with its fallback) over the current screen.
void showError(const std::string &key, const std::string &fallback);

}  // namespace WiFiSlots
