// The display brightness counter: while it is shown the backlight controller is held off
// and every step is shown at once; OK hands the level to the controller, which keeps the
// active level not below the inactive one, stores both levels and leaves. Main thread only.
#pragma once

#include "menumanager/screens/BaseCounterScreen.h"

class BrightnessScreen : public BaseCounterScreen {
    Q_OBJECT
public:
    BrightnessScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void show(ScreenMsg *msg) override;
    void hide() override;
    void actionOk() override;
    void actionIncrease() override;
    void actionDecrease() override;

private:
    // Shows the counter's value on the display when it is a level (not negative).
    void preview();
};
