// Answered call screen.
#include "menumanager/screens/AnsweredCall.h"

#include <QKeyEvent>
#include <QTimerEvent>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CallStateWidgets.h"
#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/ScrollLabel.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Runs the screen of one answered call: its talk time, hold state, softkeys, and the ways into
// transfer and conference. enter takes the state from CallsManager, show refreshes the state line
// and the keys, and the actions change the call through CallsManager, the conference singletons
// and MessageSender. The hold flag is set as soon as the key is pressed, and a later command
// response can mark that hold as failed. When the call ends, the screen either closes at once or
// stays in a busy state until a timer or a key closes it.
const char kLogSource[] = "menumanager/screens/AnsweredCall";
const int kAllAccounts = -1;
const int kHoldCommand = 3;
// The command-response payload: command and result (16-bit each), call id.
const size_t kResponseResult = 2;

// The names the menu description gives the conference keys (Cyrillic Es after "button").
const QString kConferenceKey = QString::fromUtf8("button\u0421onference");
const QString kConferenceNewCallKey = QString::fromUtf8("button\u0421onferenceNewCall");
const QString kTransferKey = "buttonGotoTransfer";
const QString kHoldKey = "buttonHold";
const QString kUnHoldKey = "buttonUnHold";
const QString kDialKey = "buttonGotoDialNumber";
const QString kEndKey = "buttonEndCall";
const QString kCloseKey = "buttonClose";

}  // namespace

AnsweredCall::AnsweredCall(MenuConfig::MenuScreen *config, MenuWindow *window)
    : BaseCallScreen(config, window),
      m_middle(new CWMiddleAnsweredCall),
      m_state(makeStateLine("callState")),
      m_dtmf(new CWDialNumber)
{
    callLine()->setObjectName("AnsweredCall");
    callLine()->addWidget(m_middle);
    callLine()->addWidget(m_state);
    callLine()->addWidget(m_dtmf);
    m_dtmf->hide();
    m_middle->setState(stateActive);
    // The conference object is a singleton shared by the call screens, so its signal is not about
    // this call alone; the slot looks up its own call.
    connect(&RemoteConference::getInstance(), &RemoteConference::conferenceStateChanged, this,
            &AnsweredCall::changedRConferenceInfo);
}

AnsweredCall::~AnsweredCall()
{
    disconnect(&RemoteConference::getInstance(), nullptr, this, nullptr);
    if (m_busyTimer)
        killTimer(m_busyTimer);
}

QDateTime AnsweredCall::talkTime(const QDateTime &startUtc, const QDateTime &nowUtc)
{
    // A call without a valid start counts from zero, and a clock set back cannot give a negative
    // time. A start at 10:00:00 read at 10:01:05 gives the label's base plus 65000 ms.
    const qint64 elapsed = startUtc.isValid() ? startUtc.msecsTo(nowUtc) : 0;
    return CWTimerLabel::base().addMSecs(std::max<qint64>(0, elapsed));
}

// Sets the flag and the state line together; actionHold later reads the flag to decide whether the
// stream has to be brought back.
void AnsweredCall::setHoldFailed(bool failed)
{
    m_holdFailed = failed;
    m_state->setText(failed ? QString::fromStdString(Localization::instance().text("loc.HoldFailed", "Hold failed"))
                            : QString());
}

void AnsweredCall::setHeldIcon(bool held)
{
    m_middle->setState(held ? stateHeld : stateActive);
}

