// Menu of a saved Bluetooth device.
#include "menumanager/screens/BluetoothDeviceScreen.h"

#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/ScreenRows.h"

// Makes sure the device's menu has a row for its name, looking for one whose value is the screen
// name plus ".Name" and otherwise inserting it at the top.
BluetoothDeviceScreen::BluetoothDeviceScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window)
{
    const std::string name = getName().toStdString() + ".Name";
    // The menu tree may list the row already.
    for (int i = 0; i < m_fields->count(); i++)
        if (FieldButton *row = m_fields->fieldButton(i))
            if (row->value().toStdString() == name)
                return;
    if (!insertScreenRow(this, 0, name))
        return;
    // Counted only after a successful insertion; a failed one leaves both counts untouched.
    m_addedRows++;
    m_fields->updateCount(m_fields->count());
}
