// Phonebook groups list.
#include "menumanager/screens/PhoneBookGroupsScreen.h"

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Lists the groups and makes the one under the cursor the manager's current group, which the
// contacts screen reads when it loads. Each cursor change is therefore followed by
// selectCurrentGroup, and only then by updateSoftkeys, so an override sees the new group. Show
// reloads the groups and restores the cursor; hide saves it and empties the list.
const char kLogSource[] = "menumanager/screens/PhoneBookGroupsScreen";
}

PhoneBookGroupsScreen::PhoneBookGroupsScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new DynamicFields(window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
    m_rows->addArrowIcons();
    // Rows take their text from m_groups, so loadGroups has to run before setCount.
    m_rows->setTextBuilder([this](FieldButton *row, int index) { row->setText(m_groups.value(index).name); });
}

void PhoneBookGroupsScreen::readGroups(PhoneBook *book)
{
    m_groups = book ? book->getGroups(0, kMaxEntries) : QList<PhoneBookGroup>();
}

void PhoneBookGroupsScreen::loadGroups()
{
    readGroups(PhoneBookManager::instance().getLocalPhoneBook());
}

void PhoneBookGroupsScreen::selectCurrentGroup()
{
    // With an empty list value() returns a default group, which then becomes current.
    PhoneBookManager::instance().setCurrentGroup(m_groups.value(m_rows->currentIndex()));
}

void PhoneBookGroupsScreen::show(ScreenMsg *message)
{
    loadGroups();
    ULOG_DEBUG("Groups size = %d", m_groups.size());
    m_rows->setCount(m_groups.size());
    m_rows->setCurrentIndex(m_cursor);
    BaseScreen::show(nullptr);
    selectCurrentGroup();
    updateSoftkeys();
    delete message;
}

void PhoneBookGroupsScreen::hide()
{
    // Read before the list is emptied, for the next show to restore.
    m_cursor = m_rows->currentIndex();
    BaseScreen::hide();
    m_groups.clear();
}

void PhoneBookGroupsScreen::moveUp()
{
    m_rows->selectPrevious();
    selectCurrentGroup();
    updateSoftkeys();
}

void PhoneBookGroupsScreen::moveDown()
{
    m_rows->selectNext();
    selectCurrentGroup();
    updateSoftkeys();
}

void PhoneBookGroupsScreen::pressDigit(char digit)
{
    // '3' gives index 2: it opens the third group, but is ignored when there are only two.
    const int index = digit - '1';
    if (digit < '1' || digit > '9' || index >= m_groups.size())
        return;
    m_rows->setCurrentIndex(index);
    // Selected before actionOk, so that the contacts screen opens on the group of the digit.
    selectCurrentGroup();
    actionOk();
}

void PhoneBookGroupsScreen::actionOk()
{
    ULOG_INFO("Current group: %s", qPrintable(m_groups.value(m_rows->currentIndex()).name));
    // The name comes from a virtual method, so a derived list opens its own contacts screen from
    // here.
    ScreenStack::instance().enterScreen(ScreenFactory::instance().create(contactsScreen()), nullptr);
}

void PhoneBookGroupsScreen::moveRight()
{
    actionOk();
}

void PhoneBookGroupsScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}
