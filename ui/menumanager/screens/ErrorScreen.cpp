// Error screen.
#include "menumanager/screens/ErrorScreen.h"

#include <QLabel>

#include "menumanager/ScreenStack.h"

ErrorScreen::ErrorScreen(QWidget *window) : BaseScreen(window), m_text(addLine("errorText"))
{
    m_text->setWordWrap(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ErrorScreen::timeUp);
}

void ErrorScreen::show(ScreenMsg *message)
{
    if (auto *error = dynamic_cast<ErrorMessage *>(message)) {
        m_text->setText(error->getText());
        m_timer.start(std::max(0, error->getTime()));
    }
    BaseScreen::show(message);
}

void ErrorScreen::exit()
{
    m_timer.stop();
    BaseScreen::exit();
}

QString ErrorScreen::text() const
{
    return m_text->text();
}

void ErrorScreen::timeUp()
{
    ScreenStack &stack = ScreenStack::instance();
    if (stack.top() == this)
        stack.exitScreen(nullptr);
}
