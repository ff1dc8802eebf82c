// The search in the remote phonebook: the search of the local one over the remote data,
// with a save key that copies the result into the local phonebook. A failed update puts the
// whole group back; a new remote phonebook closes the search onto the reloaded groups.
#pragma once

#include "menumanager/screens/PBSearchContactScreen.h"

class RemoteBookSearchScreen : public PBSearchContactScreen {
    Q_OBJECT
public:
    using PBSearchContactScreen::PBSearchContactScreen;

    void setListSoftkeys() override;
    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    void show(ScreenMsg *message) override;
    void actionSave() override;

protected:
    PhoneBook *book() const override;
};
