// The menu of one saved Bluetooth device: its name row. Main thread only.
#pragma once

#include "menumanager/screens/MenuState.h"

class BluetoothDeviceScreen : public MenuState {
    Q_OBJECT
public:
    BluetoothDeviceScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

private:
    int m_addedRows = 0;
};
