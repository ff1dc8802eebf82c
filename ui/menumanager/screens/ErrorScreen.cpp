// Error box.
#include "menumanager/screens/ErrorScreen.h"

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/TopWidget.h"
#include "menumanager/menuconfig/ConfigObject.h"

namespace {
// Shows a message box that closes by timer, by key or on an incoming call. Each showing replaces
// the text, and a message of the cascade type is kept until the box closes and then handed to the
// screen stack. Closing goes through actionBack(), which stops timer and tone first and leaves the
// stack alone if another screen is on top.
const char kLogSource[] = "menumanager/screens/ErrorScreen";
const int kEmptyTextMs = 3000;

std::string titleOf(const MenuConfig::ScreenConfig *config)
{
    return config && config->label() ? *config->label() : std::string();
}
}  // namespace

ErrorScreen::ErrorScreen(MenuConfig::ScreenConfig *config, MenuWindow *window)
    : SystemMessageScreen(config, window), m_header(new TopWidget(titleOf(config)))
{
    m_header->hide();
    setTopWidget(m_header);
    // The timeout takes the same path as the back key, so both treat the kept message alike.
    connect(m_timer, &QTimer::timeout, this, &ErrorScreen::actionBack);
}

ErrorScreen::~ErrorScreen()
{
    // Covers a box destroyed before actionBack() could pass the message on.
    delete m_kept;
}

void ErrorScreen::show(ScreenMsg *message)
{
    int timeMs = kEmptyTextMs;
    // A box shown again before it closed still holds the earlier message, which is freed here.
    delete m_kept;
    m_kept = nullptr;
    if (auto *error = dynamic_cast<ErrorMessage *>(message)) {
        timeMs = error->getTime();
        m_message->setText(error->getText().toStdString());
        // Ownership splits by type: a closeCascade message is needed again on closing, any other
        // is freed once its text and time are read.
        if (error->getType() == ScreenMsg::closeCascade)
            m_kept = error;
        else
            delete error;
        if (timeMs <= 0) {
            // A time of 0 or less means no automatic close. The stop matters because an earlier
            // showing may have left the timer running.
            m_timer->stop();
            BaseScreen::show(nullptr);
            return;
        }
    } else {
        // Reached for null as well as for a message of another type; the box then stays for
        // kEmptyTextMs, 3000 ms.
        m_message->setText(std::string("Text is empty"));
        ULOG_WARNING("Error message is empty");
        delete message;
    }
    ULOG_DEBUG("%s(): Start timer on %d ms", "show", timeMs);
    m_timer->start(timeMs);
    BaseScreen::show(nullptr);
}

void ErrorScreen::actionBack()
{
    ULOG_DEBUG("%s():", "actionBack");
    m_timer->stop();
    m_audio->stopTone();
    // The member is cleared before the stack is called, so neither a new show() nor the destructor
    // can free the message a second time.
    ScreenMsg *kept = m_kept;
    m_kept = nullptr;
    ScreenStack &stack = ScreenStack::instance();
    // A box that something covered is not the top: leaving would take the other screen.
    if (stack.top() != this) {
        delete kept;
        return;
    }
    stack.exitScreen(kept);
}

void ErrorScreen::exit()
{
    ULOG_DEBUG("%s():", "exit");
    m_timer->stop();
    m_audio->stopTone();
    Screen::exit();
}

int ErrorScreen::remainingMs() const
{
    // -1 tells "no timer running" apart from 0, a timer that is due.
    return m_timer->isActive() ? m_timer->remainingTime() : -1;
}

bool ErrorScreen::processVoIPCallReceiveInvite(const uint8_t *payload)
{
    int32_t callId = -1;
    // Copied bytewise, since the payload need not be aligned for an int32_t. The id is only
    // logged; the box closes for every invite.
    memcpy(&callId, payload, sizeof callId);
    ULOG_DEBUG("Recv data Call Id: %d", callId);
    actionBack();
    return true;
}

bool ErrorScreen::actionOffhook(BaseScreen *)
{
    m_audio->setMode(AudioMode::Handset);
    return true;
}

bool ErrorScreen::actionOnhook()
{
    switch (m_audio->getMode()) {
    case AudioMode::Handset:
        // Remaining calls go hands-free before the box closes.
        if (CallsManager::getInstance().getCallsCount() > 0)
            m_audio->setMode(AudioMode::Handsfree);
        close();
        break;
    case AudioMode::GroupListening: m_audio->setMode(AudioMode::Handsfree); break;
    default: break;
    }
    return true;
}

bool ErrorScreen::actionSpeaker(BaseScreen *)
{
    const bool offHook = Audio::isOffHook();
    // The hook picks the mode: with the handset lifted the speaker joins it, otherwise the phone
    // goes hands-free. Pressed in hands-free, the key returns to a lifted handset or closes the
    // box.
    if (m_audio->getMode() != AudioMode::Handsfree)
        m_audio->setMode(offHook ? AudioMode::GroupListening : AudioMode::Handsfree);
    else if (offHook)
        m_audio->setMode(AudioMode::Handset);
    else
        close();
    return true;
}

bool ErrorScreen::actionHeadset(BaseScreen *)
{
    // A second press gives the headset up for a lifted handset, or closes the box when the handset
    // is down.
    if (m_audio->getMode() != AudioMode::Headset)
        m_audio->setMode(AudioMode::Headset);
    else if (Audio::isOffHook())
        m_audio->setMode(AudioMode::Handset);
    else
        close();
    return true;
}

void ErrorScreen::actionGroupListening()
{
    // Adds the speaker to handset or headset, or removes it; other modes are untouched.
    switch (m_audio->getMode()) {
    case AudioMode::Handset: m_audio->setMode(AudioMode::GroupListening); break;
    case AudioMode::Headset: m_audio->setMode(AudioMode::GroupListeningHeadset); break;
    case AudioMode::GroupListening: m_audio->setMode(AudioMode::Handset); break;
    case AudioMode::GroupListeningHeadset: m_audio->setMode(AudioMode::Headset); break;
    default: break;
    }
}
