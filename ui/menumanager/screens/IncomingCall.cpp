// Incoming call screen.
#include "menumanager/screens/IncomingCall.h"

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Shows a ringing call with its caller and diversion, and turns the keys into an answer, a change
// of audio mode, a forward or a muted ring. Nearly all the audio keys ask inStandby() first: in
// standby a key picks its audio mode and answers, otherwise it changes the audio of what is
// already going on and this call rings on. Answering ends in emitAnswer(), which announces the
// call id by a signal. Muting is kept in m_ringMuted for the screen and in Audio for the call, so
// showing the screen again brings back neither the key nor the ring.
const char kLogSource[] = "menumanager/screens/IncomingCall";
const int kAllAccounts = -1;
}  // namespace

IncomingCall::IncomingCall(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCallScreen(config, window),
      m_arrows(new CallAnimation(3, 0, "IncommingCallArrowLeft")),
      m_state(makeStateLine("callState")),
      m_diversion(makeStateLine("callDiversion"))
{
    callLine()->setObjectName("IncomingCall");
    m_diversion->hide();
    callLine()->addWidget(m_diversion);
    callLine()->addWidget(m_state);
    callLine()->addWidget(m_arrows);
    // A directory lookup may finish after the screen is up; the diversion line is then redrawn
    // with the name it found.
    connect(&PhoneBookManager::instance(), &PhoneBookManager::updatedLDAPDiversion, this,
            &IncomingCall::changeLDAPDiversion);
}

IncomingCall::~IncomingCall()
{
    // Audio keeps the silenced state by call id, so it is dropped when this call's screen goes.
    Audio::getInstance().forgetSilencedCall(getCallId());
}

void IncomingCall::enter(ScreenMsg *message)
{
    CallsManager &calls = CallsManager::getInstance();
    setDisplayedNumber(calls.getCallNumber(getCallId()));
    updateName();
    showDiversion(calls.getCall(getCallId()));
    // The number, name and diversion are filled in before this test, so they are current even when
    // the screen stays behind the dialling screen. On this path the message is deleted here;
    // otherwise BaseScreen::enter() receives it.
    if (ScreenStack::instance().isDialNumberOnTop()) {
        delete message;
        return;
    }
    BaseScreen::enter(message);
}

void IncomingCall::show(ScreenMsg *message)
{
    m_state->startScroll();
    CallsManager &calls = CallsManager::getInstance();
    Audio &audio = Audio::getInstance();
    const bool ringingOnly = calls.isRingingOnly();
    const bool waiting = calls.isCallWaiting();
    // The default keys are set before single keys are blanked below. In the other order the
    // defaults would bring back the keys just removed.
    if (ringingOnly) {
        audio.updateStandbyMode();
        setDefaultSoftkeys();
    }
    if (calls.getHiddenCallType(getCallId()) == HiddenCallType::returned)
        setSoftkey(0, QString());
    if (waiting)
        setSoftkey(1, QString());
    if (m_ringMuted)
        hideRingMuteKey();
    // A silenced call stays silent when it is shown again, as a waiting call too.
    audio.playRingingTone(getAccount());
    BaseCallScreen::show(message);
}

void IncomingCall::showDiversion(const CallEntity &call)
{
    const QString name = CallsManager::getInstance().getDiversionName(call);
    if (name.isEmpty()) {
        m_diversion->hide();
        return;
    }
    m_diversion->setText(QString::fromStdString(Localization::instance().text("loc.Diversion", "Diverted from")) + " " +
                         name);
    m_diversion->show();
    m_diversion->startScroll();
}

void IncomingCall::changeLDAPDiversion(Contact contact)
{
    // The name goes into a local copy of the call, which serves only to draw the line again.
    CallEntity call = CallsManager::getInstance().getCall(getCallId());
    call.setLookupNumber(contact.getName());
    showDiversion(call);
}

void IncomingCall::emitAnswer()
{
    // The establishing text is for calls the cache does not list as outgoing; the signal is sent
    // in both cases.
    if (!CallsCacheList::getInstance().isOutgoing(getCallId()))
        setLineText(m_state, "loc.EstablishingConnection");
    emit answer(getCallId());
}

void IncomingCall::answerWith(uint8_t mode)
{
    // The mode is set before the signal, so the call is answered with the audio path already
    // chosen.
    setAudioMode(mode);
    emitAnswer();
}

bool IncomingCall::actionAnswerCall()
{
    // This way of answering names no audio path, unlike the handset, speaker and headset keys, so
    // in standby Audio selects the device first.
    if (inStandby())
        Audio::getInstance().selectCallDevice();
    emitAnswer();
    return true;
}

void IncomingCall::actionOk()
{
    actionAnswerCall();
}

bool IncomingCall::actionOffhook(BaseScreen *)
{
    if (inStandby())
        answerWith(AudioMode::Handset);
    else
        setAudioMode(AudioMode::Handset);
    return true;
}

bool IncomingCall::actionSpeaker(BaseScreen *)
{
    if (inStandby()) {
        answerWith(AudioMode::Handsfree);
        return true;
    }
    // Outside standby the key switches modes. Pressed in handset mode it gives group listening,
    // and pressed again it returns to the handset. In handsfree mode it falls back to the handset
    // if that is lifted; with the handset down there is nothing to fall back to and
    // actionEndCall() runs.
    switch (audioMode()) {
    case AudioMode::Handsfree:
        if (Audio::isOffHook())
            setAudioMode(AudioMode::Handset);
        else
            actionEndCall();
        break;
    case AudioMode::GroupListening: setAudioMode(AudioMode::Handset); break;
    case AudioMode::Handset: setAudioMode(AudioMode::GroupListening); break;
    default: setAudioMode(AudioMode::Handsfree); break;
    }
    return true;
}

bool IncomingCall::actionHeadset(BaseScreen *)
{
    if (inStandby()) {
        answerWith(AudioMode::Headset);
        return true;
    }
    // The first press moves to the headset. A second press leaves it, for the handset if that is
    // lifted and otherwise through actionEndCall().
    if (audioMode() != AudioMode::Headset)
        setAudioMode(AudioMode::Headset);
    else if (Audio::isOffHook())
        setAudioMode(AudioMode::Handset);
    else
        actionEndCall();
    return true;
}

bool IncomingCall::actionOnhook()
{
    CallsManager &calls = CallsManager::getInstance();
    const uint8_t mode = audioMode();
    // Putting the handset down moves the audio to handsfree if a held or outgoing call exists on
    // any account. From group listening it does so without that condition; in other cases the mode
    // stays.
    if (mode == AudioMode::Handset &&
        (calls.getHoldedCallsCount(kAllAccounts) > 0 || calls.getOutgoingCallsCount(kAllAccounts) > 0))
        setAudioMode(AudioMode::Handsfree);
    else if (mode == AudioMode::GroupListening)
        setAudioMode(AudioMode::Handsfree);
    return true;
}

void IncomingCall::actionGroupListening()
{
    swapGroupListening();
}

void IncomingCall::actionTransfer()
{
    CallsManager &calls = CallsManager::getInstance();
    if (calls.hasHiddenCalls())
        return;
    if (calls.getHiddenCallType(getCallId()) == HiddenCallType::returned) {
        ULOG_INFO("Call (id: %d) is \"returned\". Ignore press button \"transfer\"", getCallId());
        return;
    }
    if (inStandby())
        Audio::getInstance().selectCallDevice();
    // An earlier transfer is stopped before this call is stored as the one to transfer, so that
    // the stop cannot clear the new id.
    calls.stopTransfer();
    calls.setTransferCallId(getCallId());
    if (BaseScreen *forward = ScreenFactory::instance().create("Forward"))
        ScreenStack::instance().showScreen(forward, nullptr);
}

void IncomingCall::actionRingMute()
{
    m_ringMuted = true;
    Audio &audio = Audio::getInstance();
    audio.silenceCall(getCallId());
    // The ring of a ringing call or the waiting tone of a call that waits.
    if (audio.allRingingSilenced())
        audio.stopTone();
    hideRingMuteKey();
}

void IncomingCall::hideRingMuteKey()
{
    SoftkeyWidget *bar = getSoftkeys();
    // The key is found by its button type, not by a fixed position. Positions without a key or
    // without a button configuration are passed over.
    for (int position = 0; position < SoftkeyWidget::kPositions; ++position) {
        const Softkey *key = bar->softkey(position);
        if (key && key->buttonConfig() && key->buttonConfig()->type() == MenuConfig::kButtonRingMute)
            setSoftkey(position, QString());
    }
}

bool IncomingCall::processVoIPCallChangeUserInfo(const uint8_t *payload)
{
    applyUserInfo(payload);
    return true;
}
