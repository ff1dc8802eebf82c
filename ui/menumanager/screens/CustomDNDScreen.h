// Do-not-disturb per account: one check row per account from the menu description, and a
// soft key that switches all eight accounts at once. Main thread only.
#pragma once

#include "menumanager/screens/MenuState.h"

class CustomDNDScreen : public MenuState {
    Q_OBJECT
public:
    CustomDNDScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    // The opposite of the current row's state for every account (disabled ones too), in one
    // configuration event; every check row follows.
    void actionSetAll() override;
};
