// The details of one scanned Wi-Fi network: the information rows of the menu description,
// read once from that network's WiFiNetworks row. Main thread only.
#pragma once

#include "menumanager/screens/InfoEnumScreen.h"

class WiFiAvailableNetworkInfoScreen : public InfoEnumScreen {
    Q_OBJECT
public:
    WiFiAvailableNetworkInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    // Before the screen is shown: the WiFiNetworks row id (bound as a value when read).
    void setNetworkId(int id);
    const QString &filter() const { return m_defaultFilter; }
};
