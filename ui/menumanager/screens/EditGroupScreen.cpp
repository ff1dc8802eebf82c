// Group rename form.
#include "menumanager/screens/EditGroupScreen.h"

#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "phonebook/PhoneBookManager.h"

// Puts the current group's name into the entry line for editing; OK writes it to the local
// phonebook and makes the renamed copy current.
void EditGroupScreen::show(ScreenMsg *message)
{
    m_line->setText(PhoneBookManager::instance().getCurrentGroup().name);
    m_line->setFocus();
    setEditingSoftkeys();
    BaseScreen::show(message);
}

void EditGroupScreen::actionOk()
{
    if (m_line->isEmpty())
        return;
    PhoneBookManager &manager = PhoneBookManager::instance();
    // A copy, so the id stays and only the name differs.
    PhoneBookGroup group = manager.getCurrentGroup();
    group.name = m_line->text();
    manager.getLocalPhoneBook()->updateGroup(group);
    manager.setCurrentGroup(group);
    leaveWith(group.id);
}
