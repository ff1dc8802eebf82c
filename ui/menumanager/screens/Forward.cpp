// Forward screen: the typed number through the dial plan to the transfer.
#include "menumanager/screens/Forward.h"

#include <QLabel>

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "dialplan/Dialplan.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/DialNumber.h"

namespace {
const char kLogSource[] = "menumanager/screens/Forward";
// The SIP program's number fields end at 255 bytes.
const size_t kMaxDigits = 255;

Dialplan *plan()
{
    return AccountManager::instance().currentDialplan();
}
}  // namespace

Forward::Forward(MenuConfig::MenuScreen *, QWidget *) : m_call(addLine("forwardCall")), m_text(addLine("forwardNumber"))
{
}

void Forward::show(ScreenMsg *message)
{
    CallsManager &calls = CallsManager::getInstance();
    calls.holdAllCalls();
    Audio::getInstance().playTone(ToneType::Dial);
    if (Dialplan *p = plan())
        p->processDigit(false, std::string());
    const CallEntity call = calls.getCall(calls.getTransferCallId());
    QString name = call.getContactName();
    name.remove('"');
    m_call->setText(name.isEmpty() ? call.getNumber() : name + " (" + call.getNumber() + ")");
    showNumber();
    calls.setTransferMode(true);
    BaseScreen::show(message);
}

void Forward::hide()
{
    Audio::getInstance().stopTone();
    m_number.clear();
    showNumber();
    if (Dialplan *p = plan())
        p->reset();
    BaseScreen::hide();
}

void Forward::exit()
{
    if (Dialplan *p = plan())
        p->reset();
    CallsManager::getInstance().setTransferMode(false);
    BaseScreen::exit();
}

void Forward::showNumber()
{
    m_text->setText(QString::fromStdString(m_number));
}

void Forward::pressDigit(char digit)
{
    if (m_number.empty())
        Audio::getInstance().stopTone();
    Audio::playDTMF(digit);
    Dialplan *p = plan();
    if (digit == '#' && DialNumber::stopDialAtHash()) {
        // '#' ends the number: the plan decides on what was typed before it.
        if (p)
            p->processDigit(true, m_number);
        return;
    }
    if (m_number.size() < kMaxDigits)
        m_number.push_back(digit);
    showNumber();
    if (p) {
        p->updateTimers();
        p->analyzeNumber(m_number);
    }
}

void Forward::actionOk()
{
    if (m_number.empty())
        return;
    try {
        if (CallsManager::getInstance().isTransferCallRinging())
            actionTransfer();
        else
            makeCall();
    } catch (const CallsManager::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
}

void Forward::makeCall()
{
    // The consultation call of an attended transfer; the calls manager's make-call road
    // holds the rules (forward of a ringing call, disabled account, conference number).
    CallsManager &calls = CallsManager::getInstance();
    const int account = AccountManager::instance().currentAccount();
    ULOG_DEBUG("Call the number: %s", m_number.c_str());
    ULOG_DEBUG("Call from account: %d", account);
    calls.commonProcessMakeCall(m_number, account);
}

void Forward::actionTransfer()
{
    if (m_number.empty()) {
        ULOG_DEBUG("%s(): End process (number is empty)", "actionTransfer");
        actionBack();
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    const int hidden = calls.getHiddenCallIdByNumber(QString::fromStdString(m_number));
    ULOG_DEBUG("[callId=%d number=%s] Transfer processing...", hidden, m_number.c_str());
    bool ringing = false;
    try {
        ringing = calls.isTransferCallRinging();
    } catch (const CallsManager::Exeception &) {
    }
    if (hidden >= 0 && !ringing)
        return;
    const std::string number = m_number;
    calls.setTransferNumber(number);
    Dialplan *p = plan();
    // Without a plan in force the number is the target as typed.
    if (p && p->isEnabled())
        p->processDigit(false, number);
    else
        calls.executeTransfer();
    if (calls.isTransferMode() && ScreenStack::instance().top() == this)
        ScreenStack::instance().exitScreen(nullptr);
}

void Forward::actionBack()
{
    if (!m_number.empty()) {
        m_number.pop_back();
        showNumber();
        if (Dialplan *p = plan()) {
            p->reset();
            if (!m_number.empty())
                p->analyzeNumber(m_number);
        }
        return;
    }
    leave();
}

void Forward::leave()
{
    CallsManager::getInstance().stopTransfer();
    ScreenStack::instance().exitScreen(nullptr);
    if (Dialplan *p = plan())
        p->reset();
}

void Forward::actionAccount(int account)
{
    if (AccountManager::instance().isCurrentAccount(account))
        leave();
}

bool Forward::processVoIPEndCall(const uint8_t *payload)
{
    int32_t callId = -1;
    memcpy(&callId, payload, sizeof callId);
    if (callId == CallsManager::getInstance().getTransferCallId())
        ScreenStack::instance().enterCallScreen(-1, nullptr);
    return false;
}
