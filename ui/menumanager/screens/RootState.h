// The idle screen at the bottom of the stack: the status line, the clock, the banners of
// missed calls and new voice mail, and the root soft keys over the idle picture. Lifting the
// handset, the speaker, headset, account and redial keys start the next call from here; the
// navigation keys run the functions configured for them. It owns the screen saver that
// covers it after a time without keys, and sets how translucent its panels are.
#pragma once

#include <QPointer>

#include <list>
#include <string>

#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/screens/Screen.h"

class BannerController;
class CustomQWidget;
class QGridLayout;
class RSTopWidget;
class ScreenSaver;
class Softkey;
class TimeDateWidget;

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

    bool actionOffhook(BaseScreen *dialNumber) override;
    // Putting the handset down on the idle screen changes nothing.
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionRedial() override;
    // The call device by the hook, then the account and its line key.
    void actionAccount(int account) override;
    void moveUp() override;
    void moveDown() override;
    void moveLeft() override;
    void moveRight() override;
    // payload: call id first. The call's screen goes; the tone stops unless a call rings.
    bool processVoIPEndCall(const uint8_t *payload) override;
    void configNotify(const ObserverKeyList &keys) override;

    // The name the screen stack and its logs have always used for the idle screen.
    QString getName() const override { return "RootState"; }

    // Every key the window gets: the saver's countdown starts anew while the root is on top.
    void restartScreenSaver();
    // A wake-up (0 a key of an expansion module, 1 a BLF change the saver may ignore):
    // closes the saver over the root.
    void wakeUp(int reason);
    void wakeUp() { wakeUp(0); }

    // Transparency of "config.UserInterface.Common" (0-100, 80 when unreadable) as the
    // panels' opacity.
    static double readAlpha();
    double alpha() const { return m_alpha; }
    ScreenSaver *screenSaver() const;
    BannerController *bannerController() const { return m_banners; }
    InfoBanner *missedCallsBanner() const { return m_missedBanner; }
    InfoBanner *newVMailsBanner() const { return m_vmailsBanner; }
    RSTopWidget *statusLine() const { return m_statusLine; }
    TimeDateWidget *clock() const { return m_clock; }
    Softkey *navigationKey(int key) const;

public slots:
    void show(ScreenMsg *msg) override;
    void hide() override;
    // The status line again: its show refreshes the mute and service icons.
    void actionChangeAccount() override;
    void actionOk() override;
    void actionBack() override;
    void updateLanguage() override;
    void processOpenBanner();
    void processOpenScreenSaver();
    void processCloseScreenSaver();

private:
    void applyStyle();
    void executeKey(int key);

    MenuWindow *m_window;
    RSTopWidget *m_statusLine = nullptr;
    CustomQWidget *m_mainPanel = nullptr;
    QGridLayout *m_grid = nullptr;
    TimeDateWidget *m_clock = nullptr;
    // NavOk to NavBack: never shown, they hold the commands configured for those keys.
    Softkey *m_navigation[6] = {};
    BannerController *m_banners;
    // A child of the window, which may go first.
    QPointer<ScreenSaver> m_saver;
    // Children of the window that borrow the soft-key bar: they go with this screen.
    QPointer<InfoBanner> m_missedBanner;
    QPointer<InfoBanner> m_vmailsBanner;
    double m_alpha;
    std::list<std::string> m_keys;
};
