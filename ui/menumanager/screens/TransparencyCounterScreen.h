// The transparency counter: OK stores the value and leaves. Main thread only.
#pragma once

#include "menumanager/screens/BaseCounterScreen.h"

class TransparencyCounterScreen : public BaseCounterScreen {
    Q_OBJECT
public:
    TransparencyCounterScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void actionOk() override;
};
