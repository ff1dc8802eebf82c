// Message box base.
#include "menumanager/screens/SystemMessageScreen.h"

#include <QLabel>

#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/Label.h"

// Shows one label as the main widget and prepares a timer, owned by the screen, without starting
// it. An incoming call runs actionBack, which is virtual, so a subclass that overrides it also
// decides how the box closes in that case.
SystemMessageScreen::SystemMessageScreen(MenuConfig::ScreenConfig *config, MenuWindow *window)
    : Screen(config, window), m_message(new Label(window ? window->getMainWidget() : nullptr)), m_timer(new QTimer(this))
{
    m_message->setObjectName("MWSystemMessageScreen");
    setMainWidget(m_message);
}

bool SystemMessageScreen::processVoIPCallReceiveInvite(const uint8_t *)
{
    actionBack();
    return false;
}

QString SystemMessageScreen::text() const
{
    return m_message->mainLabel()->text();
}