void AnsweredCall::enter(ScreenMsg *message)
{
    CallsManager &calls = CallsManager::getInstance();
    const CallEntity call = calls.getCall(getCallId());
    calls.setCurrentCallId(getCallId());
    m_middle->setState(stateActive);
    // Counted from the start kept with the call, so a screen that takes over a running call does
    // not restart at zero.
    m_middle->setStartTime(talkTime(call.getDateTimeStartTalking(), QDateTime::currentDateTimeUtc()));
    ULOG_INFO("Call answered by callId=%d", getCallId());
    setDisplayedNumber(calls.getCallNumber(getCallId()));
    updateName();
    // A screen that replaces another (on the hold event, at start-up) starts from the call's
    // state: the hold request toggles, so a wrong flag would resume instead of holding.
    setHeld(calls.isCallHolded(getCallId()));
    setHeldIcon(isHeld());
    BaseScreen::enter(message);
}

void AnsweredCall::show(ScreenMsg *message)
{
    CallsManager &calls = CallsManager::getInstance();
    const bool held = calls.isCallHolded(getCallId());
    ULOG_INFO("Show callId=%d onHold=%d", getCallId(), held ? 1 : 0);
    calls.setCurrentCallId(getCallId());
    // Writes the failure text again, since the line may hold the transfer text from an earlier
    // show.
    if (held && m_holdFailed)
        setHoldFailed(true);
    // The transfer text wins over a failed hold. With neither, the line is emptied; a failure on a
    // call that is not hidden keeps its text.
    if (calls.getHiddenCallType(getCallId()) == HiddenCallType::hidden)
        m_state->setText(
            QString::fromStdString(Localization::instance().text("loc.TransferInProgress", "Transferring...")));
    else if (!m_holdFailed)
        m_state->setText(QString());
    updateSoftkeys();
    BaseCallScreen::show(message);
}

void AnsweredCall::exit()
{
    // Digits sent into the call are dropped on leaving, so they do not show up on the next visit.
    m_dtmf->setText(QString());
    m_dtmf->hide();
    m_middle->stopTimer();
    Screen::exit();
}

bool AnsweredCall::inActiveRemoteConference() const
{
    CallsManager &calls = CallsManager::getInstance();
    // Both are needed: the state belongs to the account, and another call of that account may be
    // the one in the conference.
    return calls.isCallInConference(getCallId()) &&
           RemoteConference::getInstance().getState(getAccount()) != RemoteConference::None;
}

QString AnsweredCall::transferKey() const
{
    return inActiveRemoteConference() ? QString() : kTransferKey;
}

QString AnsweredCall::conferenceKey() const
{
    // A ban comes first, then a running remote conference, which offers to add a new call. A local
    // conference already under way gets no key, because it is started only once.
    if (m_conferenceNotAllowed)
        return QString();
    if (inActiveRemoteConference())
        return kConferenceNewCallKey;
    if (m_conferenceKind != localConference)
        return kConferenceKey;
    return LocalConference::getInstance().getState() != LocalConference::NONE ? QString() : kConferenceKey;
}

void AnsweredCall::updateSoftkeys()
{
    CallsManager &calls = CallsManager::getInstance();
    const int status = calls.getCallStatus(getCallId());
    const bool talking = status == CallStatus::talking;
    const bool held = status == CallStatus::holded;
    // Counts the outgoing calls of all accounts. While one is being set up, only the two middle
    // keys are cleared and the outer ones stay as they are.
    if (calls.getOutgoingCallsCount(kAllAccounts) > 0) {
        if (talking || held) {
            setSoftkey(1, QString());
            setSoftkey(2, QString());
        }
        return;
    }
    // Hidden calls mean a transfer is under way. The third key is then dial while talking and
    // conference while held, the reverse of the usual case below.
    if (calls.hasHiddenCalls()) {
        if (talking) {
            setSoftkey(0, QString());
            setSoftkey(1, kHoldKey);
            setSoftkey(2, kDialKey);
        } else if (held) {
            setSoftkey(0, transferKey());
            setSoftkey(1, kUnHoldKey);
            setSoftkey(2, conferenceKey());
        } else {
            // A call of the transfer under way: it can only be ended.
            setSoftkey(0, QString());
            setSoftkey(1, QString());
            setSoftkey(2, QString());
        }
        setSoftkey(3, kEndKey);
        return;
    }
    // The cache has no state for this call, so the keys on the display are left alone.
    if (status == CallStatus::none)
        return;
    setSoftkey(0, transferKey());
    if (talking) {
        setSoftkey(1, kHoldKey);
        setSoftkey(2, conferenceKey());
    } else if (held) {
        setSoftkey(1, kUnHoldKey);
        setSoftkey(2, kDialKey);
    }
    setSoftkey(3, kEndKey);
}

