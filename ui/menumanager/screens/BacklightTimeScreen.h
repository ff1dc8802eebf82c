// The backlight time counter: the value in seconds with the localised unit; OK stores it
// and leaves. Main thread only.
#pragma once

#include "menumanager/screens/BaseCounterScreen.h"

class BacklightTimeScreen : public BaseCounterScreen {
    Q_OBJECT
public:
    BacklightTimeScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void actionOk() override;
    void updateLanguage() override;

private:
    void updateUnit();
};
