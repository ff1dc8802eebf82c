// Call screen: the SIP program's events, the end of a call and its failure texts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "menumanager/screens/CallScreen.h"

namespace {
// Turns the SIP program's reports on calls into changes of the per-call screens, the local
// conference and the tones. A handler reads its ids and codes at fixed payload offsets, finds the
// call's screen in m_list and passes the event on, or has a screen made. An ended call either goes
// straight to showFailure with a text from its history row, or its screen runs its own ending,
// whose signal leads to processCallTermination and nextScreen. m_transferring links the transfer
// steps: endTransferedCall fills it, and the end of a call or a failed outcome empties it.
const char kLogSource[] = "menumanager/screens/CallScreen";
const uint8_t kStateHeld = 4;

// Copies four bytes in the machine's own byte order; memcpy keeps the read valid at an unaligned
// offset. There is no length check, so payload must be non-null and hold at least offset + 4
// bytes.
int32_t int32At(const uint8_t *payload, size_t offset)
{
    int32_t value;
    memcpy(&value, payload + offset, sizeof value);
    return value;
}

uint16_t uint16At(const uint8_t *payload, size_t offset)
{
    uint16_t value;
    memcpy(&value, payload + offset, sizeof value);
    return value;
}

// The localisation key of a SIP final response the phone explains; null for others.
const char *sipCodeKey(int code)
{
    // A code listed here wins over the history row's reason in endCallReasonText; the null for
    // other codes is what lets that reason be looked at.
    switch (code) {
    case 403: return "loc.m403Forbidden";
    case 404: return "loc.m404NotFound";
    case 480: return "loc.m480TemporarilyUnavailable";
    case 484: return "loc.m484AddressIncomplete";
    case 486: return "loc.m486BusyHere";
    case 503: return "loc.m503ServiceUnavailable";
    default: return nullptr;
    }
}

// A SIP final status with its standard reason phrase, as the far end's answer reads.
QString sipStatusText(int code)
{
    static const std::pair<int, const char *> phrases[] = {
        {400, "Bad Request"},     {401, "Unauthorized"},
        {403, "Forbidden"},       {404, "Not Found"},
        {405, "Method Not Allowed"}, {407, "Proxy Authentication Required"},
        {408, "Request Timeout"}, {410, "Gone"},
        {420, "Bad Extension"},   {480, "Temporarily Unavailable"},
        {481, "Call/Transaction Does Not Exist"}, {484, "Address Incomplete"},
        {486, "Busy Here"},       {487, "Request Terminated"},
        {488, "Not Acceptable Here"}, {500, "Server Internal Error"},
        {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Server Time-out"},
        {600, "Busy Everywhere"}, {603, "Decline"},
        {604, "Does Not Exist Anywhere"}, {606, "Not Acceptable"},
    };
    // A code outside the table comes back as the bare number: 486 gives "486 Busy Here", 499 gives
    // "499".
    for (const auto &p : phrases)
        if (p.first == code)
            return QString("%1 %2").arg(code).arg(p.second);
    return QString::number(code);
}

// A key's text; empty when the key is missing.
QString localised(const char *key)
{
    // A missing key ends as an empty text, which processVoIPEndCall treats like a call that ended
    // without a failure.
    const std::string *text = Localization::instance().value(key);
    return text ? QString::fromStdString(*text) : QString();
}

// The user-info texts within their 128 bytes, for the log.
std::string field(const uint8_t *payload, size_t offset)
{
    // The length limit keeps a text that fills its field, with no terminator, from running into
    // the next one: the callers' offsets 4, 132 and 260 lie exactly 128 bytes apart.
    const char *text = reinterpret_cast<const char *>(payload + offset);
    return std::string(text, strnlen(text, 128));
}
}  // namespace

QString CallScreen::endCallReasonText(int historyId)
{
    const int code = CallsManager::getHistoryCallSipCode(historyId);
    // Code 200 settles it at once: the history reason is not consulted, so such a call ends
    // without a text.
    if (code == 200)
        return QString();
    if (const char *key = sipCodeKey(code))
        return localised(key);
    // Reached only when the SIP code has no key of its own. Reason 6 takes its text from the
    // history row itself, the other two from the localisation; other reasons give an empty text
    // and thus no error screen.
    switch (CallsManager::getHistoryCallReason(historyId)) {
    case 10: return localised("loc.mRemoteNoUser");
    case 14: return localised("loc.mNoAnswer");
    case 6: return CallsManager::getHistoryCallExtendedReason(historyId);
    default: return QString();
    }
}

QString CallScreen::internalErrorText() const
{
    return QString::fromStdString(Localization::instance().text("loc.mInternalError", "Call failed"));
}

void CallScreen::showFailure(const QString &text, bool busy)
{
    auto *message = new ErrorMessage(text, m_errorShowAndBusyToneTime);
    message->setType(ScreenMsg::closeCascade);
    // A display time of 0 also silences the tone, even when the caller asks for it.
    if (busy && m_errorShowAndBusyToneTime != 0)
        Audio::getInstance().playTone(ToneType::Busy);
    m_errorShown = true;
    ScreenStack::instance().showError(message);
}

void CallScreen::processVoIPCallSendInvite(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    ULOG_DEBUG("Recv data callId=%d", callId);
    // A call that already has a screen only gets the event and a fresh name; without this return
    // it would go on to be added a second time.
    if (BaseCallScreen *screen = m_list.getScreen(callId)) {
        screen->processVoIPCallSendInvite(payload);
        screen->updateName();
        return;
    }
    // A call placed by another program (a function key, the SIP program's own dialling).
    CallsManager &calls = CallsManager::getInstance();
    // A negative id from getCall means the call is not known, the same test dropGoneCalls uses.
    // Hidden calls get no screen either.
    if (calls.getCall(callId).getCallId() < 0 || calls.getHiddenCallType(callId) == HiddenCallType::hidden)
        return;
    addOutcomingCall(callId);
    ScreenStack::instance().enterCallScreen(callId, nullptr);
}

bool CallScreen::processVoIPCallTrying(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    // The conference hears of the change whether or not the call has a screen of its own.
    LocalConference::getInstance().callStatusChange(callId);
    if (BaseCallScreen *screen = m_list.getScreen(callId))
        screen->processVoIPCallTrying(payload);
    return true;
}

bool CallScreen::processVoIPCallRinging(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    LocalConference::getInstance().callStatusChange(callId);
    if (BaseCallScreen *screen = m_list.getScreen(callId))
        screen->processVoIPCallRinging(payload);
    return true;
}

bool CallScreen::processVoIPCallTalking(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    // A call inside the conference gets no answered screen here; its talking state goes to the
    // conference instead.
    if (LocalConference::getInstance().containsCall(callId))
        LocalConference::getInstance().callStatusChange(callId);
    else
        initAnsweredCallScreen(m_answeredConfig, callId);
    return true;
}

bool CallScreen::processVoIPCallHold(const uint8_t *payload)
{
    // Only sees to the answered screen. The held mark itself comes through processNewCallState and
    // setHoldState.
    initAnsweredCallScreen(m_answeredConfig, int32At(payload, 0));
    return true;
}

bool CallScreen::processNewCallState(const uint8_t *payload)
{
    if (!payload)
        return true;
    const int callId = int32At(payload, 0);
    LocalConference::getInstance().callStatusChange(callId);
    // The state is the single byte right after the four-byte call id. Any value other than
    // kStateHeld clears the hold mark, so this also serves as the resume path.
    setHoldState(callId, payload[4] == kStateHeld);
    return true;
}

void CallScreen::setHoldState(int callId, bool held)
{
    BaseCallScreen *screen = m_list.getScreen(callId);
    if (!screen)
        return;
    // Emitted before setHeld, so a directly connected slot runs while the screen still has its
    // previous hold mark. A call without a screen causes no signal.
    emit RemoteConference::getInstance().conferenceStateChanged("holdState", callId);
    screen->setHeld(held);
}

bool CallScreen::processVoIPCallChangeUserInfo(const uint8_t *payload)
{
    if (!payload) {
        ULOG_ERROR("Bad message payload");
        return false;
    }
    const int callId = int32At(payload, 0);
    BaseCallScreen *screen = m_list.getScreen(callId);
    if (!screen) {
        ULOG_ERROR("Unknown call screen type");
        return false;
    }
    screen->processVoIPCallChangeUserInfo(payload);
    ULOG_INFO("Got user info update: callId=%d; name=%s; phone=%s; host=%s", callId, field(payload, 4).c_str(),
              field(payload, 132).c_str(), field(payload, 260).c_str());
    return true;
}

bool CallScreen::processVoIPEndCall(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    const int historyId = int32At(payload, 4);
    ULOG_INFO("Process end call (callId=%d historyId=%d)", callId, historyId);
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    if (conference.containsCall(callId)) {
        ULOG_INFO("[callId=%d] End call process in conference", callId);
        // Must come before getState below: if this end brings the conference to NONE, the code
        // falls through and ends the call like an ordinary one; otherwise the handler stops there.
        conference.callStatusChange(callId);
        if (calls.getCallsCount() > 0)
            if (BaseCallScreen *current = m_list.getCurrentScreen())
                current->updateSoftkeys();
        // The conference takes care of its own screen.
        if (conference.getState() != LocalConference::NONE)
            return true;
    }
    BaseCallScreen *screen = m_list.getScreen(callId);
    if (!screen) {
        ULOG_ERROR("[callId=%d] End call process error. Screen not found", callId);
        // Without a screen there is nothing to end, but if this was the last call the stack still
        // returns to its root.
        if (calls.getCallsCount() == 0)
            ScreenStack::instance().goToRoot();
        return true;
    }
    QString text;
    // Taking the id out also tells whether the call was in a transfer. Such a call ends without a
    // failure text, since its end is an expected result of handing it over.
    const bool transferred = m_transferring.erase(callId) != 0;
    if (transferred) {
        // Ended by the user: the transfer is given up, the other call stays.
        if (screen->isEndRequested())
            keepTransferCalls();
    }
    // The user needs no explanation for a call they ended themselves, so the history row is read
    // only for other ends.
    if (!screen->isEndRequested() && !transferred) {
        const QString reason = endCallReasonText(historyId);
        // Name and number are added only together with a reason, so a non-empty text below means
        // there is a failure to show.
        if (!reason.isEmpty()) {
            const QString name = CallsManager::getHistoryCallName(historyId);
            const QString number = CallsManager::getHistoryCallNumber(historyId);
            if (!name.isEmpty())
                text += name + "\n";
            // Skips the number when it merely repeats the name: name "201" and number "201" give
            // one line above the reason, not two.
            if (!number.isEmpty() && number != name)
                text += number + "\n";
            text += reason;
        }
    }
    ULOG_INFO("[callId=%d] End call process", callId);
    screen->setCallEnded();
    // Holds back repainting while screens are swapped. Both branches below must reach the matching
    // call that turns updates on again, so an early return between them would leave the window
    // frozen. The window pointer may be null.
    if (m_menuWindow)
        m_menuWindow->setScreenUpdatesEnabled(false);
    // With a text the screen is dropped at once and the error screen takes over, so screen must
    // not be used after removeCall. Without one the screen runs its own ending and is removed
    // later through processCallTermination.
    if (!text.isEmpty()) {
        removeCall(callId);
        showFailure(text, true);
    } else {
        screen->processEndAll(m_errorShowAndBusyToneTime);
    }
    if (m_menuWindow)
        m_menuWindow->setScreenUpdatesEnabled(true);
    return true;
}

bool CallScreen::processVoIPInternalError(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    // A call without a screen is only logged: no error text and no busy tone.
    if (!m_list.getScreen(callId)) {
        ULOG_ERROR("Internall error call process error. callId=%d. Screen not found", callId);
        return true;
    }
    ULOG_INFO("Internall error call process. callId=%d", callId);
    setCurrentByCallId(callId);
    removeCall(callId);
    showFailure(internalErrorText(), true);
    return true;
}

void CallScreen::processCallTermination(int callId, bool earlyEnd)
{
    ULOG_INFO("Process call termination (callId=%d earlyEnd=%d)", callId, earlyEnd ? 1 : 0);
    removeCall(callId);
    LocalConference &conference = LocalConference::getInstance();
    // An unconfirmed end takes down the whole conference the call belonged to, with its screen,
    // and shows the internal error text. It returns before nextScreen and the call state tone.
    if (earlyEnd) {
        if (conference.containsCall(callId)) {
            conference.clear();
            m_list.removeScreen(LocalConference::conferenceCallId());
        }
        showFailure(internalErrorText(), true);
        return;
    }
    if (callId == LocalConference::conferenceCallId())
        m_list.removeScreen(callId);
    Audio &audio = Audio::getInstance();
    audio.playCallStateTone();
    // With no call left the state rule would start the ring tone.
    if (CallsManager::getInstance().getCallsCount() == 0)
        audio.stopTone();
    nextScreen();
}

bool CallScreen::processVoIPNotifyResponse(const uint8_t *payload)
{
    const int callId = int32At(payload, 0);
    const int code = int32At(payload, 4);
    ULOG_INFO("Process notify response (callId=%d code=%d)", callId, code);
    QString text;
    // On 200 m_transferring is left as it is, so the end reports that follow for these calls still
    // find their ids and stay silent.
    if (code != 200) {
        // The SIP program kept both calls: they are the user's again.
        keepTransferCalls();
        text = transferFailedText(code);
        ULOG_INFO("[callId=%d] %s", callId, text.toUtf8().constData());
    }
    CallsManager &calls = CallsManager::getInstance();
    // The text is shown only if the call still has a screen; otherwise the user just moves on to
    // the next screen.
    if (!text.isEmpty() && m_list.contains(callId)) {
        // endTransferedCall has already stopped the transfer this outcome belongs to. The check
        // leaves alone a newer one set up since then between other calls.
        if (callId == calls.getTransferCallId() || callId == calls.getTransferTargetCallId())
            calls.stopTransfer();
        showFailure(text, false);
    } else {
        nextScreen();
    }
    return true;
}

bool CallScreen::processCommandResponse(const uint8_t *payload)
{
    const int command = uint16At(payload, 0);
    const int result = uint16At(payload, 2);
    const int callId = int32At(payload, 4);
    ULOG_INFO("%s(): command=%d result=%d callId=%d", "processCommandResponse", command, result, callId);
    // Ids of 0 and below are not looked up, so a response carrying -1 cannot reach the conference
    // screen listed under that id. False tells the caller that no call screen took the response.
    BaseCallScreen *screen = callId > 0 ? m_list.getScreen(callId) : nullptr;
    return screen ? screen->processCommandResponse(payload) : false;
}

void CallScreen::dropGoneCalls()
{
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    const auto gone = [&calls](int callId) { return calls.getCall(callId).getCallId() < 0; };
    // Kept as a copy because the ids are still needed after the conference's screen is removed.
    const std::vector<int> joined = conference.getCallIds();
    // all_of is true for an empty list, so a conference screen with no joined calls is dropped
    // too. That is why the clear further down also tests that joined is not empty.
    const bool conferenceGone = std::all_of(joined.begin(), joined.end(), gone);
    // Streams the media engine still carries for calls nobody will end; a held call's stream
    // was stopped when it was held.
    std::vector<int> streams;
    bool dropped = false;
    for (int callId : m_list.getCallIds()) {
        if (callId == LocalConference::conferenceCallId()) {
            if (!conferenceGone)
                continue;
            if (!conference.areAllCallsHolded())
                streams.insert(streams.end(), joined.begin(), joined.end());
            m_list.removeScreen(callId);
        } else {
            if (!gone(callId))
                continue;
            // The screen's type and hold mark have to be read before removeCall takes the screen
            // away.
            BaseCallScreen *screen = m_list.getScreen(callId);
            if (screen && screen->getType() == answeredCall && !screen->isHeld())
                streams.push_back(callId);
            removeCall(callId);
        }
        ULOG_INFO("[callId=%d] Call gone: the SIP program started without it", callId);
        dropped = true;
    }
    if (!joined.empty() && conferenceGone)
        conference.clear();
    // If every listed call still exists, tones and the shown screen are left untouched.
    if (!dropped)
        return;
    for (int callId : streams)
        MessageSender::instance().mediaUnhold(callId);
    Audio &audio = Audio::getInstance();
    if (calls.getCallsCount() > 0) {
        audio.playCallStateTone();
        nextScreen();
        return;
    }
    audio.stopTone();
    ScreenStack &stack = ScreenStack::instance();
    // Goes to the root only when the call screen is on the stack, so a user busy in some other
    // menu is not thrown out of it.
    if (stack.screens().contains(this))
        stack.goToRoot();
}

void CallScreen::endTransferedCall()
{
    CallsManager &calls = CallsManager::getInstance();
    // Both ids are read into the list before stopTransfer below ends the transfer they belong to;
    // -1 stands for a call that is not set.
    for (int callId : {calls.getTransferTargetCallId(), calls.getTransferCallId()}) {
        if (callId == -1)
            continue;
        // The screens stay, marked as in transfer, until the SIP program reports the outcome.
        m_transferring.insert(callId);
        ULOG_INFO("%s(): callId=%d", "endTransferedCall", callId);
    }
    Audio::getInstance().stopTone();
    calls.stopTransfer();
    nextScreen();
}

void CallScreen::keepTransferCalls()
{
    CallsManager &calls = CallsManager::getInstance();
    // Goes by the hidden mark and not by m_transferring, so every hidden call in the list comes
    // back, whichever transfer hid it.
    for (const CallEntity &call : calls.getCalls())
        if (call.getHiddenCallType() == HiddenCallType::hidden) {
            ULOG_INFO("[callId=%d] Transfer over, the call stays", call.getCallId());
            calls.setHiddenCallType(call.getCallId(), HiddenCallType::notHidden);
        }
    // Once the set is empty, later ends of these calls show their failure reasons again.
    m_transferring.clear();
}

QString CallScreen::transferFailedText(int code)
{
    // The status takes the place of %1 in the localised text; a code without a phrase leaves just
    // its number there, as in "Transfer failed: 499".
    const QString status = sipStatusText(code);
    return QString::fromStdString(Localization::instance().text("loc.TransferFailed", "Transfer failed: %1"))
        .arg(status);
}
