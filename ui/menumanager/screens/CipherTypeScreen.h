// The cipher chooser of a saved Wi-Fi network: a cipher is stored only together with the
// slot's security mode, and refused while the slot has none. Main thread only.
#pragma once

#include "menumanager/screens/RadioButtonScreen.h"

class CipherTypeScreen : public RadioButtonScreen {
    Q_OBJECT
public:
    using RadioButtonScreen::RadioButtonScreen;

public slots:
    void setConfigValue(std::string node, std::string param, std::string value) override;
};
