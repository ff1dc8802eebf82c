// The options of one saved Wi-Fi network: edit, move up, move down, delete and delete all.
// A confirmed deletion goes to the configuration daemon as eDelete of the slot node (all:
// slots 5 to 1), and the saved list rebuilds from the notices. Main thread only.
#pragma once

#include "menumanager/screens/MenuState.h"

class WiFiSavedNetworksOptionsScreen : public MenuState {
    Q_OBJECT
public:
    WiFiSavedNetworksOptionsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Both before the screen is shown: the slot (1-5) the options act on, then its rows.
    void setSlot(int slot) { m_slot = slot; }
    int slot() const { return m_slot; }
    void fillOptions();

public slots:
    // A confirmed answer of a delete question deletes and leaves; when a deletion could not
    // be sent, the screen stays under the internal error box.
    void show(ScreenMsg *msg) override;

private:
    // False when a request could not be sent (delete all stops there).
    bool deleteNetwork();
    bool deleteAllNetworks();
    // Leaves this screen, then moves the network on the saved list below.
    void moveOnList(bool up);

    int m_slot = -1;
};
