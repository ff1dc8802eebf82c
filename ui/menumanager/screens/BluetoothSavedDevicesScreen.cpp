// Saved Bluetooth devices list.
#include "menumanager/screens/BluetoothSavedDevicesScreen.h"

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/BluetoothSavedDevicesOptionsScreen.h"
#include "menumanager/screens/BluetoothSlots.h"
#include "menumanager/screens/ScreenRows.h"

namespace {
// Lists the saved slots as rows and lets OK connect or disconnect the highlighted device. A
// configuration notice rebuilds all device rows, while a connection report just moves the check
// icon. A connect goes out at once when the BLUETOOTH table knows the address and no earlier
// request is pending; otherwise a scan is started and each properties update looks for the device
// until it appears. Both kinds of report end in showAgain, which refreshes the softkey and a
// visible list.
const char kLogSource[] = "menumanager/screens/BluetoothSavedDevicesScreen";
}

BluetoothSavedDevicesScreen::BluetoothSavedDevicesScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window), m_keys({BluetoothSlots::kSlotBase})
{
    // Has to be read before buildRows, which compares each slot's MAC with it to find the
    // connected row.
    m_connectedAddress = Monitoring::instance().getValue("BLUETOOTH", "Address", "Connected = 'true'").toStdString();
    buildRows();
    MessageSender::instance().cmAttach(*this, m_keys);
    if (window) {
        connect(window, &MenuWindow::bluetoothPropertiesUpdated, this,
                &BluetoothSavedDevicesScreen::processBluetoothPropertiesUpdate);
        connect(window, &MenuWindow::bluetoothConnectUpdated, this, &BluetoothSavedDevicesScreen::processBluetoothConnectUpdate);
    }
}

BluetoothSavedDevicesScreen::~BluetoothSavedDevicesScreen()
{
    // connectSlot may have started a scan that no connection report has ended yet.
    MessageSender::instance().bluetoothScan(0);
    MessageSender::instance().cmDetach(*this, m_keys);
}

void BluetoothSavedDevicesScreen::buildRows()
{
    // The connected device may have lost its slot since the last build, so the row is searched for
    // afresh.
    m_connectedRow = -1;
    for (int n = 1; n <= BluetoothSlots::kSlots; n++) {
        const std::string node = BluetoothSlots::slotNode(n);
        const std::string mac = BluetoothSlots::mac(n);
        // Empty slots get no row, so row and slot numbers drift apart: with slots 1 and 3 filled,
        // rows 0 and 1 stand for slots 1 and 3. m_rows keeps that mapping.
        if (!RConfiguration::instance().hasNode(node) || mac.empty())
            continue;
        const std::string name = RConfiguration::optionalString(node, "Name").value_or("");
        auto *row = new FieldButton(name.empty() ? mac : name, m_fields);
        row->addCheckIcon();
        const bool connected = !m_connectedAddress.empty() && m_connectedAddress == mac;
        row->setCheckIconState(connected ? 2 : 0);
        if (connected)
            m_connectedRow = m_rowCount;
        m_rows.append(m_fields, row, n);
        m_rowCount++;
    }
    m_fields->updateCount(m_fields->count());
    setSoftkey(1, m_rowCount > 0 ? "buttonBluetoothSavedDevicesOptions" : "");
    updateSoftkey();
}

void BluetoothSavedDevicesScreen::clearRows()
{
    m_rows.clear(m_fields);
    m_rowCount = 0;
}

void BluetoothSavedDevicesScreen::updateSoftkey()
{
    if (m_rowCount == 0)
        setSoftkey(3, "");
    else
        setSoftkey(3, m_fields->currentIndex() == m_connectedRow ? "buttonDisconnect" : "buttonConnect");
}

void BluetoothSavedDevicesScreen::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys)
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
    // buildRows counts on from m_rowCount, so the old rows must be cleared and the count set to
    // zero first.
    clearRows();
    buildRows();
    if (m_fields->isVisible()) {
        m_fields->hide();
        m_fields->show();
    }
}

void BluetoothSavedDevicesScreen::moveUp()
{
    m_fields->selectPreviousField();
    updateSoftkey();
}

