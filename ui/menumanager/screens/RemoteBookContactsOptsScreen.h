// The options of the remote contact list: details, save the contact, search and update the
// remote phonebook. Nothing is deleted here.
#pragma once

#include "menumanager/screens/PBContactsOptsScreen.h"

class RemoteBookContactsOptsScreen : public PBContactsOptsScreen {
    Q_OBJECT
public:
    using PBContactsOptsScreen::PBContactsOptsScreen;

    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionSave() override;
};
