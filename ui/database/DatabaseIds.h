// The SQLite files of the program by database id (the id selects a file's mutex).
#pragma once

namespace DatabaseId {
enum Value : int {
    monitoring = 0,
    monitoringBlf = 1,
    monitoringConsole = 2,
    history = 3,
    ldap = 4,
    phonebook = 5,  // the local and the remote phonebook
    sounds = 6,
    images = 7,
    bluetooth = 8,
};
}

// Device paths (resolved through the run root where they are opened).
namespace DatabasePath {
constexpr const char *monitoring = "/var/lib/databases/monitoring.db";
constexpr const char *monitoringBlf = "/var/lib/databases/monitoring_blf.db";
constexpr const char *monitoringConsole = "/var/lib/databases/monitoring_console.db";
constexpr const char *history = "/mnt/nand/phone_data/call_history/history.db";
constexpr const char *ldap = "/var/lib/databases/ldap.db";
constexpr const char *phonebook = "/mnt/nand/phone_data/phonebook/phonebook.db";
constexpr const char *remotebook = "/var/lib/databases/remotebook.db";
constexpr const char *sounds = "/mnt/nand/sounds/sounds.db";
constexpr const char *images = "/mnt/nand/images/images.db";
constexpr const char *bluetooth = "/var/lib/databases/bluetooth.db";
}  // namespace DatabasePath
