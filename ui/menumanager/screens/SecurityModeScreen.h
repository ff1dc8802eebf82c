// The security-mode chooser of a saved Wi-Fi network: storing a mode stores the cipher that
// goes with it in the same request of the configuration daemon. Main thread only.
#pragma once

#include "menumanager/screens/RadioButtonScreen.h"

class SecurityModeScreen : public RadioButtonScreen {
    Q_OBJECT
public:
    // With no stored mode the "None" row is checked.
    SecurityModeScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void setConfigValue(std::string node, std::string param, std::string value) override;
};
