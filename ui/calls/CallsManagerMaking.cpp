// Calls manager: outgoing calls and transfers. The Calls row is inserted and the cache
// reloaded before the make-call package is queued, so the SIP program finds the row.
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "calls/RemoteConference.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/led/SysController.h"
#include "menumanager/screens/CallScreen.h"

namespace {
// Places outgoing calls and carries out a transfer, using the transfer members as shared state.
// The dialling methods first refuse unusable input, then add the row, switch the screen to the new
// call and send the make-call command. In transfer mode a dialled number may instead go to
// transferToNumber, or the new call is remembered as the transfer target. executeTransfer sends
// the request and then hides the calls involved; stopTransfer resets the ids and number.
const char kLogSource[] = "calls/CallsManagerMaking";
const char kOneOutgoing[] = "Can't add new outcouming call, there is already one";

// The returned array is a temporary: constData() on it is valid only until the end of the full
// expression, which covers a log call but not a pointer kept for later.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}
}  // namespace

QString CallsManager::enabledConferenceNumber(int account)
{
    return RemoteConference::getInstance().getEnabledConferenceNumber(account);
}

int CallsManager::addCall(const QString &number, int account, const QString &name)
{
    ULOG_DEBUG("[account=%d number=%s name=%s] Add call...", account, utf8(number).constData(),
               utf8(name).constData());
    // An invalid account does not refuse the call. The current account replaces it here, and the
    // row is stored with that one.
    if (!AccountManager::isValidAccount(account)) {
        ULOG_WARNING("Attempt to call from unacceptable account (%d). Call from default", account);
        account = AccountManager::instance().currentAccount();
    }
    // -1 counts over all accounts, so an outgoing call on one account blocks a new one on another.
    // The check comes before the insert, so a refusal leaves no row behind.
    if (getOutgoingCallsCount(-1) > 0)
        throw Exeception(kOneOutgoing);
    const int id = m_monitoring.addOutgoingCall(number, account, QString(), 0, name);
    m_cache.update();
    return id;
}

int CallsManager::addCall(const QString &number, const QString &server, int port)
{
    ULOG_DEBUG("Add call: number=%s, server=%s:%d", utf8(number).constData(), utf8(server).constData(), port);
    if (getOutgoingCallsCount(-1) > 0)
        throw Exeception(kOneOutgoing);
    // A port outside 1 to 65535 is stored as 0: 5060 is kept, 70000 becomes 0.
    const int id = m_monitoring.addOutgoingCall(number, AccountManager::instance().currentAccount(), server,
                                                port >= 1 && port <= 65535 ? port : 0, QString());
    m_cache.update();
    return id;
}

int CallsManager::addOutgoingCall(const QString &number, int account)
{
    // The true lets the number be matched against the account's conference number; saveAddCall
    // passes false and so dials that same number as an ordinary call.
    return addCallCaught(number, account, true);
}

int CallsManager::addCallCaught(const QString &number, int account, bool conferenceNumber)
{
    // The conference number look-up sits inside the try as well, so either exception type raised
    // by it also ends in the -1 below. The match is on the whole text, and an account without an
    // enabled conference number never matches.
    try {
        // The account's enabled remote-conference number calls the conference server.
        const QString conference = enabledConferenceNumber(account);
        if (conferenceNumber && !conference.isEmpty() && number.toUtf8() == conference.toUtf8())
            return RemoteConference::getInstance().addCall(account);
        return addCall(number, account, QString());
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("%s", utf8(e.message()).constData());
    } catch (const Exeception &e) {
        ULOG_WARNING("%s", e.message().c_str());
    }
    return -1;
}

