// Remote phonebook update.
#include "menumanager/screens/RemoteBookUpdateScreen.h"

#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/RemoteBookResults.h"

// Two timers share the work: m_timer bounds the wait for the answer and m_closeTimer the time the
// error stays up. Both are single-shot, and they run one after the other.
RemoteBookUpdateScreen::RemoteBookUpdateScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SystemMessageScreen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_closeTimer(new QTimer(this))
{
    setTopWidget(m_title);
    m_timer->setSingleShot(true);
    m_closeTimer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RemoteBookUpdateScreen::setErrorState);
    connect(m_closeTimer, &QTimer::timeout, this, &RemoteBookUpdateScreen::actionBack);
}

// Each show sends a new request and starts the wait for its answer. Unlike the save result, the
// message is not read or deleted here but handed on to the base.
void RemoteBookUpdateScreen::show(ScreenMsg *message)
{
    m_message->setText(Localization::instance().value("loc.updateProcess"));
    MessageSender::instance().updateRemoteBook();
    m_timer->start(kResponseMs);
    BaseScreen::show(message);
}

// Entered when the response timer runs out or when a failure is answered. Without any answer the
// screen goes back 5000 + 2000 = 7000 ms after it was shown.
void RemoteBookUpdateScreen::setErrorState()
{
    m_message->setText(Localization::instance().value("loc.updateError"));
    m_closeTimer->start(kErrorMs);
}

// An answer that arrives while the error is still displayed counts too: any result but
// updateFailed closes the screens after all, and a late failure starts the two seconds of the
// error again.
bool RemoteBookUpdateScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    int result = 0;
    if (!RemoteBook::updateAnswerFor(this, package, &result))
        return false;
    if (result == RemoteBook::updateFailed) {
        // The answer is in: the response timer would only bring the error back.
        m_timer->stop();
        setErrorState();
    } else {
        ScreenStack::instance().exitScreen(new ScreenMsg(ScreenMsg::closeCascade));
    }
    return true;
}

void RemoteBookUpdateScreen::stopTimers()
{
    m_timer->stop();
    m_closeTimer->stop();
}

// Both timers stop before the screen goes, so that neither changes the text nor calls actionBack()
// once it is hidden.
void RemoteBookUpdateScreen::hide()
{
    stopTimers();
    SystemMessageScreen::hide();
}

void RemoteBookUpdateScreen::actionBack()
{
    stopTimers();
    if (ScreenStack::instance().top() == this)
        ScreenStack::instance().exitScreen(nullptr);
}
