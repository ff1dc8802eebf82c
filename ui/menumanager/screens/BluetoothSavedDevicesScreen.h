// The saved Bluetooth devices: one row per slot holding a device (by Name, else MAC), ahead
// of the menu description's rows, the connected one checked. OK connects the highlighted
// device, asking the daemon to scan first when it has not seen it, or disconnects the
// connected one; F2 opens the device's options. Main thread only.
#pragma once

#include <list>
#include <string>

#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/ScreenRows.h"

class BluetoothSavedDevicesScreen : public MenuState {
    Q_OBJECT
public:
    BluetoothSavedDevicesScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~BluetoothSavedDevicesScreen() override;

    void moveUp() override;
    void moveDown() override;
    void onSoftkeyClicked(int key) override;
    void configNotify(const ObserverKeyList &keys) override;

    int deviceRows() const { return m_rowCount; }
    int connectedRow() const { return m_connectedRow; }
    // The slot (1-5) of a device row, -1 for any other row.
    int slotOfRow(int row) const { return m_rows.slotOf(row); }
    int connectState() const { return m_connectState; }

public slots:
    void actionOk() override;
    void processBluetoothPropertiesUpdate(int state);
    void processBluetoothConnectUpdate(int state);

private:
    void buildRows();
    void clearRows();
    void updateSoftkey();
    void connectSlot(int slot);
    void disconnectDevice();
    void showAgain();

    SlotRows m_rows;
    int m_rowCount = 0;
    int m_connectedRow = -1;
    std::string m_connectedAddress;
    // 0 idle, 1 waiting for the saved device to appear in a scan, 2 connect asked after it.
    int m_connectState = 0;
    std::string m_pendingAddress;
    // The slot whose connect went out: the device a connection report marks.
    int m_requestedSlot = -1;
    std::list<std::string> m_keys;
};
