// The groups of the remote phonebook. A real group can be copied into the local phonebook
// with its contacts (save key); an update that brought a new remote phonebook reloads the
// list, and the close of an update's screens ends here.
#pragma once

#include "menumanager/screens/PhoneBookGroupsScreen.h"

class RemoteBookGroupsScreen : public PhoneBookGroupsScreen {
    Q_OBJECT
public:
    using PhoneBookGroupsScreen::PhoneBookGroupsScreen;

    void loadGroups() override;
    // Save only on a real group.
    void updateSoftkeys() override;
    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    void show(ScreenMsg *message) override;
    void actionSave() override;

protected:
    const char *contactsScreen() const override { return "RemoteBookContacts"; }
};
