// The search in a phonebook: the list starts with the current group, and every key typed
// into the line narrows it to the contacts whose name contains the text. A result is
// called, transferred to, or opened in the contact options. The remote book's search and the
// directory search derive from it.
#pragma once

#include <QList>
#include <QPointer>

#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/screens/EntryCallKeys.h"
#include "menumanager/screens/SearchContactScreen.h"
#include "phonebook/Contact.h"

class PBSearchWidget;
class PhoneBook;

class PBSearchContactScreen : public SearchContactScreen {
    Q_OBJECT
public:
    PBSearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~PBSearchContactScreen() override;

    void inputKey(char key) override;
    virtual void setListSoftkeys();
    virtual void setContacts(const QList<Contact> &contacts);

    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    void actionAccount(int account) override;
    void actionGroupListening() override;
    void moveUp() override;
    void moveDown() override;

    // Soft keys by mode; in the list the result under the cursor becomes current.
    void updateState();
    void callCurrentContact();
    bool openNumberChoice();
    PBSearchWidget *contactsWidget() const { return m_contacts; }
    // The save result's notice; null before the first save.
    InfoBanner *banner() const { return m_banner; }

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionBackspace() override;
    void actionTransfer() override;

protected:
    // The book searched: the local one here.
    virtual PhoneBook *book() const;
    // The current group's contacts (at most 2000), or those whose name contains the line's
    // text (all of them).
    QList<Contact> groupContacts() const;
    QList<Contact> searchResult() const;
    // The current contact into the local book; the result in a notice for two seconds.
    void saveToLocalWithNotice();

    PBSearchWidget *m_contacts;
    EntryCallKeys m_keys;

private:
    MenuWindow *m_window;
    // A child of the window, deleted with the screen (or with the window when that goes first).
    QPointer<InfoBanner> m_banner;
};
