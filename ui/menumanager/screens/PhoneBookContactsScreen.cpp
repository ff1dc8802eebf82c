// Phonebook contacts list.
#include "menumanager/screens/PhoneBookContactsScreen.h"

#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Lists the current group's contacts and keeps the manager's current contact in step with the
// cursor. Show reads the contacts, fills the rows, restores the cursor and then selects; hide
// saves the cursor and drops the list. Calls, transfers and the number choice work on the
// manager's current contact, not on the row, so code that moves the cursor must also call
// selectCurrentContact. The static helpers use no screen state, and the phonebook search shares
// them.
const char kLogSource[] = "menumanager/screens/PhoneBookContactsScreen";
}

PhoneBookContactsScreen::PhoneBookContactsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new DynamicFields(window ? window->getMainWidget() : nullptr)),
      m_keys({[this] { return openNumberChoice(); }, [this] { callCurrentContact(); }, [this] { actionBack(); }})
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
    // The builder reads m_contacts by index, so the list has to be loaded before the rows are
    // counted. value() gives an empty contact for an index outside the list.
    m_rows->setTextBuilder([this](FieldButton *row, int index) { row->setText(m_contacts.value(index).getName()); });
}

// The group is taken from the manager at the time of the call. A null book gives an empty list.
void PhoneBookContactsScreen::readContacts(PhoneBook *book)
{
    const unsigned group = static_cast<unsigned>(PhoneBookManager::instance().getCurrentGroup().id);
    m_contacts = book ? book->getContacts(0, PhoneBookGroupsScreen::kMaxEntries, group) : QList<Contact>();
}

void PhoneBookContactsScreen::loadContacts()
{
    readContacts(PhoneBookManager::instance().getLocalPhoneBook());
}

void PhoneBookContactsScreen::updateSoftkeys()
{
    setSoftkey(3, m_contacts.isEmpty() ? QString() : QString("buttonMakeCall"));
}

void PhoneBookContactsScreen::show(ScreenMsg *message)
{
    // Loading comes first, because the title aside, everything below depends on m_contacts: row
    // count, row texts, soft key and selection.
    loadContacts();
    ULOG_DEBUG("Contacts size = %d", m_contacts.size());
    m_title->setText(PhoneBookManager::instance().getCurrentGroup().name.toStdString());
    m_rows->setCount(m_contacts.size());
    m_rows->setCurrentIndex(m_cursor);
    updateSoftkeys();
    BaseScreen::show(nullptr);
    // Makes the contact at the restored cursor current, replacing whatever another screen may have
    // left there.
    selectCurrentContact();
    // The message is not used: the base class gets null and it is freed here.
    delete message;
}

void PhoneBookContactsScreen::hide()
{
    // Saved so that the next show returns to the same row. The position is an index, so after a
    // change to the list it may mean another contact.
    m_cursor = m_rows->currentIndex();
    BaseScreen::hide();
    m_contacts.clear();
}

void PhoneBookContactsScreen::selectCurrentContact()
{
    // An index outside the list, as with an empty group, sets an empty contact, so the keys cannot
    // act on one from a group viewed earlier.
    const int index = m_rows->currentIndex();
    PhoneBookManager::instance().setCurrentContact(index >= 0 && index < m_contacts.size() ? m_contacts.at(index)
                                                                                           : Contact());
}

void PhoneBookContactsScreen::moveUp()
{
    m_rows->selectPrevious();
    selectCurrentContact();
}

void PhoneBookContactsScreen::moveDown()
{
    m_rows->selectNext();
    selectCurrentContact();
}

// True means the number was handed to the calls manager, not that the call was answered.
bool PhoneBookContactsScreen::callContact(const Contact &contact)
{
    const QString number = contact.getFirstNumber();
    if (number.isEmpty()) {
        ULOG_ERROR("Contacts not found!");
        return false;
    }
    CallsManager::getInstance().processMakeCall(number.toStdString());
    return true;
}

void PhoneBookContactsScreen::transferToContact(const Contact &contact)
{
    // The first filled number: a contact stored with only its second number still transfers.
    const QString number = contact.getFirstNumber();
    if (number.isEmpty()) {
        ULOG_ERROR("Contacts not found!");
        return;
    }
    CallsManager::getInstance().transferToNumber(number.toStdString());
}

bool PhoneBookContactsScreen::openChoiceForCurrentContact()
{
    // With one number this returns false and opens nothing; with two it opens the choice and
    // returns true.
    if (PhoneBookManager::instance().getCurrentContact().getNumbersCount() < 2)
        return false;
    ScreenStack::instance().showScreen(ScreenFactory::instance().create("SelectCallingNumberScreen"), nullptr);
    return true;
}

// Drops callContact's result: a contact without a number is only logged.
void PhoneBookContactsScreen::callCurrentContact()
{
    callContact(PhoneBookManager::instance().getCurrentContact());
}

bool PhoneBookContactsScreen::openNumberChoice()
{
    return openChoiceForCurrentContact();
}

bool PhoneBookContactsScreen::actionOffhook(BaseScreen *)
{
    m_keys.offhook();
    return true;
}

bool PhoneBookContactsScreen::actionOnhook()
{
    m_keys.onhook();
    return true;
}

bool PhoneBookContactsScreen::actionSpeaker(BaseScreen *)
{
    m_keys.speaker();
    return true;
}

bool PhoneBookContactsScreen::actionHeadset(BaseScreen *)
{
    m_keys.headset();
    return true;
}

void PhoneBookContactsScreen::actionMakeCall()
{
    m_keys.makeCall();
}

// OK shares the make-call path, so it does not bypass the number choice by calling directly.
void PhoneBookContactsScreen::actionOk()
{
    actionMakeCall();
}

void PhoneBookContactsScreen::actionAccount(int account)
{
    if (account == AccountManager::instance().currentAccount())
        actionBack();
}

void PhoneBookContactsScreen::actionGroupListening()
{
    EntryCallKeys::groupListening();
}

void PhoneBookContactsScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void PhoneBookContactsScreen::actionTransfer()
{
    transferToContact(PhoneBookManager::instance().getCurrentContact());
}
