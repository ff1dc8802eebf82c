// The contacts of the current group in the local phonebook, by name. The contact under the
// cursor is the phonebook manager's current contact; the call keys call it, or open the
// number choice when it has several numbers. The remote contacts list derives from it.
#pragma once

#include <QList>

#include "menumanager/screens/EntryCallKeys.h"
#include "menumanager/screens/Screen.h"
#include "phonebook/Contact.h"

class DynamicFields;
class Label;
class PhoneBook;
namespace MenuConfig {
class MenuScreen;
}

class PhoneBookContactsScreen : public Screen {
    Q_OBJECT
public:
    PhoneBookContactsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // The make-call key only while there is a contact.
    virtual void updateSoftkeys();
    virtual void loadContacts();

    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    // The current account's key closes the list; other accounts are ignored.
    void actionAccount(int account) override;
    void actionGroupListening() override;
    void moveUp() override;
    void moveDown() override;

    void selectCurrentContact();
    void callCurrentContact();
    // The choice of numbers for a current contact with two or more; false when not opened.
    bool openNumberChoice();

    const QList<Contact> &contacts() const { return m_contacts; }
    DynamicFields *rows() const { return m_rows; }

    // The contact's first filled number on the current account; "Contacts not found!" and
    // false when it has none.
    static bool callContact(const Contact &contact);
    // The prepared transfer to the contact's first filled number; nothing (logged) without one.
    static void transferToContact(const Contact &contact);
    // "SelectCallingNumberScreen" for the current contact when it has two or more numbers.
    static bool openChoiceForCurrentContact();

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void actionTransfer() override;

protected:
    void readContacts(PhoneBook *book);

    Label *m_title;
    DynamicFields *m_rows;
    QList<Contact> m_contacts;
    EntryCallKeys m_keys;

private:
    int m_cursor = 0;
};