// Toggles the hold. The direction comes from the screen's own flag, not from the status, and both
// directions end in the same holdCall request, so the flag has to match the call when the key is
// pressed.
void AnsweredCall::actionHold()
{
    CallsManager &calls = CallsManager::getInstance();
    const int status = calls.getCallStatus(getCallId());
    const int outgoing = calls.getOutgoingCallsCount(kAllAccounts);
    ULOG_INFO("Process action hold (account=%d callId=%d callStatus=%s)", getAccount(), getCallId(),
              CallsManager::statusToString(status).toUtf8().constData());
    if (status == CallStatus::none || outgoing > 0)
        return;
    if (status != CallStatus::talking && status != CallStatus::holded) {
        ULOG_ERROR("Call isn't put on hold (callId=%d callStatus=%s)", getCallId(),
                   CallsManager::statusToString(status).toUtf8().constData());
        return;
    }
    // No transfer key while another transfer is under way; it is worked out once because both
    // directions need it.
    const QString firstKey = calls.hasHiddenCalls() ? QString() : transferKey();
    if (!isHeld()) {
        m_middle->setState(stateHeld);
        // Set without waiting for the answer: processCommandResponse accepts a hold failure only
        // while this flag is on.
        setHeld(true);
        setSoftkey(0, firstKey);
        setSoftkey(1, kUnHoldKey);
        setSoftkey(2, kDialKey);
        setSoftkey(3, kEndKey);
        // The stream stops at once; the SIP program's re-INVITE follows.
        MessageSender::instance().mediaUnhold(getCallId());
        calls.holdCall(getCallId());
        Audio::getInstance().playCallStateTone();
        return;
    }
    m_middle->setState(stateActive);
    setHeld(false);
    setSoftkey(0, firstKey);
    setSoftkey(1, kHoldKey);
    setSoftkey(2, conferenceKey());
    setSoftkey(3, kEndKey);
    emit unHold(getCallId());
    calls.holdCall(getCallId());
    if (m_holdFailed) {
        // The refused hold left the SIP side talking: only the stream needs to come back.
        MessageSender::instance().mediaHold(getCallId());
        setHoldFailed(false);
    }
    Audio::getInstance().stopTone();
}

bool AnsweredCall::processCommandResponse(const uint8_t *payload)
{
    uint16_t command = 0;
    uint16_t result = 0;
    // Copied byte by byte because the payload need not be aligned for 16-bit reads; at least four
    // bytes must be there.
    memcpy(&command, payload, sizeof command);
    memcpy(&result, payload + kResponseResult, sizeof result);
    // While the call is held, each answer to the hold command rewrites the failure state: 488
    // shows the text, and a result such as 200 clears an earlier one. Answers that arrive after a
    // resume are ignored.
    if (isHeld() && command == kHoldCommand)
        setHoldFailed(result == 403 || result == 488);
    return true;
}

void AnsweredCall::changedRConferenceInfo(QString confState, int)
{
    if (confState != "holdState")
        return;
    // The signal does not say which way the hold went, so the state is read again from
    // CallsManager.
    const bool held = CallsManager::getInstance().isCallHolded(getCallId());
    setHeld(held);
    setHeldIcon(held);
}

