// The idle screen at the bottom of the stack. When shown it puts the audio into the
// configured standby mode.
#pragma once

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class RootScreen;
}

class RootState : public BaseScreen {
    Q_OBJECT
public:
    // root: the menu description's root (not owned; may be null).
    RootState(MenuConfig::RootScreen *root, QWidget *window);

    QString getName() const override { return "RootState"; }
    void show(ScreenMsg *message) override;
    void hide() override;

private:
    MenuConfig::RootScreen *m_root;
    QWidget *m_window;
    QLabel *m_account;
};
