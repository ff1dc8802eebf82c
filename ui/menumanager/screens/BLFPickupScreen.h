// The persistent BLF pickup screen. Its rows come with the function keys; for now it logs
// each dialog notice.
#pragma once

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class ConfigObject;
}

// A dialog of a watched line that a pickup can take: not started by the line (direction 1)
// and still trying, proceeding or early (states 2 to 4).
bool isPickupDialog(int direction, int state);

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
