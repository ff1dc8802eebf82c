// The directory search: every key sends the typed text to the LDAP lookup program, which
// refills its result table; on its answer the screen lists the stored entries whose names
// contain the text then in the line ("name/number" rows). A search that fails empties the
// list and says that the directory cannot be reached (or that it is switched off), until the
// next answer. A result is called or saved into the local phonebook.
#pragma once

#include "menumanager/screens/PBSearchContactScreen.h"

class QLabel;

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
    // The lookup program could not search (server down, refused, no answer in time), or
    // did not because the directory is switched off.
    void searchFailed(bool directoryOff);
    // The failure's text, or empty while none is shown.
    QString notice() const;

public slots:
    void show(ScreenMsg *message) override;
    void actionBackspace() override;
    void actionSave() override;

private:
    QLabel *m_notice;
};
