// "Rebooting": the last screen of the program (SIGTERM). It keeps the display lit and, once
// the window has painted with it shown, posts the Quit event to the window.
#pragma once

#include "menumanager/screens/SystemMessageScreen.h"

class RebootingScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    RebootingScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void show(ScreenMsg *msg) override;
    void updateLanguage() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MenuWindow *m_window;
    bool m_quitPosted = false;
};
