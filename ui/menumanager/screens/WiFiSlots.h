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

// Sends the connect request (56). A refused text is logged by its field, never its values,
// and not sent: false with *refused set (the caller shows showRefusal). False alone: the
// bus did not take it.
bool connect(const Network &network, bool *refused);

// The encrypted form of a typed password; false (logged with the library's error) when it
// fails, so nothing is sent or stored in the clear (the caller shows the internal error box).
bool encryptPassword(const std::string &typed, std::string *sealed);

// The short error box of connect settings the network daemon refused.
void showRefusal();

// How long a connect attempt may go without a report of a connected network before the
// screens show it failed (60 s).
int connectTimeoutMs();
// Tests only: another time-out; 0 restores the default.
void setConnectTimeoutForTest(int ms);
// The short error box of an attempt that did not connect in time.
void showConnectFailed();

}  // namespace WiFiSlots
