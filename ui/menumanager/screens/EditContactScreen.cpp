// Contact edit form.
#include "menumanager/screens/EditContactScreen.h"

#include "phonebook/PhoneBookManager.h"

void EditContactScreen::show(ScreenMsg *message)
{
    delete message;
    const Contact contact = PhoneBookManager::instance().getCurrentContact();
    setLine(0, contact.getName());
    for (int i = 0; i < 3; i++)
        setLine(i + 1, contact.getNumber(i));
    AddContactScreen::show(nullptr);
}

void EditContactScreen::actionOk()
{
    if (!isComplete())
        return;
    PhoneBookManager &manager = PhoneBookManager::instance();
    // Changing a copy of the current contact keeps its id, which the update and leaveWith() rely
    // on.
    Contact contact = manager.getCurrentContact();
    contact.setData(lineText(0), numbers());
    manager.getLocalPhoneBook()->updateContact(contact);
    manager.setCurrentContact(contact);
    leaveWith(contact.getId());
}
