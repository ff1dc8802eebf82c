// Bluetooth scan list.
#include "menumanager/screens/BluetoothScanScreen.h"

#include <algorithm>

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BluetoothSlots.h"
#include "menumanager/screens/ConfigRequest.h"
#include "menumanager/screens/ScanTopWidget.h"

namespace {
// Shows the devices of the monitoring database in a list whose rows are filled on demand from the
// snapshot m_devices. show takes a new snapshot, puts the connected device in front and resets the
// list; hide remembers the highlighted row and drops the snapshot. Reports from the window go
// through reload, which runs show again when the list is visible, and connection reports also
// switch the scan and the searching mark. OK sends the connect or disconnect and stores a newly
// chosen device in a slot.
const char kLogSource[] = "menumanager/screens/BluetoothScanScreen";
const int kShownDevices = 32;

QString shownName(const BluetoothDeviceRecord &device)
{
    // The alias wins over the name; a device with neither gets an empty text.
    return device.Alias.isEmpty() ? device.Name : device.Alias;
}
}  // namespace

BluetoothScanScreen::BluetoothScanScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window), m_window(window),
      m_top(new ScanTopWidget(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_list(new DynamicFields(window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_top);
    setMainWidget(m_list);
    // The builder reads m_devices at the time a row is filled, so the list's count has to follow
    // the snapshot.
    m_list->setTextBuilder([this](FieldButton *row, int index) { fillRow(row, index); });
    m_list->addCheckIcons();
    m_list->hide();
    MessageSender::instance().bluetoothScan(1);
    m_top->setSearching(true);
    if (window) {
        connect(window, &MenuWindow::bluetoothPropertiesUpdated, this, &BluetoothScanScreen::processBluetoothPropertiesUpdate);
        connect(window, &MenuWindow::bluetoothConnectUpdated, this, &BluetoothScanScreen::processBluetoothConnectUpdate);
    }
}

BluetoothScanScreen::~BluetoothScanScreen()
{
    MessageSender::instance().bluetoothScan(0);
}

void BluetoothScanScreen::fillRow(FieldButton *row, int index)
{
    // hide empties the snapshot, so an index the list still holds may no longer exist in it.
    if (index < 0 || index >= m_devices.size())
        return;
    const BluetoothDeviceRecord &device = m_devices.at(index);
    row->setText(shownName(device));
    row->setCheckIconState(device.id == m_connectedId ? 2 : 0);
}

void BluetoothScanScreen::show(ScreenMsg *msg)
{
    delete msg;
    m_devices = Monitoring::instance().getBluetoothDevices(0, kShownDevices);
    // A connected record counts just when it has a name or an alias; if none qualifies,
    // m_connectedId keeps the value the connection reports gave it.
    auto it = std::find_if(m_devices.begin(), m_devices.end(), [](const BluetoothDeviceRecord &d) {
        return (!d.Name.isEmpty() || !d.Alias.isEmpty()) && d.Connected;
    });
    if (it != m_devices.end()) {
        m_connectedId = it->id;
        // Moves one element to the front and keeps the order of the rest: A, B, C with C connected
        // becomes C, A, B.
        std::rotate(m_devices.begin(), it, it + 1);
    }
    m_list->hide();
    m_list->setEmptyNote(QString::fromStdString(Localization::instance().text("loc.BluetoothNoDevices", "No devices found")));
    m_list->setCount(m_devices.size());
    m_list->setCurrentIndex(m_rememberedRow);
    m_list->show();
    updateSoftkey();
    BaseScreen::show(nullptr);
}

void BluetoothScanScreen::hide()
{
    // The row outlives the snapshot: the next show reads the table again and returns to this
    // position.
    m_rememberedRow = m_list->currentIndex();
    BaseScreen::hide();
    m_devices.clear();
}

void BluetoothScanScreen::updateSoftkey()
{
    if (m_devices.isEmpty()) {
        setSoftkey(3, "");
        return;
    }
    const int i = m_list->currentIndex();
    // The index is checked first because the list may have no valid current row; such a row counts
    // as not connected.
    const bool connected = i >= 0 && i < m_devices.size() && m_devices.at(i).id == m_connectedId;
    setSoftkey(3, connected ? "buttonDisconnect" : "buttonConnect");
}

void BluetoothScanScreen::moveUp()
{
    m_list->selectPrevious();
    updateSoftkey();
}

void BluetoothScanScreen::moveDown()
{
    m_list->selectNext();
    updateSoftkey();
}

void BluetoothScanScreen::onSoftkeyClicked(int key)
{
    if (key == Qt::Key_F1 || key == Qt::Key_F4)
        Screen::onSoftkeyClicked(key);
}

void BluetoothScanScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void BluetoothScanScreen::actionOk()
{
    if (m_devices.isEmpty())
        return;
    // Clamping turns an index of -1 into 0, and with five devices an index of 7 into 4. The early
    // return above is needed because an empty list would give an upper bound of -1. The copy stays
    // valid when show replaces m_devices.
    const BluetoothDeviceRecord device = m_devices.at(std::clamp(m_list->currentIndex(), 0, int(m_devices.size()) - 1));
    if (m_connectedId == -1 || device.id != m_connectedId) {
        MessageSender::instance().bluetoothConnect(device.id, 1);
        // A connection report carries just a state, so the id is kept here for
        // processBluetoothConnectUpdate to mark.
        m_requestedId = device.id;
        // The connect has already been sent, so a failed save brings up the error box but does not
        // take it back.
        if (!saveDevice(device))
            ScreenStack::instance().showInternalError();
    } else {
        MessageSender::instance().bluetoothConnect(device.id, 0);
    }
    if (m_list->isVisible()) {
        // The list returns to its top row, where show places the connected device.
        m_rememberedRow = 0;
        show(nullptr);
    }
}

bool BluetoothScanScreen::saveDevice(const BluetoothDeviceRecord &device)
{
    const std::string address = device.Address.toStdString();
    // A device saved in any slot is not saved again, even behind a gap.
    for (int n = 1; n <= BluetoothSlots::kSlots; n++)
        if (!address.empty() && BluetoothSlots::mac(n) == address) {
            ULOG_WARNING("Device with MAC='%s' already exists", address.c_str());
            return true;
        }
    for (int n = 1; n <= BluetoothSlots::kSlots; n++) {
        const std::string node = BluetoothSlots::slotNode(n);
        const bool exists = RConfiguration::instance().hasNode(node);
        // A slot is free when its node is missing or holds no MAC. With slots 1 and 3 filled, the
        // new device goes to slot 2.
        if (exists && !BluetoothSlots::mac(n).empty())
            continue;
        if (!exists)
            ULOG_DEBUG("Found free node (index=%d)", n);
        // Name and MAC go in one request, and its result is the method's result.
        return ConfigRequest::setAndSave({{node, "Name", shownName(device).toStdString()}, {node, "MAC", address}});
    }
    ULOG_WARNING("Free node not found");
    return true;
}

void BluetoothScanScreen::reload()
{
    if (!m_list->isVisible())
        return;  // shown again, it reads the table anew
    // show restores the highlight from m_rememberedRow, so the present row must be stored before
    // the call.
    m_rememberedRow = m_list->currentIndex();
    show(nullptr);
}

void BluetoothScanScreen::processBluetoothPropertiesUpdate(int)
{
    reload();
}

void BluetoothScanScreen::processBluetoothConnectUpdate(int state)
{
    if (state == 1) {
        MessageSender::instance().bluetoothScan(0);
        m_top->setSearching(false);
        // Has to be set before reload, since the check icons and the softkey are worked out from
        // it.
        m_connectedId = m_requestedId;
        m_requestedId = -1;
    } else if (state == 0) {
        // A lost connection resumes the search that the connection had stopped.
        MessageSender::instance().bluetoothScan(1);
        m_top->setSearching(true);
        m_connectedId = -1;
    }
    reload();
}
