// "UpgradeFW": shown while a firmware upgrade runs; the window drops every event and key
// while it is on top.
#pragma once

#include "menumanager/screens/SystemMessageScreen.h"

class UpgradeScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    UpgradeScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void updateLanguage() override;
};
