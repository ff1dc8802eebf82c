// Rows of the shared status databases as Monitoring hands them out.
#pragma once

#include <QString>

#include <atomic>

// One BLF row: call_id is the subscription id the BLF notices carry. direct and state are
// the SIP program's codes (direction 0 none, 1 initiator, 2 recipient; state 0 none,
// 1 terminated, 2 trying, 3 proceeding, 4 early, 5 confirmed).
struct BLFSubscription {
    int call_id = 0;
    int account = 0;
    QString number;
    int direct = 0;
    int state = 0;
};

// One SIPDialogs row with the account of its subscription.
struct BLFDialog {
    int id = 0;
    int subsc_id = 0;
    QString monitored_number;
    QString local_name;
    QString local_number;
    QString remote_name;
    QString remote_number;
    int direct = 0;
    int state = 0;
    int account = 0;
};

struct WiFiNetworkRecord {
    int id = 0;
    QString SSID;
    int SignalLevel = 0;
    QString SecurityMode;
    QString CipherType;
};

struct BluetoothDeviceRecord {
    int id = 0;
    QString Name;
    QString Address;
    QString Alias;
    int RSSI = 0;
    int Class = 0;
    bool Connected = false;
};

// The network daemon's last connection report, written on the main thread, read anywhere.
struct NetworkState {
    std::atomic<bool> linkUp{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> usable{false};
};
