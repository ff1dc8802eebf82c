// Remote phonebook contacts.
#include "menumanager/screens/RemoteBookContactsScreen.h"

#include "menumanager/ScreenStack.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

// Feeds the inherited contact list from the remote phonebook instead of the local one, and adds
// saving a contact locally.
void RemoteBookContactsScreen::loadContacts()
{
    readContacts(PhoneBookManager::instance().getRemotePhoneBook());
}

void RemoteBookContactsScreen::updateSoftkeys()
{
    // Both keys act on a contact, so an empty group clears them.
    const bool any = PhoneBookManager::instance().getGroupContactsCount(1) != 0;
    setSoftkey(1, any ? QString("buttonSave") : QString());
    setSoftkey(3, any ? QString("buttonMakeCall") : QString());
}

void RemoteBookContactsScreen::show(ScreenMsg *message)
{
    // A cascade close goes on down the stack with its message, which is why it is not deleted on
    // this path. Other messages end here.
    if (message && message->getType() == ScreenMsg::closeCascade) {
        ScreenStack::instance().exitScreen(message);
        return;
    }
    delete message;
    PhoneBookContactsScreen::show(nullptr);
}

void RemoteBookContactsScreen::actionSave()
{
    RemoteBook::showSaveResult("RemoteBook.Options.SaveContact",
                               RemoteBook::contactSaveText(PhoneBookManager::instance().saveContactToLocal()));
}

bool RemoteBookContactsScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    return RemoteBook::closeOnConvertedBook(this, package);
}
