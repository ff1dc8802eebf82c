// The idle screen at the bottom of the stack. When shown it puts the audio into the
// configured standby mode; it owns the screen saver that covers it after a time without
// keys.
#pragma once

#include "menumanager/screens/Screen.h"

class QLabel;
class ScreenSaver;

namespace MenuConfig {
class RootScreen;
}

class RootState : public Screen {
    Q_OBJECT
public:
    // root: the menu description's root (not owned; may be null). Its soft keys make the
    // bar "rootSoftKeys"; the "_goto" key opens the menu.
    RootState(MenuConfig::RootScreen *root, MenuWindow *window);
    ~RootState() override;

    // The name the screen stack and its logs have always used for the idle screen.
    QString getName() const override { return "RootState"; }
    void show(ScreenMsg *message) override;
    void hide() override;
    // The soft keys' captions in the language just loaded (logged).
    void updateLanguage() override;

    // Every key the window gets: the saver's countdown starts anew while the root is on top.
    void restartScreenSaver();
    // A wake-up (0 a key of an expansion module, 1 a BLF change the saver may ignore):
    // closes the saver over the root.
    void wakeUp(int reason);
    void wakeUp() { wakeUp(0); }
    ScreenSaver *screenSaver() const;

public slots:
    void processCloseScreenSaver();

private:
    MenuWindow *m_window;
    QLabel *m_account;
    // A child of the window, which may go first.
    QPointer<ScreenSaver> m_saver;
};
