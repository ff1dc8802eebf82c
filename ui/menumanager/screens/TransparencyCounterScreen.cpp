// Transparency counter.
#include "menumanager/screens/TransparencyCounterScreen.h"

#include "menumanager/ScreenStack.h"

// Counter screen that closes itself on OK: the base handles the value first, and only then does
// the screen leave the stack.
TransparencyCounterScreen::TransparencyCounterScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCounterScreen(config, window)
{
}

void TransparencyCounterScreen::actionOk()
{
    BaseCounterScreen::actionOk();
    ScreenStack::instance().exitScreen(nullptr);
}
