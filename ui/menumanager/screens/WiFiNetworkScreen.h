// The edit screen of one saved Wi-Fi network: rows opening the choosers and input screens of
// the slot's security mode, name, SSID, cipher, login and password, with the rows the mode
// does not use greyed. It follows the slot's mode while open. Main thread only.
#pragma once

#include <list>
#include <string>

#include "menumanager/screens/MenuState.h"

class WiFiNetworkScreen : public MenuState {
    Q_OBJECT
public:
    WiFiNetworkScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~WiFiNetworkScreen() override;

    void configNotify(const ObserverKeyList &keys) override;

    const std::string &slotNode() const { return m_slotNode; }
    const std::string &securityMode() const { return m_securityMode; }

private:
    void buildRows();
    void addParamRow(const std::string &child);
    void updateSecurityRows();

    std::string m_slotNode;
    std::string m_securityMode;
    int m_rowCount = 0;
    std::list<std::string> m_keys;
};
