// "Rebooting": the last screen of the program (SIGTERM). Once the window has painted it,
// the screen posts the Quit event to the window, which ends the program cleanly.
#pragma once

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class MenuScreen;
}

class RebootingScreen : public BaseScreen {
    Q_OBJECT
public:
    RebootingScreen(MenuConfig::MenuScreen *config, QWidget *window);
    QString getName() const override { return "Rebooting"; }
    void show(ScreenMsg *message) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_quitPosted = false;
};
