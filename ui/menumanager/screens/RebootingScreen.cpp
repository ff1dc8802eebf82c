// The reboot box: its text, then Quit after the window's next paint.
#include "menumanager/screens/RebootingScreen.h"

#include <QEvent>

#include "log/Log.h"
#include "menumanager/BacklightController.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/BaseTopWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
const char kLogSource[] = "menumanager/screens/RebootingScreen";
}

RebootingScreen::RebootingScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SystemMessageScreen(config, window), m_window(window)
{
    auto *header = new BaseTopWidget(window ? window->getTopWidget() : nullptr);
    header->hide();
    setTopWidget(header);
    updateLanguage();
}

void RebootingScreen::updateLanguage()
{
    auto *config = dynamic_cast<MenuConfig::RebootingScreenConfig *>(getConfig());
    if (config && config->text())
        m_message->setText(*config->text());
    BaseScreen::updateLanguage();
}

void RebootingScreen::show(ScreenMsg *msg)
{
    BacklightController &backlight = BacklightController::instance();
    backlight.disable(backlight.activeBrightness());
    BaseScreen::show(msg);
    // Only paints of the window that come after the box is shown count: an earlier paint
    // could still show the screen before it.
    if (m_window && !m_quitPosted) {
        m_window->installEventFilter(this);
        m_window->update();
    }
}

bool RebootingScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_quitPosted) {
        m_quitPosted = true;
        ULOG_INFO("Rebooting shown");
        // Posted: the paint and the display's flush end before the program does.
        EventSender::instance().postEvent(new QEvent(QEvent::Quit));
    }
    return SystemMessageScreen::eventFilter(watched, event);
}
