// Remote group list options.
#include "menumanager/screens/RemoteBookGroupsOptsScreen.h"

#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Offers saving and updating for the remote group list, with the save row depending on the current
// group. It closes again as soon as a screen above comes back with a message.
const char kLogSource[] = "menumanager/screens/RemoteBookGroupsOptsScreen";
}

bool RemoteBookGroupsOptsScreen::processAnswer(ScreenMsg *message)
{
    return message != nullptr;
}

void RemoteBookGroupsOptsScreen::setOptionsEnabled(bool enabled)
{
    m_fields->setFieldEnabled("RemoteBook.Options.SaveGroup", enabled);
}

void RemoteBookGroupsOptsScreen::show(ScreenMsg *message)
{
    if (message && message->getType() == ScreenMsg::closeCascade) {
        ScreenStack::instance().exitScreen(message);
        return;
    }
    PhoneBookManager &manager = PhoneBookManager::instance();
    // Saving needs contacts in the book and a current group whose id is not 0. If either is
    // missing, the row is disabled and the count drops from 2 to 1.
    const bool savable = manager.getContactsCount(1) != 0 && manager.getCurrentGroup().id != 0;
    setOptionsEnabled(savable);
    m_fields->updateCount(savable ? 2 : 1);
    // The answer is worked out while the message still exists, but acted on only after the base
    // has shown the screen.
    const bool close = processAnswer(message);
    delete message;
    BaseScreen::show(nullptr);
    if (close)
        returnWithMessage(nullptr);
}

void RemoteBookGroupsOptsScreen::actionSave()
{
    RemoteBook::showSaveResult("RemoteBook.Options.SaveGroup",
                               RemoteBook::groupSaveText(PhoneBookManager::instance().saveGroupToLocal()));
}

void RemoteBookGroupsOptsScreen::actionOk()
{
    const QString row = currentRow();
    // The save row is finished here and opens no further screen; the others fall through to
    // MenuState.
    if (row == "RemoteBook.Options.SaveGroup") {
        actionSave();
        return;
    }
    if (row == "RemoteBook.Options.UpdateGroups")
        ULOG_DEBUG("Enter to screen update");
    MenuState::actionOk();
}

bool RemoteBookGroupsOptsScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    return RemoteBook::closeOnConvertedBook(this, package);
}
