// The group form over the current group: renames it. A group keeps a name: OK does
// nothing while the line is empty.
#pragma once

#include "menumanager/screens/AddGroupScreen.h"

class EditGroupScreen : public AddGroupScreen {
    Q_OBJECT
public:
    using AddGroupScreen::AddGroupScreen;

public slots:
    void show(ScreenMsg *message) override;
    void actionOk() override;
};
