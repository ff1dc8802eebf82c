// The call screen: the per-call screens and the roads between them.
#include "menumanager/screens/CallScreen.h"

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

namespace {
const char kLogSource[] = "menumanager/screens/CallScreen";

// The screen a call in this state needs.
int screenTypeOf(const CallEntity &call)
{
    const QString status = call.getStatus();
    if (call.getDirection() == 1 && status == "ringing")
        return BaseScreen::incomingCall;
    if (call.getDirection() == 0 && (status == "trying" || status == "ringback"))
        return BaseScreen::outcomingCall;
    return BaseScreen::answeredCall;
}

int callIdOf(const uint8_t *payload)
{
    int32_t id = -1;
    if (payload)
        memcpy(&id, payload, sizeof id);
    return id;
}
}  // namespace

CallScreen::CallScreen(QWidget *window) : m_window(window), m_list(window)
{
    CallsManager::getInstance().setCallScreen(this);
    connect(&LocalConference::getInstance(), &LocalConference::conferenceStatusChanged, this,
            &CallScreen::processLocalConference);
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

void CallScreen::removeCall(int callId)
{
    if (m_list.contains(callId))
        m_list.removeScreen(callId);
    CallsManager &calls = CallsManager::getInstance();
    if (callId != -1 && (callId == calls.getTransferCallId() || callId == calls.getTransferTargetCallId()))
        calls.stopTransfer();
}

void CallScreen::restoreCallScreens()
{
    for (const CallEntity &call : CallsManager::getInstance().getCalls()) {
        if (call.getHiddenCallType() == HiddenCallType::hidden || m_list.contains(call.getCallId()))
            continue;
        addCall(call.getCallId(), screenTypeOf(call));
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

bool CallScreen::isCallEnded(int callId) const
{
    return !m_list.getScreen(callId) || CallsManager::getInstance().getCallStatus(callId) == 0;
}

int CallScreen::currentScreenType() const
{
    return m_list.currentScreenType();
}

void CallScreen::processVoIPCallSendInvite(const uint8_t *payload)
{
    const int callId = callIdOf(payload);
    CallsManager &calls = CallsManager::getInstance();
    if (m_list.contains(callId) || calls.getCall(callId).getCallId() < 0 ||
        calls.getHiddenCallType(callId) == HiddenCallType::hidden)
        return;
    // A call placed by another program (a function key, the SIP program's auto-dial).
    addOutcomingCall(callId);
    ScreenStack::instance().enterCallScreen(callId, nullptr);
}

bool CallScreen::processVoIPEndCall(const uint8_t *payload)
{
    const int callId = callIdOf(payload);
    conferenceStatus(callId);
    // A call of a conference that was never created (or is still being dialled for).
    LocalConference &conference = LocalConference::getInstance();
    if (conference.containsCall(callId) && conference.getState() != LocalConference::DESTROYING) {
        const std::vector<int> ids = conference.getCallIds();
        conference.clear();
        if (m_list.contains(LocalConference::conferenceCallId())) {
            m_list.removeScreen(LocalConference::conferenceCallId());
            restoreScreens(ids, callId);
            if (!m_list.contains(callId))
                showNextOrLeave();
        }
    }
    if (!m_list.contains(callId))
        return false;
    processCallTermination(callId, false);
    return true;
}

void CallScreen::conferenceStatus(int callId)
{
    LocalConference::getInstance().callStatusChange(callId);
}

void CallScreen::newCallState(int callId)
{
    conferenceStatus(callId);
}

bool CallScreen::processVoIPCallRinging(const uint8_t *payload)
{
    conferenceStatus(callIdOf(payload));
    return false;
}

bool CallScreen::processVoIPCallHold(const uint8_t *payload)
{
    const int callId = callIdOf(payload);
    conferenceStatus(callId);
    emit RemoteConference::getInstance().conferenceStateChanged("holdState", callId);
    return false;
}

void CallScreen::restoreScreens(const std::vector<int> &callIds, int exceptCallId)
{
    CallsManager &calls = CallsManager::getInstance();
    // Only the calls still there get their screens back.
    for (int id : callIds) {
        const CallEntity call = calls.getCall(id);
        if (id == exceptCallId || call.getCallId() < 0 || call.getHiddenCallType() == HiddenCallType::hidden ||
            m_list.contains(id))
            continue;
        addCall(id, screenTypeOf(call));
    }
}

void CallScreen::processLocalConference(LocalConference::Action action, std::vector<int> callIds)
{
    const int conferenceId = LocalConference::conferenceCallId();
    CallsManager &calls = CallsManager::getInstance();
    switch (action) {
    case LocalConference::CREATE:
        ULOG_DEBUG("%s(): CREATE", __func__);
        for (int id : callIds)
            m_list.removeScreen(id);
        m_list.addScreen(conferenceId, new BaseCallScreen(conferenceId, localConference, m_window));
        break;
    case LocalConference::SPLIT:
        ULOG_DEBUG("%s(): SPLIT", __func__);
        m_list.removeScreen(conferenceId);
        restoreScreens(callIds, conferenceId);
        break;
    case LocalConference::DESTROY:
        ULOG_DEBUG("%s(): DESTROY", __func__);
        for (int id : callIds)
            calls.endCall(id);
        return;
    }
    showNextOrLeave();
}

bool CallScreen::processVoIPCallTalking(const uint8_t *payload)
{
    conferenceStatus(callIdOf(payload));
    BaseCallScreen *screen = m_list.getScreen(callIdOf(payload));
    if (!screen)
        return false;
    if (screen->getType() != answeredCall) {
        screen->setType(answeredCall);
        emit RemoteConference::getInstance().conferenceStateChanged("created", callIdOf(payload));
    }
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

void CallScreen::moveUp()
{
    m_list.previousScreen();
}

void CallScreen::moveDown()
{
    m_list.nextScreen();
}
