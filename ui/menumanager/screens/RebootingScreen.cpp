// The reboot screen: its text, then Quit after the next paint.
#include "menumanager/screens/RebootingScreen.h"

#include <QCoreApplication>
#include <QEvent>

#include "log/Log.h"
#include "menumanager/menuconfig/ConfigObject.h"

namespace {
const char kLogSource[] = "menumanager/screens/RebootingScreen";
}

RebootingScreen::RebootingScreen(MenuConfig::MenuScreen *config, QWidget *window) : BaseScreen(window), m_window(window)
{
    QLabel *text = addLine("rebootingText");
    text->setText(config && config->label() ? QString::fromStdString(*config->label()) : QString("Rebooting"));
}

void RebootingScreen::show(ScreenMsg *message)
{
    BaseScreen::show(message);
    if (m_window && !m_quitPosted) {
        // The screen's own area is painted with the window, so its paint is the sign.
        getMainWidget()->installEventFilter(this);
        getMainWidget()->update();
    }
}

bool RebootingScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_quitPosted) {
        m_quitPosted = true;
        watched->removeEventFilter(this);
        ULOG_INFO("Rebooting shown");
        // Posted, so the paint ends before the program does.
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::Quit));
    }
    return BaseScreen::eventFilter(watched, event);
}
