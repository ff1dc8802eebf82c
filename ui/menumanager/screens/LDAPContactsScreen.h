// The directory search: every key sends the typed text to the LDAP lookup program, which
// refills its result table; on its answer the screen lists the stored entries whose names
// contain the text then in the line ("name/number" rows). A result is called or saved into
// the local phonebook.
#pragma once

#include "menumanager/screens/PBSearchContactScreen.h"

class LDAPContactsScreen : public PBSearchContactScreen {
    Q_OBJECT
public:
    LDAPContactsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void setListSoftkeys() override;
    void inputKey(char key) override;

    void sendSearchRequest();
    QList<Contact> queryContacts() const;
    // The lookup program's table is refilled: the rows for the line's text.
    void updateContacts();

public slots:
    void show(ScreenMsg *message) override;
    void actionBackspace() override;
    void actionSave() override;
};
