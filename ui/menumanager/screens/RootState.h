// The idle screen at the bottom of the stack. When shown it puts the audio into the
// configured standby mode; it owns the screen saver that covers it after a time without
// keys.
#pragma once

#include <map>

#include "menumanager/menuconfig/Vocabulary.h"
#include "menumanager/screens/BaseScreen.h"

class Label;
class ScreenSaver;

namespace MenuConfig {
class RootScreen;
}

class RootState : public BaseScreen {
    Q_OBJECT
public:
    // root: the menu description's root (not owned; may be null).
    RootState(MenuConfig::RootScreen *root, QWidget *window);
    ~RootState() override;

    QString getName() const override { return "RootState"; }
    void show(ScreenMsg *message) override;
    void hide() override;
    // The soft keys' captions in the language just loaded.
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
    // One caption per soft key F1-F4 that the root's default state names.
    void createSoftKeys();

    MenuConfig::RootScreen *m_root;
    std::map<MenuConfig::Key, Label *> m_softKeys;
    QWidget *m_window;
    QLabel *m_account;
    // A child of the window, which may go first.
    QPointer<ScreenSaver> m_saver;
};