void AnsweredCall::actionTransfer()
{
    CallsManager &calls = CallsManager::getInstance();
    if (isCallEnded()) {
        ULOG_INFO("%s(): Ignore (callId: %d, process end call)", "actionTransfer", getCallId());
        return;
    }
    const int status = calls.getCallStatus(getCallId());
    const bool hidden = calls.hasHiddenCalls();
    if (status == CallStatus::none || hidden) {
        ULOG_INFO("%s(): Ignore (callId: %d, status: %d, transfer in progress: %d)", "actionTransfer", getCallId(),
                  status, hidden ? 1 : 0);
        return;
    }
    // The call already takes part in a transfer, so this press completes it instead of opening the
    // transfer screen again.
    if (calls.isCallInTransfer(getCallId())) {
        calls.executeTransfer();
        return;
    }
    // An earlier transfer is dropped before this call is registered; in the other order,
    // stopTransfer would come after the new id was set.
    calls.stopTransfer();
    calls.setTransferCallId(getCallId());
    if (BaseScreen *transfer = ScreenFactory::instance().create("Transfer"))
        ScreenStack::instance().showScreen(transfer, nullptr);
}

void AnsweredCall::actionConference()
{
    ULOG_INFO("Process by CallId(%d)", getCallId());
    CallsManager &calls = CallsManager::getInstance();
    // An id of -1 means that no call is chosen. A transfer in any stage blocks the conference,
    // since both would work on the same calls.
    if (calls.getTransferCallId() != -1 || calls.getTransferTargetCallId() != -1 || calls.hasHiddenCalls()) {
        ULOG_INFO("Transfer progress, cancel conference");
        return;
    }
    const int account = getAccount();
    // The remote conference has precedence when the account has both kinds enabled.
    if (RemoteConference::getInstance().isEnabled(account))
        RemoteConference::getInstance().conferenceButtonPressed(account, getCallId());
    else if (LocalConference::getInstance().isEnabled(account))
        startLocalConference();
    else
        ULOG_ERROR("Conference error!");
}

// Puts this call into the conference and then looks for the second member: the talking call, the
// only other call of the account, one picked from the list of held calls, or a new one to dial.
// Only the first two complete the conference here.
void AnsweredCall::startLocalConference()
{
    ULOG_INFO("Process local conference");
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    const int account = getAccount();
    conference.joinCall(getCallId());
    const int talking = calls.getTalkingCallId(account);
    const int heldCount = calls.getHoldedCallsCount(account);
    const bool ownHeld = calls.isCallHolded(getCallId());
    // This call is held while another one talks, so the pair is clear: with call 4 held and call 7
    // talking, 7 is added.
    if (ownHeld && talking >= 0) {
        conference.addCall(talking);
        conference.setCreated();
        return;
    }
    // With exactly two calls on the account the partner is the one that is not this call: of 4 and
    // 9, seen from 4, it is 9.
    if (calls.getActiveCallsCount(account) == 2) {
        const QList<CallEntity> accountCalls = calls.getCallsByAccount(account);
        int other = -1;
        for (const CallEntity &call : accountCalls)
            if (call.getCallId() != getCallId()) {
                other = call.getCallId();
                break;
            }
        if (other >= 0) {
            conference.addCall(other);
            conference.setCreated();
            return;
        }
    }
    // Several held calls could be the partner, so the user picks one. If this call talks, two held
    // ones are enough; if nobody talks, this call may be among the held itself, so three are
    // needed.
    if (heldCount > 1 && (talking == getCallId() || (talking < 0 && heldCount > 2))) {
        if (BaseScreen *list = ScreenFactory::instance().create("HoldCallsList"))
            ScreenStack::instance().showScreen(list, new ScreenMsg(QString::number(getCallId()), -1));
        return;
    }
    // No partner was found. The state is set before the dial screen opens, so the conference is
    // already waiting for a new call when a number is entered.
    conference.setStateNewCallProcess();
    ScreenStack::instance().enterDialNumber(nullptr);
}

