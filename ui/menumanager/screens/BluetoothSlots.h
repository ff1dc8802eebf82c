// The saved Bluetooth devices: five configuration slots (slot n is the node kSlotBase + n)
// that keep their numbers; a deleted device leaves a gap that the next save fills. Reads of
// the daemon's BLUETOOTH table by device address. Main thread only.
#pragma once

#include <string>

namespace BluetoothSlots {

constexpr int kSlots = 5;
extern const char kSlotBase[];

std::string slotNode(int slot);
// The slot's "MAC", empty when the slot or the value is absent.
std::string mac(int slot);
// The BLUETOOTH row id of the device with that address (and a Class other than 0 when
// asked), -1 when there is none. The address is bound as a value; one holding a quote is
// no address the daemon wrote and finds nothing.
int deviceId(const std::string &address, bool classified);

}  // namespace BluetoothSlots
