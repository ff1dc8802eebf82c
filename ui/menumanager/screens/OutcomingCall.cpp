// Outgoing call screen.
#include "menumanager/screens/OutcomingCall.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"

namespace {
// Shows a call that is being placed and lets the user dial, transfer, change the audio device or
// hang up. enter() sets the number, name and first state line; the trying and ringing events then
// update that line through showProgress(), which asks CallsManager for the state. Device keys
// switch the audio mode, and giving up the device in use may hand over a transfer or end the call.
const char kLogSource[] = "menumanager/screens/OutcomingCall";
const int kAllAccounts = -1;
// Payload offset of the ringing event's early-media flag.
const size_t kRingbackFlag = 4;
const char kTryingKey[] = "loc.EstablishingConnection";
const char kRingingKey[] = "loc.WaitingAnswer";
}  // namespace

OutcomingCall::OutcomingCall(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCallScreen(config, window),
      m_state(makeStateLine("callState")),
      m_dtmf(new CWDialNumber),
      m_arrows(new CallAnimation(3, 1, "OutcommingCallArrowRight"))
{
    callLine()->setObjectName("OutcomingCall");
    callLine()->addWidget(m_state);
    callLine()->addWidget(m_arrows);
    callLine()->addWidget(m_dtmf);
    m_dtmf->hide();
    // Connected after the hide() above, so hiding the field during construction does not start a
    // tone.
    connect(m_dtmf, &CustomQWidget::widgetVisibilityChanged, this, &OutcomingCall::hideDial);
}

// The state line is filled before the base class enters the screen, so it never starts with an
// empty line.
void OutcomingCall::enter(ScreenMsg *message)
{
    setDisplayedNumber(CallsManager::getInstance().getCallNumber(getCallId()));
    updateName();
    // A call placed by another program may ring already when its screen is made.
    const bool ringing = CallsManager::getInstance().getCallStatus(getCallId()) == CallStatus::ringback;
    setLineText(m_state, ringing ? kRingingKey : "loc.Call");
    if (ringing)
        Audio::getInstance().playCallStateTone();
    BaseScreen::enter(message);
}

// The call's status wins over the event: a trying event handled when the status is already
// ringback still shows the waiting text. frameKey is used only for other statuses.
void OutcomingCall::showProgress(const char *frameKey)
{
    const char *key = frameKey;
    switch (CallsManager::getInstance().getCallStatus(getCallId())) {
    case CallStatus::trying: key = kTryingKey; break;
    case CallStatus::ringback: key = kRingingKey; break;
    default: break;
    }
    ULOG_INFO("[callId=%d] Progress: %s", getCallId(), key);
    setLineText(m_state, key);
}

// The first soft key is set on every show, since a transfer may have begun or ended in the
// meantime; -1 means that there is none, and the key is then cleared.
void OutcomingCall::show(ScreenMsg *message)
{
    // A consultation call of an attended transfer can hand the transfer over.
    setSoftkey(0, CallsManager::getInstance().getTransferCallId() != -1 ? QString("buttonGotoTransfer") : QString());
    m_state->startScroll();
    BaseCallScreen::show(message);
}

void OutcomingCall::exit()
{
    Audio::getInstance().stopTone();
    m_dtmf->setText(QString());
    m_dtmf->hide();
    m_state->stopScroll();
    Screen::exit();
}

// The flag is ignored: whichever way the visibility of the dialled digits changed, the tone for
// the call's state is asked for again.
void OutcomingCall::hideDial(bool)
{
    Audio::getInstance().playCallStateTone();
}

bool OutcomingCall::processVoIPCallTrying(const uint8_t *)
{
    ULOG_INFO("Trying");
    showProgress(kTryingKey);
    return true;
}

// A null payload is accepted and just starts no tone. Otherwise the payload must hold at least
// five bytes, as the flag is read at offset 4.
bool OutcomingCall::processVoIPCallRinging(const uint8_t *payload)
{
    ULOG_INFO("Ringing");
    if (payload && payload[kRingbackFlag] != 0)
        Audio::getInstance().playTone(ToneType::Ringback);
    showProgress(kRingingKey);
    return true;
}

// The digit goes to the call, to the line on the screen and to the speaker; the line stays hidden
// until the first digit.
void OutcomingCall::pressDigit(char digit)
{
    MessageSender::instance().keyPressDigit(getCallId(), digit);
    m_dtmf->inputKey(digit);
    m_dtmf->show();
    Audio::playDTMF(digit);
}

// Hanging up either side of a transfer cancels it first. The conference is told while the call
// still exists here, before the base class ends it.
void OutcomingCall::actionEndCall()
{
    CallsManager &calls = CallsManager::getInstance();
    if (getCallId() == calls.getTransferCallId() || getCallId() == calls.getTransferTargetCallId())
        calls.stopTransfer();
    LocalConference::getInstance().callStatusChange(getCallId());
    BaseCallScreen::actionEndCall();
}

// The keys return to their defaults before the transfer runs, which takes the transfer key off the
// bar.
void OutcomingCall::actionTransfer()
{
    if (isCallEnded()) {
        ULOG_INFO("%s(): Ignore (callId: %d, process end call)", "actionTransfer", getCallId());
        return;
    }
    setDefaultSoftkeys();
    if (CallsManager::getInstance().isCallInTransfer(getCallId()))
        CallsManager::getInstance().executeTransfer();
}

// True only while the call takes part in a transfer and has not ended; the device keys use it to
// choose between handing over and hanging up.
bool OutcomingCall::handsOverTransfer() const
{
    return CallsManager::getInstance().isCallInTransfer(getCallId()) && !isCallEnded();
}

// What happens when the device in use is switched off, in order of preference: complete a
// transfer, move the sound to a lifted handset, or end the call as no device is left.
void OutcomingCall::releaseDevice()
{
    if (handsOverTransfer())
        CallsManager::getInstance().executeTransfer();
    else if (Audio::isOffHook())
        setAudioMode(AudioMode::Handset);
    else
        actionEndCall();
}

bool OutcomingCall::actionOffhook(BaseScreen *)
{
    setAudioMode(AudioMode::Handset);
    return true;
}

// Putting the handset down matters only in the modes that use it: group listening carries on
// through the speaker, and with the speaker or headset alone nothing changes.
bool OutcomingCall::actionOnhook()
{
    switch (audioMode()) {
    case AudioMode::Handset:
        // With a transfer waiting, hanging up completes it, and the break skips the ending of the
        // call below.
        if (handsOverTransfer()) {
            CallsManager::getInstance().executeTransfer();
            break;
        }
        if (CallsManager::getInstance().getActiveCallsCount(kAllAccounts) > 0)
            setAudioMode(AudioMode::Handsfree);
        actionEndCall();
        break;
    case AudioMode::GroupListening: setAudioMode(AudioMode::Handsfree); break;
    default: break;
    }
    return true;
}

// With the handset in use the key adds or removes the speaker, moving between Handset and
// GroupListening. In Handsfree it switches the speaker off through releaseDevice(); from any other
// mode, such as the headset, it moves the call to the speaker.
bool OutcomingCall::actionSpeaker(BaseScreen *)
{
    switch (audioMode()) {
    case AudioMode::Handsfree: releaseDevice(); break;
    case AudioMode::GroupListening: setAudioMode(AudioMode::Handset); break;
    case AudioMode::Handset: setAudioMode(AudioMode::GroupListening); break;
    default: setAudioMode(AudioMode::Handsfree); break;
    }
    return true;
}

// A second press gives the headset up, which ends the call when the handset is down and no
// transfer is waiting.
bool OutcomingCall::actionHeadset(BaseScreen *)
{
    if (audioMode() == AudioMode::Headset)
        releaseDevice();
    else
        setAudioMode(AudioMode::Headset);
    return true;
}

void OutcomingCall::actionGroupListening()
{
    swapGroupListening();
}

bool OutcomingCall::processVoIPCallChangeUserInfo(const uint8_t *payload)
{
    applyUserInfo(payload);
    return true;
}
