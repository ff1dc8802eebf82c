// Directory search.
#include "menumanager/screens/LDAPContactsScreen.h"

#include <QBoxLayout>
#include <QLabel>

#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/menuconfig/Localization.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

// Searches a directory through a separate lookup whose answer comes later. Showing the screen or
// editing the line sends the current text as a request; the answer arrives as updateContacts(),
// which reads the result table, or as searchFailed(), which empties the list and shows a notice.
// The notice label sits in the contact widget's layout and stays hidden until a search fails.
LDAPContactsScreen::LDAPContactsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : PBSearchContactScreen(config, window), m_notice(new QLabel(m_contacts))
{
    m_contacts->setLDAPTextBuilder();
    // Below the line and its (then empty) list, above the widget's closing stretch.
    m_notice->setAlignment(Qt::AlignCenter);
    // Lets a long translation break into lines instead of widening the screen.
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setStyleSheet("font-size: 28px;");
    if (auto *layout = qobject_cast<QBoxLayout *>(m_contacts->layout()))
        layout->insertWidget(1, m_notice);
    m_notice->hide();
}

// A request goes out on every show, even with an empty line, so the list does not depend on a key
// being pressed first.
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

// Filters by the text in the line now, not by the text that was sent: if "An" was asked for and
// the line has become "Ann" when the answer comes, the rows are those for "Ann".
QList<Contact> LDAPContactsScreen::queryContacts() const
{
    return ldapSearch(PhoneBookManager::instance().getLDAPDatabase(), m_search->text(), false, false);
}

// The notice goes first, so an earlier failure is not left standing above fresh rows.
void LDAPContactsScreen::updateContacts()
{
    m_notice->hide();
    m_notice->clear();
    setContacts(queryContacts());
}

void LDAPContactsScreen::searchFailed(bool directoryOff)
{
    // The table holds an older search's rows: they must not pass for results of this text.
    setContacts({});
    updateState();
    const std::string text =
        directoryOff ? Localization::instance().text("loc.directoryOff", "The LDAP directory is switched off")
                     : Localization::instance().text("loc.directoryUnreachable", "The LDAP directory cannot be reached");
    m_notice->setText(QString::fromStdString(text));
    m_notice->show();
}

// Tests isHidden() rather than isVisible(): a label inside a window that is not on display is not
// visible, yet its notice still counts as shown.
QString LDAPContactsScreen::notice() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

// The line must take the key before the request is sent, since the request reads its text from the
// line.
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

// The third key is cleared on purpose, so that no key of the previous bar stays there.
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
