// Remote contact list options.
#include "menumanager/screens/RemoteBookContactsOptsScreen.h"

#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Offers the actions on a remote contact and enables those that need one only while the group has
// contacts. A message handed to show() means a screen above has closed, and it makes the options
// close too.
const char kLogSource[] = "menumanager/screens/RemoteBookContactsOptsScreen";
}

void RemoteBookContactsOptsScreen::show(ScreenMsg *message)
{
    // The message is passed on with the exit and therefore must not be deleted here.
    if (message && message->getType() == ScreenMsg::closeCascade) {
        ScreenStack::instance().exitScreen(message);
        return;
    }
    // Noted before the message is deleted, as it decides at the end whether to close.
    const bool returned = message != nullptr;
    const bool any = PhoneBookManager::instance().getGroupContactsCount(1) != 0;
    for (const char *row : {"RemoteBook.Options.Info", "RemoteBook.Options.SaveContact", "RemoteBook.Options.SearchContact"})
        m_fields->setFieldEnabled(row, any);
    // Three rows need a contact; without any, only one row is left.
    m_fields->updateCount(any ? 4 : 1);
    delete message;
    BaseScreen::show(nullptr);
    if (returned)
        returnWithMessage(nullptr);
}

void RemoteBookContactsOptsScreen::actionSave()
{
    RemoteBook::showSaveResult("RemoteBook.Options.SaveContact",
                               RemoteBook::contactSaveText(PhoneBookManager::instance().saveContactToLocal()));
}

void RemoteBookContactsOptsScreen::actionOk()
{
    const QString row = currentRow();
    // Saving is done on the spot, while the other rows go on to the general menu handling.
    if (row == "RemoteBook.Options.SaveContact") {
        actionSave();
        return;
    }
    if (row == "RemoteBook.Options.UpdateContacts")
        ULOG_DEBUG("Enter to screen update");
    MenuState::actionOk();
}

bool RemoteBookContactsOptsScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    return RemoteBook::closeOnConvertedBook(this, package);
}
