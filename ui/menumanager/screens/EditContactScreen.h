// The contact form over the current contact: the name and numbers are rewritten in place,
// the contact keeps its id and group.
#pragma once

#include "menumanager/screens/AddContactScreen.h"

class EditContactScreen : public AddContactScreen {
    Q_OBJECT
public:
    using AddContactScreen::AddContactScreen;

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
};