// Checks run from the number to the network to the account, all before the row is added, so a
// refused attempt leaves nothing to clean up. An empty number is dropped silently; the other two
// refusals show an error. The returned id is that of the new call, and -1 covers every failure.
int CallsManager::saveAddCall(const std::string &number)
{
    const int account = AccountManager::instance().currentAccount();
    if (number.empty())
        return -1;
    if (!m_monitoring.getNetworkState().ready) {
        ScreenStack::instance().showLocalisedError("loc.mNetworkUnavailable");
        return -1;
    }
    if (!AccountManager::isAccountEnabled(account)) {
        ScreenStack::instance().showLocalisedError("loc.accountDisabled");
        return -1;
    }
    const int id = addCallCaught(QString::fromStdString(number), account, false);
    if (id < 0)
        return -1;
    ULOG_DEBUG("%s(): callId=%d number=%s", "saveAddCall", id, number.c_str());
    ScreenStack::instance().switchToCall(id, nullptr);
    sendMakeCall(id, 0);
    return id;
}

// Differs from saveAddCall in that the conference number is honoured and no id is returned.
// Transfer mode is not consulted, so a call placed here never becomes a transfer target.
void CallsManager::callNumber(const std::string &number)
{
    const int account = AccountManager::instance().currentAccount();
    if (number.empty())
        return;
    if (!m_monitoring.getNetworkState().ready) {
        ScreenStack::instance().showLocalisedError("loc.mNetworkUnavailable");
        return;
    }
    if (!AccountManager::isAccountEnabled(account)) {
        ScreenStack::instance().showLocalisedError("loc.accountDisabled");
        return;
    }
    const int id = addOutgoingCall(QString::fromStdString(number), account);
    if (id < 0)
        return;
    ULOG_DEBUG("Call id: %d", id);
    ULOG_DEBUG("Call the number: %s", number.c_str());
    ScreenStack::instance().switchToCall(id, nullptr);
    sendMakeCall(id, 0);
}

// The id is returned even when the call was not accepted as target, in which case
// m_transferTargetCallId keeps its former value. A caller therefore has to compare the two to
// learn whether it was taken.
int CallsManager::takeHiddenTarget(const std::string &number, bool checkAccount)
{
    const int hiddenId = getHiddenCallIdByNumber(QString::fromStdString(number));
    if (hiddenId < 0)
        return -1;
    // A hidden call's status reads as 7 (hidden), so the held test is made on its text.
    const bool held = isCallHolded(hiddenId);
    const bool own = !checkAccount || AccountManager::instance().isCurrentAccount(getCallAccount(hiddenId));
    if (held && own)
        m_transferTargetCallId = hiddenId;
    else
        ULOG_WARNING("Number %s is hidden call %d of a transfer under way: not placed", number.c_str(), hiddenId);
    return hiddenId;
}

void CallsManager::commonProcessMakeCall(const std::string &number, int account)
{
    if (number.empty()) {
        ULOG_ERROR("Number is not specified!");
        return;
    }
    if (m_transferMode) {
        const int hiddenId = takeHiddenTarget(number, true);
        if (hiddenId >= 0) {
            if (m_transferTargetCallId == hiddenId)
                transferToNumber(number);
            // A number that belongs to a hidden call is not dialled as a new call, whether or not
            // it was taken as target.
            return;
        }
        // While the transferred call still rings, the number is handed over directly and no second
        // call is set up.
        if (getCallStatus(m_transferCallId) == CallStatus::ringing) {
            transferToNumber(number);
            return;
        }
    }
    if (!AccountManager::isAccountEnabled(account)) {
        ScreenStack::instance().showLocalisedError("loc.accountDisabled");
        return;
    }
    const int id = addOutgoingCall(QString::fromStdString(number), account);
    if (id < 0)
        return;
    // Set before the screen switch and the make-call command, so isCallInTransfer already
    // recognises the new call while those run.
    if (m_transferMode)
        m_transferTargetCallId = id;
    // Done only once the call was added, so a failed attempt leaves the current account as it was.
    AccountManager::instance().changeCurrentAccount(account);
    ULOG_DEBUG("%s(): account=%d callId=%d number=%s", "commonProcessMakeCall", account, id, number.c_str());
    ScreenStack::instance().switchToCall(id, nullptr);
    sendMakeCall(id, 0);
}

