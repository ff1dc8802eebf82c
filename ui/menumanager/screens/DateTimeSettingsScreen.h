// The date and time menu: the rows of the menu description, with the manual-setting row
// and the time-server row enabled or greyed by the time mode ("Manual" or "NTP"), followed
// while the menu is open. Main thread only.
#pragma once

#include <list>
#include <string>

#include "menumanager/screens/MenuState.h"

class DateTimeSettingsScreen : public MenuState {
    Q_OBJECT
public:
    DateTimeSettingsScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~DateTimeSettingsScreen() override;

    void configNotify(const ObserverKeyList &keys) override;

private:
    // Any mode other than "Manual" and "NTP", or none, leaves the rows as they are.
    void updateFields();

    std::list<std::string> m_keys;
};
