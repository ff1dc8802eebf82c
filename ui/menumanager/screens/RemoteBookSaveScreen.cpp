// Remote phonebook save result.
#include "menumanager/screens/RemoteBookSaveScreen.h"

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/RemoteBookResults.h"

namespace {
const char kLogSource[] = "menumanager/screens/RemoteBookSaveScreen";
}

// The title label is built even without a config or a window, with null in their place. The timer
// is single-shot, so one show() leads to at most one timed actionBack().
RemoteBookSaveScreen::RemoteBookSaveScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : SystemMessageScreen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr))
{
    setTopWidget(m_title);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RemoteBookSaveScreen::actionBack);
}

// Takes ownership of the message: the text is copied out before the delete. Starting the timer
// again on a repeated show gives the text its full two seconds anew.
void RemoteBookSaveScreen::show(ScreenMsg *message)
{
    if (message) {
        m_message->setText(message->getText().toStdString());
        delete message;
    } else {
        ULOG_ERROR("No message: empty text");
    }
    m_timer->start(kShowMs);
    // The message is already deleted here, so the base gets null and not a dangling pointer.
    BaseScreen::show(nullptr);
}

// Reached from the back key and from the timer. Stopping the timer first keeps a key press from
// being followed by a second, timed exit.
void RemoteBookSaveScreen::actionBack()
{
    m_timer->stop();
    // The timer may run out under a screen opened above this one: that one stays.
    if (ScreenStack::instance().top() == this)
        ScreenStack::instance().exitScreen(nullptr);
}

bool RemoteBookSaveScreen::processRemoteBookUpdateResponse(const MQPackage *package)
{
    return RemoteBook::closeOnConvertedBook(this, package);
}