void CallsManager::processMakeCall(const std::string &number)
{
    commonProcessMakeCall(number, AccountManager::instance().currentAccount());
}

bool CallsManager::isCallInTransfer(int callId) const
{
    if (m_transferCallId == -1)
        return false;
    // Both ids must be set. With transfer call 5 and no target, 5 gives false; once the target is
    // 8, both 5 and 8 give true.
    return (callId == m_transferCallId || callId == m_transferTargetCallId) && m_transferTargetCallId != -1;
}

bool CallsManager::isTransferCallRinging()
{
    // A hidden call gives false here, since its status reads as hidden even if it was ringing
    // before.
    const int status = getCallStatus(m_transferCallId);
    if (status == CallStatus::none)
        throw Exeception("status unknown");
    return status == CallStatus::ringing;
}

// With both ids set, both calls are hidden. With only the transferred call and a number, that call
// alone is hidden; otherwise nothing is written. The cache is reloaded in every case, also after a
// failed write.
void CallsManager::hideTransferCalls()
{
    try {
        if (m_transferCallId != -1 && m_transferTargetCallId != -1) {
            m_monitoring.setCallHiddenType(m_transferCallId, HiddenCallType::hidden);
            m_monitoring.setCallHiddenType(m_transferTargetCallId, HiddenCallType::hidden);
        } else if (m_transferCallId == -1 || m_transferNumber.empty()) {
            ULOG_DEBUG("Can't hide transfer calls. Transfer calls is not ready");
        } else {
            m_monitoring.setCallHiddenType(m_transferCallId, HiddenCallType::hidden);
        }
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("%s(): %s", __func__, utf8(e.message()).constData());
    }
    m_cache.update();
}

void CallsManager::executeTransfer()
{
    const int status = getCallStatus(m_transferCallId);
    if (status == CallStatus::none)
        return;
    // Any hidden call cancels the new transfer: nothing is sent and the transfer data is cleared.
    // The loop only finds the first hidden call's id for the log.
    if (hasHiddenCalls()) {
        int hiddenId = -1;
        for (const CallEntity &call : getCalls())
            if (hiddenId < 0 && call.getHiddenCallType() == HiddenCallType::hidden)
                hiddenId = call.getCallId();
        ULOG_WARNING("Transfer of call %d not sent: hidden call %d of an earlier transfer is still under way",
                     m_transferCallId, hiddenId);
        stopTransfer();
        return;
    }
    // A ringing call is forwarded by number alone. Any other known status uses transfer, which
    // also gets the target id, -1 when only a number was given.
    if (status == CallStatus::ringing) {
        ULOG_DEBUG("Forward call(%d) to number(%s)", m_transferCallId, m_transferNumber.c_str());
        MessageSender::instance().forward(m_transferCallId, m_transferNumber);
    } else {
        ULOG_DEBUG("Transfer callId=%d to number=%s", m_transferCallId, m_transferNumber.c_str());
        MessageSender::instance().transfer(m_transferCallId, m_transferTargetCallId, m_transferNumber);
    }
    // Must come after the status and hidden-call checks above: once hidden, the call would no
    // longer read as ringing and would itself count as a hidden call.
    hideTransferCalls();
    if (m_callScreen)
        m_callScreen->endTransferedCall();
    SysController::instance().update();
}

void CallsManager::transferToNumber(const std::string &number)
{
    if (m_transferCallId == -1)
        return;
    takeHiddenTarget(number, false);
    if (number.empty())
        return;
    // Stored first because executeTransfer and hideTransferCalls take the number from the member,
    // not from an argument.
    m_transferNumber = number;
    executeTransfer();
    ScreenStack::instance().enterCallScreen(-1, nullptr);
}

// Resets only this object's data; calls already hidden stay hidden, and transfer mode changes only
// through setTransferMode.
void CallsManager::stopTransfer()
{
    ULOG_DEBUG("%s(): Clear transfer data", "stopTransfer");
    m_transferCallId = -1;
    m_transferTargetCallId = -1;
    m_transferNumber.clear();
    m_autoDial = false;
}
