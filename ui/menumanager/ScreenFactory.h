// Turns a screen name of the menu description into a live screen: the class of its screen
// type, wired into the window's frame and the screen stack. Five screens are persistent
// and made once, on first request; every other request makes a new screen, which the
// caller (then the screen stack) owns. Main thread only.
#pragma once

#include <string>

class BaseScreen;
class BLFPickupScreen;
class CallScreen;
class MenuWindow;
class QWidget;
namespace MenuConfig {
class ConfigObject;
class RootScreen;
class ScreenConfig;
}  // namespace MenuConfig

class ScreenFactory {
public:
    // Made on first use, never freed.
    static ScreenFactory &instance();

    void setMenuWindow(MenuWindow *window) { m_window = window; }
    void setMenuConfig(MenuConfig::RootScreen *root) { m_root = root; }

    // Tree screens first, then free screens; null (with an error line) when absent.
    MenuConfig::ConfigObject *getConfigObject(const std::string &name) const;
    // The same, for a screen with soft keys; null when absent or of another kind.
    MenuConfig::ScreenConfig *screenConfig(const std::string &name) const;
    // A new screen, or the persistent one for the dial-number and BLF pickup types; null
    // for a name or type without a screen class.
    // A system settings screen asked for outside them makes the access check instead, which
    // opens the wanted one after a correct entry.
    BaseScreen *create(const std::string &name);
    // Without that check: for the check itself.
    BaseScreen *createByConfig(MenuConfig::ConfigObject *config);

    BaseScreen *getRootState();
    CallScreen *getCallScreen();
    BaseScreen *getDialNumber();
    BaseScreen *getErrorScreen();
    BLFPickupScreen *getBLFPickup();

    // The screen's three area widgets go into the window's frame.
    void attachWidgets(BaseScreen *screen);
    // The same for a screen made elsewhere: into the frame of a main window, or children of
    // any other widget (hidden either way).
    static void placeWidgets(BaseScreen *screen, QWidget *window);
    // The screen's enterToScreen shows it on the screen stack.
    void connectEnterSignal(BaseScreen *screen);

    // For tests: forget the window and the persistent screens (which are not deleted).
    void reset();

private:
    ScreenFactory() = default;
    // Construct, wire and return.
    BaseScreen *wire(BaseScreen *screen);

    MenuWindow *m_window = nullptr;
    MenuConfig::RootScreen *m_root = nullptr;
    BaseScreen *m_rootState = nullptr;
    CallScreen *m_callScreen = nullptr;
    BaseScreen *m_dialNumber = nullptr;
    BaseScreen *m_errorScreen = nullptr;
    BLFPickupScreen *m_blfPickup = nullptr;
};
