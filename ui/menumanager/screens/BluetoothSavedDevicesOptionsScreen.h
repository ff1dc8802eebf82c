// The options of one saved Bluetooth device: edit, delete and delete all. A confirmed
// deletion goes to the configuration daemon as eDelete of the slot node (all: slots 5 to 1);
// the slots keep their numbers. Main thread only.
#pragma once

#include "menumanager/screens/MenuState.h"

class BluetoothSavedDevicesOptionsScreen : public MenuState {
    Q_OBJECT
public:
    BluetoothSavedDevicesOptionsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Both before the screen is shown: the slot (1-5) the options act on, then the rows.
    void setDeviceNumber(int slot) { m_slot = slot; }
    int deviceNumber() const { return m_slot; }
    void buildRows();

public slots:
    // A confirmed answer of a delete question deletes and leaves; when a deletion could not
    // be sent, the screen stays under the internal error box.
    void show(ScreenMsg *msg) override;

private:
    int m_slot = -1;
};
