// Display brightness counter.
#include "menumanager/screens/BrightnessScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/BacklightController.h"
#include "menumanager/ScreenStack.h"

namespace {
const char kLogSource[] = "menumanager/screens/BrightnessScreen";
}  // namespace

BrightnessScreen::BrightnessScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCounterScreen(config, window)
{
    if (!m_config)
        ULOG_ERROR("Config is null!!!");
}

void BrightnessScreen::show(ScreenMsg *msg)
{
    BaseCounterScreen::show(msg);
    // Only a broken stored level is negative (as unsigned, a huge one): the display keeps the
    // controller's level.
    if (m_value < 0)
        BacklightController::instance().disable();
    else
        BacklightController::instance().disable(static_cast<unsigned>(m_value));
}

void BrightnessScreen::hide()
{
    BaseScreen::hide();
    BacklightController::instance().enable();
}

void BrightnessScreen::actionIncrease()
{
    BaseCounterScreen::actionIncrease();
    if (m_value <= m_end)
        preview();
}

void BrightnessScreen::actionDecrease()
{
    BaseCounterScreen::actionDecrease();
    if (m_value >= m_begin)
        preview();
}

void BrightnessScreen::preview()
{
    if (m_value >= 0)
        BacklightController::instance().applyBrightness(static_cast<unsigned>(m_value));
}

void BrightnessScreen::actionOk()
{
    if (m_value < 0) {
        ULOG_ERROR("Brightness %d refused: brightness not saved", m_value);
        ScreenStack::instance().showInternalError();
        return;
    }
    BacklightController &backlight = BacklightController::instance();
    const unsigned active = backlight.activeBrightness();
    const unsigned inactive = backlight.inactiveBrightness();
    if (m_param == "BrightnessActive")
        backlight.setActiveBrightness(static_cast<unsigned>(m_value));
    else if (m_param == "BrightnessInactive")
        backlight.setInactiveBrightness(static_cast<unsigned>(m_value));
    else
        ULOG_WARNING("Unknown param name: %s", m_param.c_str());

    int storedInactive = 0;
    if (m_node.empty() || !RConfiguration::instance().getInt(m_node, "BrightnessInactive", storedInactive)) {
        // Nothing is stored: the controller goes back to the levels the configuration holds,
        // and the screen stays open to say so.
        ULOG_ERROR("BrightnessInactive not readable: brightness not saved");
        backlight.setLevels(active, inactive);
        ScreenStack::instance().showInternalError();
        return;
    }
    // The configuration never holds an inactive level above the active one between the two
    // writes: a lowered inactive level goes first.
    const unsigned newActive = backlight.activeBrightness();
    const unsigned newInactive = backlight.inactiveBrightness();
    if (storedInactive > static_cast<int>(newActive)) {
        saveValue(m_node, "BrightnessInactive", static_cast<int>(newInactive));
        saveValue(m_node, "BrightnessActive", static_cast<int>(newActive));
    } else {
        saveValue(m_node, "BrightnessActive", static_cast<int>(newActive));
        saveValue(m_node, "BrightnessInactive", static_cast<int>(newInactive));
    }
    ScreenStack::instance().exitScreen(nullptr);
}
