// The persistent BLF pickup screen. Its rows come with the function keys; for now it logs
// each dialog notice.
#pragma once

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class ConfigObject;
}

class BLFPickupScreen : public BaseScreen {
    Q_OBJECT
public:
    BLFPickupScreen(MenuConfig::ConfigObject *config, QWidget *window);

    QString getName() const override { return "BLFPickup"; }
    // payload of NotifyDialog: dialog id (i32), value byte.
    void process(const uint8_t *payload);

private:
    MenuConfig::ConfigObject *m_config;
};
