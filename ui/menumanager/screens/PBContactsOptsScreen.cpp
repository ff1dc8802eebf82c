// Contact list options.
#include "menumanager/screens/PBContactsOptsScreen.h"

#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "phonebook/PhoneBookManager.h"

// Runs a delete in two steps: choosing a delete row marks it as pending, and the confirmation's
// answer comes back through show, which carries it out. The target is looked up in the phonebook
// manager when the answer arrives, not when the row is chosen.
PBContactsOptsScreen::PBContactsOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window)
{
    hide();
}

void PBContactsOptsScreen::setOptionsEnabled(bool enabled)
{
    for (const char *row : {"LocalBook.Options.Info", "LocalBook.Options.EditContact", "LocalBook.Options.DeleteContact",
                            "LocalBook.Options.SearchContact", "LocalBook.Options.DeleteAllContacts"})
        m_fields->setFieldEnabled(row, enabled);
}

bool PBContactsOptsScreen::processAnswer(ScreenMsg *message)
{
    // A confirmed answer with nothing pending yields 0: no delete runs, but the result is still
    // true and the screen closes.
    const int pending = m_pending.take(message);
    if (pending < 0)
        return false;
    PhoneBookManager &manager = PhoneBookManager::instance();
    LocalPhoneBook *book = manager.getLocalPhoneBook();
    if (pending == deleteOne)
        book->deleteContact(static_cast<unsigned>(manager.getCurrentContact().getId()));
    else if (pending == deleteAll)
        book->deleteContacts(static_cast<unsigned>(manager.getCurrentGroup().id));
    return true;
}

void PBContactsOptsScreen::show(ScreenMsg *message)
{
    // The delete runs before the contacts are counted, so removing the last one greys the rows at
    // once.
    const bool close = processAnswer(message);
    setOptionsEnabled(PhoneBookManager::instance().getGroupContactsCount(0) != 0);
    delete message;
    BaseScreen::show(nullptr);
    if (close)
        returnWithMessage(nullptr);
}

void PBContactsOptsScreen::actionOk()
{
    const QString row = currentRow();
    // The mark is set before the base class acts on the row.
    if (row == "LocalBook.Options.DeleteContact")
        m_pending.set(deleteOne);
    else if (row == "LocalBook.Options.DeleteAllContacts")
        m_pending.set(deleteAll);
    MenuState::actionOk();
}
