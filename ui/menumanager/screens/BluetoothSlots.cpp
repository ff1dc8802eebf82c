// Saved Bluetooth devices.
#include "menumanager/screens/BluetoothSlots.h"

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"

// Maps slot numbers to configuration nodes, reads their saved addresses and finds a device's row
// id by address.
const char BluetoothSlots::kSlotBase[] = "config.UserInterface.Bluetooth.SavedDevices.Device";

std::string BluetoothSlots::slotNode(int slot)
{
    return kSlotBase + std::to_string(slot);
}

std::string BluetoothSlots::mac(int slot)
{
    return RConfiguration::optionalString(slotNode(slot), "MAC").value_or("");
}

int BluetoothSlots::deviceId(const std::string &address, bool classified)
{
    // The address is placed between quotes in the filter text, so one that is empty or holds a
    // quote is turned away first.
    if (address.empty() || address.find_first_of("'\"") != std::string::npos)
        return -1;
    const QString filter = QString("Address = '%1'").arg(QString::fromStdString(address)) +
                           (classified ? QString(" AND Class != 0") : QString());
    // The flag tells a failed conversion from a real id of 0.
    bool ok = false;
    const int id = Monitoring::instance().getValue("BLUETOOTH", "id", filter).toInt(&ok);
    return ok ? id : -1;
}
