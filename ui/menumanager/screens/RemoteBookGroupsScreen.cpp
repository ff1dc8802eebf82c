// Remote phonebook groups.
#include "menumanager/screens/RemoteBookGroupsScreen.h"

#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

// Feeds the inherited group list from the remote phonebook, and rebuilds it in place when an
// update has brought a new book.
void RemoteBookGroupsScreen::loadGroups()
{
    readGroups(PhoneBookManager::instance().getRemotePhoneBook());
}

void RemoteBookGroupsScreen::updateSoftkeys()
{
    // Group id 0 cannot be saved, so it gets no save key.
    setSoftkey(1, PhoneBookManager::instance().getCurrentGroup().id != 0 ? QString("buttonSave") : QString());
}

void RemoteBookGroupsScreen::show(ScreenMsg *message)
{
    // A close of the screens above ends here: this list shows the new data.
    delete message;
    PhoneBookGroupsScreen::show(nullptr);
}

void RemoteBookGroupsScreen::actionSave()
{
    RemoteBook::showSaveResult("RemoteBook.Options.SaveContact",
                               RemoteBook::groupSaveText(PhoneBookManager::instance().saveGroupToLocal()));
}

bool RemoteBookGroupsScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    int result = 0;
    if (!RemoteBook::updateAnswerFor(this, package, &result))
        return false;
    if (result == RemoteBook::updateConverted) {
        // The groups are loaded first because the row count comes from m_groups. The rows stay
        // hidden while count and selection change, and the softkeys come last because they depend
        // on the group just selected.
        loadGroups();
        m_rows->hide();
        m_rows->setCount(m_groups.size());
        selectCurrentGroup();
        m_rows->show();
        updateSoftkeys();
    }
    // An answer meant for this screen counts as handled even when no new book was converted.
    return true;
}
