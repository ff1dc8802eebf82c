// Volume counter.
#include "menumanager/screens/SoundVolumeScreen.h"

#include "menumanager/ScreenStack.h"

// Maps the volume keys to the counter's own steps, ignoring the widget passed in, and leaves the
// screen on OK.
SoundVolumeScreen::SoundVolumeScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCounterScreen(config, window)
{
}

void SoundVolumeScreen::actionIncreaseVolume(VolumeViewWidget *)
{
    actionIncrease();
}

void SoundVolumeScreen::actionDecreaseVolume(VolumeViewWidget *)
{
    actionDecrease();
}

void SoundVolumeScreen::actionOk()
{
    // The base handles the value first; leaving comes last, so that the screen is still in place
    // while it is stored.
    BaseCounterScreen::actionOk();
    ScreenStack::instance().exitScreen(nullptr);
}
