// Options of one saved Wi-Fi network.
#include "menumanager/screens/WiFiSavedNetworksOptionsScreen.h"

#include "log/Log.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/ConfigRequest.h"
#include "menumanager/screens/ScreenRows.h"
#include "menumanager/screens/WiFiSavedNetworksScreen.h"
#include "menumanager/screens/WiFiSlots.h"

namespace {
// Fills the option rows for one saved slot and carries out the chosen one. The slot must be set
// before the rows are filled, because the Edit row takes its target from it at that moment. The
// two moves leave this screen and act on the list beneath it, while a deletion runs when the
// question's answer comes back through show.
const char kLogSource[] = "menumanager/screens/WiFiSavedNetworksOptionsScreen";
const char kDeleteRow[] = "WiFi.SavedNetworks.Delete";
const char kDeleteAllRow[] = "WiFi.SavedNetworks.DeleteAll";
}  // namespace

WiFiSavedNetworksOptionsScreen::WiFiSavedNetworksOptionsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window)
{
}

void WiFiSavedNetworksOptionsScreen::fillOptions()
{
    Localization &loc = Localization::instance();
    int at = 0;
    auto *edit = new FieldButton(loc.text("loc.Edit", "Edit"), m_fields);
    // The value names the edit screen to open, WiFi.Network.3 for slot 3. While the slot is still
    // -1 the row gets no value.
    if (m_slot > 0)
        edit->setValue("WiFi.Network." + std::to_string(m_slot));
    connect(edit, &FieldButton::clicked, this, &MenuState::openScreen);
    m_fields->insertWidget(at++, edit);
    auto *up = new FieldButton(loc.text("loc.MoveUp", "MoveUp"), m_fields);
    connect(up, &FieldButton::clicked, this, [this] { moveOnList(true); });
    m_fields->insertWidget(at++, up);
    auto *down = new FieldButton(loc.text("loc.MoveDown", "MoveDown"), m_fields);
    connect(down, &FieldButton::clicked, this, [this] { moveOnList(false); });
    m_fields->insertWidget(at++, down);
    for (const char *name : {kDeleteRow, kDeleteAllRow})
        if (insertScreenRow(this, at, name))
            at++;
    m_fields->updateCount(m_fields->count());
}

void WiFiSavedNetworksOptionsScreen::moveOnList(bool up)
{
    ScreenStack &stack = ScreenStack::instance();
    // Leaving comes first, so that the saved list is on top of the stack when it is looked up. No
    // member of this screen is used after this call. The list moves its own highlighted row, not
    // m_slot.
    stack.exitScreen(nullptr);
    if (auto *list = dynamic_cast<WiFiSavedNetworksScreen *>(stack.top()))
        up ? list->moveRowUp() : list->moveRowDown();
}

void WiFiSavedNetworksOptionsScreen::show(ScreenMsg *msg)
{
    bool handled = false, sent = true;
    auto *answer = dynamic_cast<QuestionResponseMsg *>(msg);
    // Only answer 1 confirms. A null msg, another kind of message or another answer deletes
    // nothing and just shows the screen again.
    if (answer && answer->getAnswer() == 1) {
        // The row still highlighted tells which of the two delete questions was answered.
        const QString row = currentRow();
        if (row == kDeleteRow)
            sent = deleteNetwork();
        else if (row == kDeleteAllRow)
            sent = deleteAllNetworks();
        handled = true;
    }
    // This method owns msg, and answer points to the same object, so it is freed only after the
    // last use of answer.
    delete msg;
    if (handled && sent) {
        returnWithMessage(nullptr);
        return;
    }
    BaseScreen::show(nullptr);
    // The list rebuilds only from the daemon's notices: a request that never left changes
    // nothing there, so the options stay open under the box.
    if (!sent)
        ScreenStack::instance().showInternalError();
}

bool WiFiSavedNetworksOptionsScreen::deleteNetwork()
{
    return ConfigRequest::deleteNode(WiFiSlots::slotNode(m_slot));
}

bool WiFiSavedNetworksOptionsScreen::deleteAllNetworks()
{
    // The highest first: no deletion moves a slot still to be deleted.
    std::vector<std::string> nodes;
    // Slots without a network are included: the request names all five nodes.
    for (int n = WiFiSlots::kSlots; n >= 1; n--)
        nodes.push_back(WiFiSlots::slotNode(n));
    return ConfigRequest::deleteNodes(nodes);
}
