// The base of every screen built from an entry of the menu description: it keeps the
// entry's configuration, takes the entry's soft-key bar as its bottom widget and wires each
// soft key to the action its button type names. Name, type and label come from the entry.
#pragma once

#include "menumanager/screens/BaseScreen.h"

class MenuWindow;
class SoftkeyWidget;
namespace MenuConfig {
class MenuScreen;
class ScreenConfig;
}

class Screen : public BaseScreen {
    Q_OBJECT
public:
    // config: owned by the menu model (may be null: no soft keys, type 88); window: the
    // parent of the bar until the factory places it.
    Screen(MenuConfig::ScreenConfig *config, MenuWindow *window);

    MenuConfig::ScreenConfig *getConfig() const { return m_config; }
    SoftkeyWidget *getSoftkeys() const { return m_softkeys; }
    // A bottom button of this screen into a position 0-3; an unknown name leaves it empty.
    void setSoftkey(int position, const QString &name);
    void setDefaultSoftkeys();

    // The bar goes back to its default keys for the next use.
    void exit() override;
    // Back, when the bar shows a "buttonBack" key.
    void moveLeft() override;
    void onSoftkeyClicked(int key) override;
    QString getName() const override;
    int getType() const override;
    QString getLabel() const override;

    // Connects softkey's action to the slot of screen its button type names.
    static void connectSoftkey(BaseScreen *screen, Softkey *softkey);

private:
    void initSoftkeys();

    MenuConfig::ScreenConfig *m_config;
    SoftkeyWidget *m_softkeys = nullptr;
};