void BluetoothSavedDevicesScreen::moveDown()
{
    m_fields->selectNextField();
    updateSoftkey();
}

void BluetoothSavedDevicesScreen::onSoftkeyClicked(int key)
{
    // F1 and F4 keep the base behaviour and F2 opens the options; other keys are dropped here.
    if (key == Qt::Key_F1 || key == Qt::Key_F4) {
        Screen::onSoftkeyClicked(key);
        return;
    }
    if (key != Qt::Key_F2 || m_rowCount == 0)
        return;
    auto *options = createScreen<BluetoothSavedDevicesOptionsScreen>("Bluetooth.SavedDevices.Options", kLogSource);
    if (!options)
        return;
    // The options act on a slot, not on a row, and the slot must be set before buildRows writes it
    // into the Edit row.
    options->setDeviceNumber(slotOfRow(m_fields->currentIndex()));
    options->buildRows();
    ScreenStack::instance().showScreen(options, nullptr);
}

void BluetoothSavedDevicesScreen::actionOk()
{
    const int row = m_fields->currentIndex();
    // Device rows come first, so indexes 0 to m_rowCount - 1 are devices and anything else belongs
    // to the base class.
    if (row < 0 || row >= m_rowCount) {
        MenuState::actionOk();  // a row of the menu description
        return;
    }
    if (m_connectedRow == -1 || m_connectedRow != row)
        connectSlot(slotOfRow(row));
    else
        disconnectDevice();
    updateSoftkey();
}

void BluetoothSavedDevicesScreen::connectSlot(int slot)
{
    m_pendingAddress = BluetoothSlots::mac(slot);
    m_requestedSlot = slot;
    const int id = BluetoothSlots::deviceId(m_pendingAddress, false);
    // A request made while an earlier one is pending also takes this path, even for a known
    // device: the state returns to 1 with the new address, and the next properties update connects
    // it.
    if (id < 0 || m_connectState != 0) {
        m_connectState = 1;
        MessageSender::instance().bluetoothScan(1);
        return;
    }
    MessageSender::instance().bluetoothConnect(id, 1);
}

void BluetoothSavedDevicesScreen::disconnectDevice()
{
    bool ok = false;
    // The id is read at this moment from the table rather than kept; when no row is connected the
    // conversion fails and nothing is sent.
    const int id = Monitoring::instance().getValue("BLUETOOTH", "id", "Connected = 'true'").toInt(&ok);
    if (ok)
        MessageSender::instance().bluetoothConnect(id, 0);
}

void BluetoothSavedDevicesScreen::showAgain()
{
    updateSoftkey();
    if (m_fields->isVisible())
        show(nullptr);
}

void BluetoothSavedDevicesScreen::processBluetoothPropertiesUpdate(int)
{
    // After a scan the device must also have a Class other than 0, which the direct connect in
    // connectSlot does not ask for. Until such a record exists the state stays 1 and the next
    // update tries again.
    if (m_connectState == 1) {
        const int id = BluetoothSlots::deviceId(m_pendingAddress, true);
        if (id >= 0) {
            // Leaving state 1 keeps further updates from sending the same connect again.
            m_connectState = 2;
            MessageSender::instance().bluetoothConnect(id, 1);
        }
    }
    showAgain();
}

void BluetoothSavedDevicesScreen::processBluetoothConnectUpdate(int state)
{
    if (state == 1) {
        // State 2 means that this screen started the scan for the device, so it also ends it; a
        // direct connect had none to stop.
        if (m_connectState == 2)
            MessageSender::instance().bluetoothScan(0);
        // The device asked for, whichever row is highlighted now.
        const int row = m_rows.rowOf(m_requestedSlot);
        m_rows.setIconState(m_connectedRow, 0);
        m_connectedRow = row;
        m_rows.setIconState(row, 2);
        m_requestedSlot = -1;
        m_connectState = 0;
    } else if (state == 0) {
        m_rows.setIconState(m_connectedRow, 0);
        m_connectedRow = -1;
    }
    showAgain();
}
