// Directory search.
#include "menumanager/screens/LDAPContactsScreen.h"

#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

LDAPContactsScreen::LDAPContactsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : PBSearchContactScreen(config, window)
{
    m_contacts->setLDAPTextBuilder();
}

void LDAPContactsScreen::show(ScreenMsg *message)
{
    BaseScreen::show(message);
    sendSearchRequest();
}

void LDAPContactsScreen::sendSearchRequest()
{
    // By name (0), answered by the completion notice alone (0).
    MessageSender::instance().ldapSearchContact(m_search->text().toStdString(), 0, 0);
}

QList<Contact> LDAPContactsScreen::queryContacts() const
{
    return ldapSearch(PhoneBookManager::instance().getLDAPDatabase(), m_search->text(), false, false);
}

void LDAPContactsScreen::updateContacts()
{
    setContacts(queryContacts());
}

void LDAPContactsScreen::inputKey(char key)
{
    m_search->inputKey(key);
    updateState();
    sendSearchRequest();
}

void LDAPContactsScreen::actionBackspace()
{
    m_search->backspace();
    sendSearchRequest();
    updateState();
}

void LDAPContactsScreen::setListSoftkeys()
{
    setSoftkey(0, "buttonBack");
    setSoftkey(1, "buttonSave");
    setSoftkey(2, QString());
    setSoftkey(3, "buttonMakeCall");
}

void LDAPContactsScreen::actionSave()
{
    saveToLocalWithNotice();
}