void AnsweredCall::actionEndCall()
{
    // The close key of the busy state.
    if (isBusy()) {
        actionBack();
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    // The transfer is stopped while this call still exists, whichever of its two sides the call
    // is.
    if (getCallId() == calls.getTransferCallId() || getCallId() == calls.getTransferTargetCallId())
        calls.stopTransfer();
    BaseCallScreen::actionEndCall();
    if (window())
        window()->updateFuncButtons();
}

void AnsweredCall::processEndAll(int busyTime)
{
    ULOG_INFO("Process end all (account=%d callId=%d onHold=%d busyTime=%d)", getAccount(), getCallId(),
              isHeld() ? 1 : 0, busyTime);
    m_middle->stopTimer();
    m_middle->setState(stateTerminated);
    // The busy state is only for a call the other side ended while it was not held. A busyTime of
    // 3000 plays the tone for up to three seconds, and 0 closes the screen at once.
    if (RemoteConference::getInstance().isInWaitList(getAccount(), getCallId()) || isEndRequested() || busyTime < 1 ||
        isHeld()) {
        BaseCallScreen::processEndAll(busyTime);
        return;
    }
    Audio::getInstance().playTone(ToneType::Busy);
    m_busyTimer = startTimer(busyTime, Qt::CoarseTimer);
    // startTimer returns 0 on failure; without this way out, nothing would close the screen by
    // itself.
    if (!m_busyTimer) {
        ULOG_ERROR("Couldn't start busy timer");
        BaseCallScreen::processEndAll(busyTime);
        return;
    }
    setSoftkey(0, QString());
    setSoftkey(1, QString());
    setSoftkey(2, QString());
    // With the call over, closing is the only action left; actionEndCall passes this key on to
    // actionBack.
    setSoftkey(3, kCloseKey);
}

void AnsweredCall::stopBusy()
{
    if (m_busyTimer)
        killTimer(m_busyTimer);
    // Qt may give a freed timer id to another timer, so the old one must not be kept.
    m_busyTimer = 0;
}

void AnsweredCall::timerEvent(QTimerEvent *event)
{
    // The base class may run timers of its own; their events have to reach it.
    if (event->timerId() != m_busyTimer) {
        BaseCallScreen::timerEvent(event);
        return;
    }
    // A timer from startTimer repeats, so it is killed before the screen is closed.
    stopBusy();
    BaseCallScreen::processEndAll(0);
}

void AnsweredCall::actionBack()
{
    // There is no way back out of a live call; the key works only in the busy state.
    if (!isBusy()) {
        ignore(__func__);
        return;
    }
    stopBusy();
    Audio::getInstance().stopTone();
    BaseCallScreen::processEndAll(0);
}

void AnsweredCall::actionGroupListening()
{
    swapGroupListening();
}

bool AnsweredCall::processVoIPCallChangeUserInfo(const uint8_t *payload)
{
    applyUserInfo(payload);
    return true;
}

bool AnsweredCall::actionOffhook(BaseScreen *)
{
    return talkingOffhook();
}

bool AnsweredCall::actionOnhook()
{
    return talkingOnhook();
}

bool AnsweredCall::actionSpeaker(BaseScreen *)
{
    return talkingSpeaker();
}

bool AnsweredCall::actionHeadset(BaseScreen *)
{
    return talkingHeadset();
}

void AnsweredCall::pressDigit(char digit)
{
    // In the busy state the call is over, whatever the calls cache still counts: the key
    // ends the busy state and starts dialling on the next screen.
    if (isBusy()) {
        if (!isDialKey(digit))
            return;
        // Fetched before actionBack, which closes this screen; the digit is then sent through the
        // window to the screen that follows.
        MenuWindow *menuWindow = window();
        actionBack();
        sendDialKey(menuWindow, digit);
        return;
    }
    // Outside it a call the cache no longer counts takes no key; posting the key again would
    // bring it back to this screen for ever.
    dialKeyIntoCall(digit, m_dtmf);
}
