// The contacts of the current remote group. A contact can be copied into the local
// phonebook (save key); an update that brought a new remote phonebook closes the list onto
// the reloaded groups.
#pragma once

#include "menumanager/screens/PhoneBookContactsScreen.h"

class RemoteBookContactsScreen : public PhoneBookContactsScreen {
    Q_OBJECT
public:
    using PhoneBookContactsScreen::PhoneBookContactsScreen;

    void loadContacts() override;
    // Save and make-call while the group has contacts.
    void updateSoftkeys() override;
    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    void show(ScreenMsg *message) override;
    void actionSave() override;
};
