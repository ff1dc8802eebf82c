// The options of the remote group list: save the group into the local phonebook and update
// the remote phonebook. Nothing is deleted here.
#pragma once

#include "menumanager/screens/PBGroupsOptsScreen.h"

class RemoteBookGroupsOptsScreen : public PBGroupsOptsScreen {
    Q_OBJECT
public:
    using PBGroupsOptsScreen::PBGroupsOptsScreen;

    // Any message: the options close onto the list.
    bool processAnswer(ScreenMsg *message) override;
    void setOptionsEnabled(bool enabled) override;
    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
    void actionSave() override;
};
