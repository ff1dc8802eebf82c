// A volume counter: the volume keys step it like its soft keys (no audio volume changes
// while it is shown); OK stores the value and leaves. Main thread only.
#pragma once

#include "menumanager/screens/BaseCounterScreen.h"

class SoundVolumeScreen : public BaseCounterScreen {
    Q_OBJECT
public:
    SoundVolumeScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

public slots:
    void actionOk() override;
    void actionIncreaseVolume(VolumeViewWidget *volumeWidget) override;
    void actionDecreaseVolume(VolumeViewWidget *volumeWidget) override;
};
