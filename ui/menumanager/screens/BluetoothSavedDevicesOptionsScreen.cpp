// Options of one saved Bluetooth device.
#include "menumanager/screens/BluetoothSavedDevicesOptionsScreen.h"

#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BluetoothSlots.h"
#include "menumanager/screens/ConfigRequest.h"
#include "menumanager/screens/ScreenRows.h"

namespace {
// Fills the options menu with an Edit row and two delete rows, and turns a confirmed delete
// question into a deletion request. The opener sets the slot and then calls buildRows, because the
// Edit row carries the slot number. The answer to the question comes back through show, which
// tells from the highlighted row which deletion was meant.
const char kDeleteDevice[] = "Bluetooth.SavedDevices.Delete";
const char kDeleteAllDevices[] = "Bluetooth.SavedDevices.DeleteAll";
}  // namespace

BluetoothSavedDevicesOptionsScreen::BluetoothSavedDevicesOptionsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window)
{
}

void BluetoothSavedDevicesOptionsScreen::buildRows()
{
    int at = 0;
    auto *edit = new FieldButton(Localization::instance().text("loc.Edit", "Edit"), m_fields);
    // Slot 3 gives the value "Bluetooth.Device.3"; with the initial -1 the row gets no value.
    if (m_slot != -1)
        edit->setValue("Bluetooth.Device." + std::to_string(m_slot));
    connect(edit, &FieldButton::clicked, this, &MenuState::openScreen);
    m_fields->insertWidget(at++, edit);
    // The position moves on just for a row that insertScreenRow reports as added: Edit is at 0, so
    // Delete all lands at 2, or at 1 when Delete was not inserted.
    for (const char *name : {kDeleteDevice, kDeleteAllDevices})
        if (insertScreenRow(this, at, name))
            at++;
    m_fields->updateCount(m_fields->count());
}

void BluetoothSavedDevicesOptionsScreen::show(ScreenMsg *msg)
{
    bool handled = false, sent = true;
    auto *answer = dynamic_cast<QuestionResponseMsg *>(msg);
    if (answer && answer->getAnswer() == 1) {
        const QString row = currentRow();
        if (row == kDeleteDevice) {
            sent = ConfigRequest::deleteNode(BluetoothSlots::slotNode(m_slot));
        } else if (row == kDeleteAllDevices) {
            std::vector<std::string> nodes;
            for (int n = BluetoothSlots::kSlots; n >= 1; n--)
                nodes.push_back(BluetoothSlots::slotNode(n));
            sent = ConfigRequest::deleteNodes(nodes);
        }
        handled = true;
    }
    // answer points into msg, so the message is freed after the last read of it, and the base
    // screen below gets null.
    delete msg;
    if (handled && sent) {
        ScreenStack::instance().exitScreen(nullptr);
        return;
    }
    BaseScreen::show(nullptr);
    // The saved list rebuilds only from the daemon's notices: a request that never left
    // changes nothing there, so the options stay open under the box.
    if (!sent)
        ScreenStack::instance().showInternalError();
}
