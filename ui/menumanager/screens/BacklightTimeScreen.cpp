// Backlight time counter.
#include "menumanager/screens/BacklightTimeScreen.h"

#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/Localization.h"

// Gives the base counter a localised seconds unit, renewed before the base handles a language
// change; on OK the base acts first, and only then is the screen left.
BacklightTimeScreen::BacklightTimeScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCounterScreen(config, window)
{
    updateUnit();
}

void BacklightTimeScreen::updateUnit()
{
    // Without a text for the key, the previous unit stays.
    if (const std::string *seconds = Localization::instance().value("loc.sec"))
        m_unit = " " + QString::fromStdString(*seconds);
}

void BacklightTimeScreen::updateLanguage()
{
    updateUnit();
    BaseCounterScreen::updateLanguage();
}

void BacklightTimeScreen::actionOk()
{
    BaseCounterScreen::actionOk();
    ScreenStack::instance().exitScreen(nullptr);
}
