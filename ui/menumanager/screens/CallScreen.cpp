// The call screen: the per-call screens and the roads between them.
#include "menumanager/screens/CallScreen.h"

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

namespace {
const char kLogSource[] = "menumanager/screens/CallScreen";

int callIdOf(const uint8_t *payload)
{
    int32_t id = -1;
    if (payload)
        memcpy(&id, payload, sizeof id);
    return id;
}
}  // namespace

CallScreen::CallScreen(QWidget *window) : BaseScreen(window), m_window(window), m_list(window)
{
    CallsManager::getInstance().setCallScreen(this);
}

CallScreen::~CallScreen()
{
    if (CallsManager::getInstance().getCallScreen() == this)
        CallsManager::getInstance().setCallScreen(nullptr);
}

void CallScreen::enter(ScreenMsg *message)
{
    show(message);
}

void CallScreen::show(ScreenMsg *message)
{
    BaseScreen::show(message);
    m_list.showCurrentIfAny();
}

void CallScreen::hide()
{
    m_list.hideScreen();
    BaseScreen::hide();
}

void CallScreen::addCall(int callId, int type)
{
    m_list.addScreen(callId, new BaseCallScreen(callId, type, m_window));
    // Ask the directory for the caller's name (and the diversion's); the answer comes back
    // through the phonebook manager's signals.
    BaseDatabase *ldap = PhoneBookManager::instance().getLDAPDatabase();
    CallsManager &calls = CallsManager::getInstance();
    if (type == incomingCall) {
        ldapLookupCaller(ldap, calls.getCallNumber(callId), true);
        ldapLookupCaller(ldap, CallsCacheList::getInstance().getCallField(callId, CallFieldDiversion), true);
    } else if (type == outcomingCall) {
        ldapLookupCaller(ldap, calls.getCallNumber(callId), false);
    }
}

void CallScreen::addIncomingCall(int callId)
{
    addCall(callId, incomingCall);
}

void CallScreen::addOutcomingCall(int callId)
{
    addCall(callId, outcomingCall);
}

void CallScreen::restoreCallScreens()
{
    for (const CallEntity &call : CallsManager::getInstance().getCalls()) {
        if (call.getHiddenCallType() == HiddenCallType::hidden || m_list.contains(call.getCallId()))
            continue;
        const QString status = call.getStatus();
        int type = answeredCall;
        if (call.getDirection() == 1 && status == "ringing")
            type = incomingCall;
        else if (call.getDirection() == 0 && (status == "trying" || status == "ringback"))
            type = outcomingCall;
        addCall(call.getCallId(), type);
    }
}

void CallScreen::setCurrentByCallId(int callId)
{
    m_list.setCurrentByCallId(callId);
}

int CallScreen::getCurrentCallId() const
{
    return m_list.getCallIds().isEmpty() ? -1 : m_list.getCurrentCallId();
}

int CallScreen::currentScreenType() const
{
    return m_list.currentScreenType();
}

bool CallScreen::processVoIPCallSendInvite(const uint8_t *payload)
{
    const int callId = callIdOf(payload);
    CallsManager &calls = CallsManager::getInstance();
    if (m_list.contains(callId) || calls.getCall(callId).getCallId() < 0 ||
        calls.getHiddenCallType(callId) == HiddenCallType::hidden)
        return false;
    // A call placed by another program (a function key, the SIP program's auto-dial).
    addOutcomingCall(callId);
    ScreenStack::instance().enterCallScreen(callId, nullptr);
    return true;
}

bool CallScreen::processVoIPEndCall(const uint8_t *payload)
{
    const int callId = callIdOf(payload);
    if (!m_list.contains(callId))
        return false;
    processCallTermination(callId, false);
    return true;
}

bool CallScreen::processVoIPCallTalking(const uint8_t *payload)
{
    BaseCallScreen *screen = m_list.getScreen(callIdOf(payload));
    if (!screen)
        return false;
    if (screen->getType() != answeredCall)
        screen->setType(answeredCall);
    return true;
}

void CallScreen::processCallTermination(int callId, bool earlyEnd)
{
    ULOG_DEBUG("%s(): callId=%d earlyEnd=%d", __func__, callId, earlyEnd ? 1 : 0);
    m_list.removeScreen(callId);
    // The ended call may have been the one ringing: play what the remaining calls need, and
    // nothing at all once no call is left (the state rule alone would leave the ring playing).
    if (!earlyEnd) {
        Audio &audio = Audio::getInstance();
        audio.playCallStateTone();
        if (CallsManager::getInstance().getCallsCount() == 0)
            audio.stopTone();
    }
    showNextOrLeave();
}

void CallScreen::showNextOrLeave()
{
    ScreenStack &stack = ScreenStack::instance();
    if (!stack.isCallScreenOnTop())
        return;
    if (!m_list.showCurrentIfAny())
        stack.exitScreen(nullptr);
}

void CallScreen::endTransferedCall()
{
    CallsManager &calls = CallsManager::getInstance();
    const int target = calls.getTransferTargetCallId();
    const int transferred = calls.getTransferCallId();
    if (target != -1)
        m_list.removeScreen(target);
    if (transferred != -1)
        m_list.removeScreen(transferred);
    ULOG_DEBUG("%s(): callId=%d", __func__, transferred);
    Audio::getInstance().stopTone();
    calls.stopTransfer();
    ScreenStack &stack = ScreenStack::instance();
    // Leaving "Transfer" over the call screen brings the call screen back on top.
    while (stack.contains("Transfer") && !stack.isRootOnTop() && !stack.isCallScreenOnTop())
        stack.pop();
    if (stack.isCallScreenOnTop()) {
        if (!m_list.showCurrentIfAny())
            stack.exitScreen(nullptr);
    } else {
        ULOG_DEBUG("%s(): ignore, current screen is not call screen", __func__);
    }
}

bool CallScreen::moveUp()
{
    m_list.previousScreen();
    return true;
}

bool CallScreen::moveDown()
{
    m_list.nextScreen();
    return true;
}
