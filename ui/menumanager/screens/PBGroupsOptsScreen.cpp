// Group list options.
#include "menumanager/screens/PBGroupsOptsScreen.h"

#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "phonebook/PhoneBookManager.h"

// Chooses which group rows are usable and runs group deletes in two steps: actionOk marks the
// delete, and show carries it out once the confirmation's answer arrives. The group deleted is the
// manager's current one at that moment.
PBGroupsOptsScreen::PBGroupsOptsScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : MenuState(config, window)
{
    hide();
}

void PBGroupsOptsScreen::setOptionsEnabled(bool enabled)
{
    for (const char *row : {"LocalBook.Options.DeleteGroup", "LocalBook.Options.DeleteAllGroup",
                            "LocalBook.Options.EditGroup"})
        m_fields->setFieldEnabled(row, enabled);
}

bool PBGroupsOptsScreen::processAnswer(ScreenMsg *message)
{
    // Three outcomes: negative means not confirmed, 0 means confirmed with nothing pending, so
    // only the screen closes, and 1 or 2 selects the delete.
    const int pending = m_pending.take(message);
    if (pending < 0)
        return false;
    LocalPhoneBook *book = PhoneBookManager::instance().getLocalPhoneBook();
    if (pending == deleteOne)
        book->deleteGroup(static_cast<unsigned>(PhoneBookManager::instance().getCurrentGroup().id));
    else if (pending == deleteAll)
        book->deleteAllGroups();
    return true;
}

void PBGroupsOptsScreen::show(ScreenMsg *message)
{
    // Must come before the message is deleted, and before the current group is read for the rows.
    const bool close = processAnswer(message);
    const bool realGroup = PhoneBookManager::instance().getCurrentGroup().id != 0;
    setOptionsEnabled(realGroup);
    m_fields->updateCount(realGroup ? 4 : 3);
    delete message;
    BaseScreen::show(nullptr);
    if (close)
        returnWithMessage(nullptr);
}

void PBGroupsOptsScreen::actionOk()
{
    const QString row = currentRow();
    if (row == "LocalBook.Options.DeleteGroup")
        m_pending.set(deleteOne);
    else if (row == "LocalBook.Options.DeleteAllGroup")
        m_pending.set(deleteAll);
    MenuState::actionOk();
}
