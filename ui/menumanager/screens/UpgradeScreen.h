// "UpgradeFW": shown while a firmware upgrade runs; the window drops every event and key
// while it is on top.
#pragma once

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class MenuScreen;
}

class UpgradeScreen : public BaseScreen {
    Q_OBJECT
public:
    UpgradeScreen(MenuConfig::MenuScreen *config, QWidget *window);
    QString getName() const override { return "UpgradeFW"; }
};
