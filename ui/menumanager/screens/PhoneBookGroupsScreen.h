// The groups of the local phonebook: the all-contacts group first, then the groups by name.
// The group under the cursor is the phonebook manager's current group, which the contact
// list, the options and the forms work on. The remote groups list derives from it and
// changes the data source and the soft keys.
#pragma once

#include <QList>

#include "menumanager/screens/Screen.h"
#include "phonebook/PhoneBookGroup.h"

class DynamicFields;
class Label;
class PhoneBook;
namespace MenuConfig {
class MenuScreen;
}

class PhoneBookGroupsScreen : public Screen {
    Q_OBJECT
public:
    // The lists read and copy at most this many groups or contacts.
    static constexpr unsigned kMaxEntries = 2000;

    PhoneBookGroupsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    virtual void updateSoftkeys() {}
    virtual void loadGroups();
    void moveUp() override;
    void moveDown() override;
    // '1'-'9' open that row's group; others, and rows beyond the list, are ignored.
    void pressDigit(char digit) override;

    const QList<PhoneBookGroup> &groups() const { return m_groups; }
    DynamicFields *rows() const { return m_rows; }

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void moveRight() override;

protected:
    // The screen that lists the current group's contacts.
    virtual const char *contactsScreen() const { return "LocalBookContacts"; }
    void readGroups(PhoneBook *book);
    // The group under the cursor becomes current.
    void selectCurrentGroup();

    Label *m_title;
    DynamicFields *m_rows;
    QList<PhoneBookGroup> m_groups;

private:
    // The cursor across hide and show: back from the contacts the same group is selected.
    int m_cursor = 0;
};
