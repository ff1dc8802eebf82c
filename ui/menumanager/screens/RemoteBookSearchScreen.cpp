// Remote phonebook search.
#include "menumanager/screens/RemoteBookSearchScreen.h"

#include "menumanager/ScreenStack.h"
#include "menumanager/screens/RemoteBookResults.h"
#include "phonebook/PhoneBookManager.h"

PhoneBook *RemoteBookSearchScreen::book() const
{
    return PhoneBookManager::instance().getRemotePhoneBook();
}

// A closeCascade message means that a screen above has closed for a new book. The same message
// object goes on to the next screen down, so it must not be deleted here, and the return keeps
// this search from showing itself in between.
void RemoteBookSearchScreen::show(ScreenMsg *message)
{
    if (message && message->getType() == ScreenMsg::closeCascade) {
        ScreenStack::instance().exitScreen(message);
        return;
    }
    PBSearchContactScreen::show(message);
}

void RemoteBookSearchScreen::setListSoftkeys()
{
    setSoftkey(0, "buttonBack");
    setSoftkey(1, "buttonSave");
    setSoftkey(2, "buttonRPBContactOptions");
    setSoftkey(3, "buttonMakeCall");
}

void RemoteBookSearchScreen::actionSave()
{
    saveToLocalWithNotice();
}

// An unchanged book also returns true but leaves the found contacts as they are; only a failure
// refills the list and only a conversion closes the search.
bool RemoteBookSearchScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    int result = 0;
    if (!RemoteBook::updateAnswerFor(this, package, &result))
        return false;
    if (result == RemoteBook::updateFailed)
        setContacts(groupContacts());
    else if (result == RemoteBook::updateConverted)
        ScreenStack::instance().exitScreen(new ScreenMsg(ScreenMsg::closeCascade));
    return true;
}
