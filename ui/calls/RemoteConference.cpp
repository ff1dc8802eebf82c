// Remote conference: the account blocks, the conference key and the moving of calls into
// the server's conference.
#include "calls/RemoteConference.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstring>

#include "audio/Audio.h"
#include "calls/CallsCacheList.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/BaseCallScreen.h"
#include "menumanager/screens/CallScreen.h"

namespace {
// Holds one block per account (number n at index n - 1) and takes it from None through Calling to
// Active. The conference key either collects calls in the wait list and calls the server, or adds
// calls to a conference already active. When processCall sees the server call under way, it
// activates the conference and sends the waiting calls; processCallClosed resets the block when
// that call ends. Configuration changes arrive through updateMode, which also drops any conference
// in progress to None.
const char kLogSource[] = "calls/RemoteConference";

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// At most field - 1 bytes and a NUL.
void copyField(char *field, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Writes no NUL itself: the terminator is there because fillConferenceRequest zeroes the whole
    // request first. A 64-byte field takes at most 63 bytes of text.
    memcpy(field, bytes.constData(), std::min(static_cast<size_t>(bytes.size()), size - 1));
}
}  // namespace

// Serves both to create the screen and to recognise it on top of the stack, which is how a second
// key press is told from the first.
const char RemoteConference::kHoldCallsScreen[] = "RConferenceHoldCalls";

RemoteConference &RemoteConference::getInstance()
{
    static RemoteConference *conference = new RemoteConference;
    return *conference;
}

RemoteConference::RemoteConference()
{
    // The base constructor cannot reach this class's override.
    for (int account = 1; account <= kAccounts; ++account)
        updateMode(account);
}

// Null for accounts outside 1 to kAccounts; the callers turn that into a neutral result (None, -1,
// false or an empty string) instead of indexing out of range.
RemoteConference::Block *RemoteConference::block(int account)
{
    return valid(account) ? &m_blocks[account - 1] : nullptr;
}

const RemoteConference::Block *RemoteConference::block(int account) const
{
    return valid(account) ? &m_blocks[account - 1] : nullptr;
}

bool RemoteConference::readServer(int account)
{
    Block *b = block(account);
    if (!b)
        return false;
    std::string text;
    try {
        text = RConfiguration::instance().getString(conferenceNode(account), "Server");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        return false;
    }
    if (text.empty())
        return false;
    // Both characters separate, so 700@pbx:5070 gives number 700, host pbx and port 5070. A fourth
    // part makes the value invalid.
    static const QRegularExpression separators("@|:");
    const QStringList parts = QString::fromStdString(text).split(separators);
    if (parts.size() > 3)
        return false;
    // The block is written after the last check, so a refused value keeps the previous server. An
    // absent port stays empty and later converts to 0.
    b->number = parts[0];
    b->host = parts.size() > 1 ? parts[1] : QString();
    b->port = parts.size() > 2 ? parts[2] : QString();
    return true;
}

void RemoteConference::updateMode(int account)
{
    Block *b = block(account);
    if (!b)
        return;
    Conference::updateMode(account);
    // The order matters: readServer runs last and only for an enabled account in Remote mode.
    // Otherwise the block keeps its old number, host and port while enabled turns false.
    b->enabled = Conference::isEnabled(account) && readMode(account) == Remote && readServer(account);
    // Forgetting the call and returning to None means that a later processCall for the old server
    // call is ignored.
    b->callId = -1;
    setState(account, None);
}

bool RemoteConference::isEnabled(int account)
{
    // Answers from the flag cached by updateMode, without reading the configuration, so updateMode
    // has to run after each relevant change.
    const Block *b = block(account);
    return b && b->enabled;
}

RemoteConference::State RemoteConference::getState(int account) const
{
    const Block *b = block(account);
    return b ? b->state : None;
}

const char *RemoteConference::stateName(int state)
{
    switch (state) {
    case None: return "None";
    case Calling: return "Calling";
    case Active: return "Active";
    }
    return "???";
}

int RemoteConference::getConferenceCallId(int account) const
{
    const Block *b = block(account);
    return b ? b->callId : -1;
}

void RemoteConference::setConferenceCallId(int account, int callId)
{
    if (Block *b = block(account))
        b->callId = callId;
}

QString RemoteConference::getConferenceNumber(int account) const
{
    const Block *b = block(account);
    return b ? b->number : QString();
}

// Unlike getConferenceNumber, hides a number left over from a time when the account still had a
// remote conference.
QString RemoteConference::getEnabledConferenceNumber(int account) const
{
    const Block *b = block(account);
    return b && b->enabled ? b->number : QString();
}

QString RemoteConference::getHost(int account) const
{
    const Block *b = block(account);
    return b ? b->host : QString();
}

QString RemoteConference::getPort(int account) const
{
    const Block *b = block(account);
    return b ? b->port : QString();
}

// Changes the state alone; the wait list and the call id stay. Use clearCachedData to end a
// conference completely.
void RemoteConference::setState(int account, State state)
{
    Block *b = block(account);
    if (!b)
        return;
    ULOG_INFO("[account=%d] Set state: '%s' -> '%s'", account, stateName(b->state), stateName(state));
    b->state = state;
}

void RemoteConference::clearWaitList(int account)
{
    if (Block *b = block(account))
        b->waiting.fill(-1);
}

void RemoteConference::clearCachedData(int account)
{
    // Resets what belongs to one conference. The enabled flag and the server come from the
    // configuration and survive.
    Block *b = block(account);
    if (!b)
        return;
    ULOG_DEBUG("[account=%d] Clear cached data", account);
    b->waiting.fill(-1);
    b->state = None;
    b->callId = -1;
}

bool RemoteConference::addToWaitList(int account, int callId)
{
    Block *b = block(account);
    if (!b)
        return false;
    if (callId == b->callId) {
        ULOG_ERROR("[account=%d] Conference (callId=%d) can't be added to its wait list!", account, callId);
        return false;
    }
    // Once is enough: a second slot would send the call to the server twice.
    if (isInWaitList(account, callId)) {
        ULOG_INFO("[account=%d] callId=%d is already in the wait list", account, callId);
        return true;
    }
    // Takes the first free slot, and slots freed in the middle are reused, so the list order need
    // not be the order of adding.
    for (int &slot : b->waiting) {
        if (slot < 0) {
            slot = callId;
            ULOG_INFO("[account=%d] Add callId=%d to wait list", account, callId);
            return true;
        }
    }
    ULOG_ERROR("[account=%d, callId=%d] Wait list is full!", account, callId);
    return false;
}

// Free slots hold -1, so callId must be a real id; -1 would match a free slot.
bool RemoteConference::isInWaitList(int account, int callId) const
{
    if (account < 1) {
        ULOG_DEBUG("Invalid account=%d", account);
        return false;
    }
    const Block *b = block(account);
    if (!b)
        return false;
    for (int slot : b->waiting)
        if (slot == callId)
            return true;
    return false;
}

int RemoteConference::waitingCount(int account) const
{
    const Block *b = block(account);
    if (!b)
        return 0;
    int count = 0;
    for (int slot : b->waiting)
        if (slot >= 0)
            count++;
    return count;
}

bool RemoteConference::hasEnoughCalls(int account) const
{
    // While the state is None or Calling two calls are needed: one waiting call gives false there,
    // but true once Active.
    return waitingCount(account) >= (getState(account) == Active ? 1 : 2);
}

void RemoteConference::removeFromWaitLists(int callId)
{
    // Goes through all the accounts, so a caller need not know which one holds the call.
    for (int account = 1; account <= kAccounts; ++account) {
        Block &b = m_blocks[account - 1];
        for (int &slot : b.waiting) {
            if (slot == callId) {
                ULOG_DEBUG("[account=%d, state=%s] Delete callId=%d form wait list", account, stateName(b.state), callId);
                slot = -1;
                // addToWaitList keeps a call to one slot per list, so the first match finishes
                // this account.
                break;
            }
        }
    }
}

int RemoteConference::addCall(int account)
{
    ULOG_DEBUG("[account=%d] Try to add call to remote conference...", account);
    if (!AccountManager::isValidAccount(account)) {
        ULOG_WARNING("Attempt to call from unacceptable account=%d. Call from default", account);
        // The fallback account may itself lack a remote conference, hence the second check below.
        account = AccountManager::instance().currentAccount();
    }
    if (!valid(account) || !isEnabled(account))
        return -1;
    const Block &b = m_blocks[account - 1];
    // Only places the call; createConference records the state and the call id afterwards.
    const int callId = CallsManager::getInstance().addCall(b.number, b.host, b.port.toInt());
    ULOG_DEBUG("Add callId=%d to remote conference number=%s", callId, utf8(b.number).constData());
    return callId;
}

void RemoteConference::fillConferenceRequest(int account, RemoteConfRequest &request) const
{
    // Must come first: it supplies the NULs copyField relies on. For an unusable account the
    // request stays all zero.
    memset(&request, 0, sizeof request);
    const Block *b = block(account);
    if (!b)
        return;
    copyField(request.toNumber, sizeof request.toNumber, b->number);
    copyField(request.toHost, sizeof request.toHost, b->host);
    request.toPort = b->port.toInt();
}

void RemoteConference::sendCallToConference(int account, int callId)
{
    RemoteConfRequest request;
    fillConferenceRequest(account, request);
    // Set after fillConferenceRequest, whose memset would wipe it.
    request.fromCallId = callId;
    MessageSender::instance().addCallToRemoteConf(&request);
}

void RemoteConference::sendWaitList(int account)
{
    const Block *b = block(account);
    if (!b)
        return;
    // Sending doesn't empty the slots. A call leaves the list when it closes or when the list is
    // cleared.
    for (int callId : b->waiting) {
        if (callId < 0)
            continue;
        ULOG_INFO("[account=%d] Try add callId=%d to conference", account, callId);
        sendCallToConference(account, callId);
    }
}

void RemoteConference::joinCall(int callId)
{
    // Takes the account from the call and goes straight to the SIP program, without the wait list
    // and whatever the conference state is.
    const int account = CallsManager::getInstance().accountOfCall(callId);
    if (!valid(account)) {
        ULOG_ERROR("Bad account=%d", account);
        return;
    }
    ULOG_DEBUG("[account=%d] Transfer callId=%d to remote conference", account, callId);
    sendCallToConference(account, callId);
}

void RemoteConference::addCallToConference(int account, int callId)
{
    if (callId == getConferenceCallId(account)) {
        ULOG_ERROR("[account=%d] Conference can't be added to its wait list!", account);
        return;
    }
    // The request carries the server of the given account, so a call of another account is
    // refused.
    const int callAccount = CallsManager::getInstance().accountOfCall(callId);
    if (callAccount != account) {
        ULOG_ERROR("Conference (account=%d) and call (callAccount=%d) is different, call can't be added to this "
                   "conference",
                   account, callAccount);
        return;
    }
    if (!isActive(account)) {
        ULOG_ERROR("[account=%d] Remote conference can't add callId=%d, conference isn't active!\n", account, callId);
        return;
    }
    // Listed although it is sent at once, so that processCallClosed recognises it as a waiting
    // call and addCallsToConf doesn't pick it up again.
    addToWaitList(account, callId);
    ULOG_INFO("[account=%d] Try add callId=%d to conference", account, callId);
    sendCallToConference(account, callId);
}

void RemoteConference::holdIfTalking(int callId)
{
    CallsManager &calls = CallsManager::getInstance();
    // Accepts -1, which the key passes when no call screen pressed it; then nothing is held.
    if (callId < 0 || calls.getCallStatus(callId) != CallStatus::talking)
        return;
    ULOG_DEBUG("callId=%d, callStatus=\"talking\", hold it", callId);
    calls.holdCall(callId);
}

bool RemoteConference::addCallsToConf(int account)
{
    Block *b = block(account);
    if (!b)
        return false;
    bool added = false;
    CallsCacheList::getInstance().forEach([&](const CallEntity &call) {
        const int id = call.getCallId();
        // Leaves out other accounts, the server call itself and calls already listed. Calls still
        // being set up fail the status test below.
        if (call.getAccount() != account || id == b->callId || isInWaitList(account, id))
            return;
        if (call.getStatus() != "talking" && call.getStatus() != "holded")
            return;
        addToWaitList(account, id);
        added = true;
    });
    return added;
}

void RemoteConference::createConference(int account)
{
    CallsManager &calls = CallsManager::getInstance();
    const State state = getState(account);
    // -1 means that no call to the server's number exists; any other value stops a second one from
    // being placed.
    const int existing = calls.getCallIdByNumber(getEnabledConferenceNumber(account));
    ULOG_DEBUG("[account=%d, state=%s] Try to create conference, isEnabled: %d, server call ID: %d", account,
               stateName(state), isEnabled(account) ? 1 : 0, existing);
    if (state != None || !isEnabled(account) || existing != -1)
        return;
    // Stays -1 when addCall throws or finds no remote conference. The state is then still None, so
    // the key can be pressed again.
    int callId = -1;
    try {
        callId = addCall(account);
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("%s", utf8(e.message()).constData());
    } catch (const CallsManager::Exeception &e) {
        ULOG_WARNING("%s", e.message().c_str());
    }
    if (callId == -1) {
        ULOG_DEBUG("Can't create remote conference");
        return;
    }
    // processCall acts on this call once the state is Calling and the stored id matches, so both
    // this and setConferenceCallId must be done before it runs for the call.
    setState(account, Calling);
    Audio::getInstance().selectCallDevice();
    ScreenStack::instance().switchToCall(callId, nullptr);
    calls.sendMakeCall(callId, 0);
    setConferenceCallId(account, callId);
    ULOG_INFO("[account=%d] Remote conference is calling (callId=%d)", account, callId);
}

void RemoteConference::showHoldCallsScreen()
{
    if (BaseScreen *screen = ScreenFactory::instance().create(kHoldCallsScreen))
        ScreenStack::instance().showScreen(screen, nullptr);
}

void RemoteConference::showDialNumber()
{
    Audio::getInstance().playCallStateTone();
    if (BaseScreen *dial = ScreenStack::instance().dialNumber())
        ScreenStack::instance().showScreen(dial, nullptr);
}

void RemoteConference::showConferenceCall(int callId)
{
    // Without a call screen, or without an entry for this call, the hold step is skipped but the
    // call screen is still entered.
    if (CallScreen *screen = CallsManager::getInstance().getCallScreen()) {
        screen->setCurrentByCallId(callId);
        if (BaseCallScreen *call = screen->getCallScreenList()->getScreen(callId))
            call->actionHold();
    }
    ScreenStack::instance().enterCallScreen(-1, nullptr);
}

void RemoteConference::startConference(int account, int activeCallId)
{
    // The number of the account's active calls picks the path; each path that begins afresh clears
    // what an earlier attempt left.
    const int count = CallsManager::getInstance().getActiveCallsCount(account);
    ULOG_DEBUG("[account=%d, activeCallId=%d] Creating process (callCount=%d)", account, activeCallId, count);
    switch (count) {
    // The wait list is empty here, so the server is called with nothing to send once it becomes
    // active.
    case 0:
        clearCachedData(account);
        ULOG_DEBUG("No calls, call on server");
        createConference(account);
        break;
    // One call isn't enough, so the user dials another; pressing the key again with two calls
    // takes the next case.
    case 1:
        clearCachedData(account);
        showDialNumber();
        break;
    case 2:
        clearCachedData(account);
        ULOG_DEBUG("Create remote conference");
        // Holding first doesn't lose the call: addCallsToConf takes talking and held calls alike.
        // The list must be filled before the server is called, because processCall sends it.
        holdIfTalking(activeCallId);
        addCallsToConf(account);
        createConference(account);
        break;
    default:
        // With three calls the first press clears the list and opens the choice screen. At the
        // second press that screen is on top, and the list must not be cleared, as it holds the
        // choice: two waiting calls start the conference, one only logs a warning.
        if (ScreenStack::instance().isTop(kHoldCallsScreen)) {
            if (hasEnoughCalls(account))
                createConference(account);
            else
                ULOG_WARNING("You need to choose minimum 2 calls to create conference! Ignore action");
            break;
        }
        ULOG_INFO("Calls more than 2, choose minimum 2 to create conference");
        clearCachedData(account);
        holdIfTalking(activeCallId);
        showHoldCallsScreen();
        break;
    }
}

void RemoteConference::addCallsToActiveConference(int account, int activeCallId)
{
    CallsManager &calls = CallsManager::getInstance();
    const int count = calls.getActiveCallsCount(account);
    const int conf = getConferenceCallId(account);
    // The server call is one of the account's active calls. With server call 4 and call 9, count
    // is 2 and others is 1.
    const int others = count - 1;
    // Tested before activeCallId, because with the choice screen on top the wait list decides what
    // is sent.
    if (ScreenStack::instance().isTop(kHoldCallsScreen)) {
        ULOG_DEBUG("Show active conference call after chose the calls");
        sendWaitList(account);
        showConferenceCall(conf);
    } else if (activeCallId == conf) {
        ULOG_INFO("[account=%d] Conference is active, create new call", account);
        showDialNumber();
    } else if (others == 1) {
        // The single other call needs no choice screen, but it must be talking or held; one still
        // being set up is left alone.
        const int status = calls.getCallStatus(activeCallId);
        if (status != CallStatus::talking && status != CallStatus::holded) {
            ULOG_WARNING("[account=%d] activeCallId=%d not active, can't add it in conference!", account, activeCallId);
            return;
        }
        addCallToConference(account, activeCallId);
        showConferenceCall(conf);
    } else if (others > 1) {
        ULOG_INFO("[account=%d] Calls more than 1, choose one or more calls to add in conference", account);
        holdIfTalking(activeCallId);
        showHoldCallsScreen();
    } else {
        ULOG_ERROR("[account=%d, activeCallId=%d, callCount=%d] Unknown conference state", account, activeCallId,
                   others);
    }
}

void RemoteConference::conferenceButtonPressed(int account, int activeCallId)
{
    const State state = getState(account);
    ULOG_INFO("[account=%d, activeCallId=%d, state=%s] Conference button was pushed/clicked", account, activeCallId,
              stateName(state));
    switch (state) {
    case None: startConference(account, activeCallId); break;
    // Ignored, so a repeated press can't call the server twice.
    case Calling: break;
    case Active: addCallsToActiveConference(account, activeCallId); break;
    default: ULOG_WARNING("Incorrect remote conference state!"); break;
    }
}

void RemoteConference::processCall(int account, int callId)
{
    // When the same call is reported again, the state is already Active and the function returns,
    // so the waiting calls aren't sent a second time from here.
    if (getState(account) != Calling)
        return;
    ULOG_INFO("Remote conference process call (account=%d, callId=%d, serverName=%s)", account, callId,
              utf8(getConferenceNumber(account)).constData());
    if (callId == getConferenceCallId(account)) {
        setState(account, Active);
        ULOG_INFO("Remote conference (account=%d, callId=%d) is active", account, callId);
        sendWaitList(account);
        return;
    }
    ULOG_DEBUG("Remote conference not processed: number(%s) serverName(%s) serverCallId(%d) callId(%d)",
               utf8(CallsManager::getInstance().getCallNumber(callId)).constData(),
               utf8(getConferenceNumber(account)).constData(), getConferenceCallId(account), callId);
}

void RemoteConference::processCallClosed(int callId)
{
    const int account = CallsManager::getInstance().accountOfCall(callId);
    // The usual case: a waiting call ends, its slot is freed and the conference state stays as it
    // is.
    if (account >= 1 && isInWaitList(account, callId)) {
        removeFromWaitLists(callId);
        return;
    }
    // Reached for the server call, or when the call isn't listed under its own account. If server
    // call 4 ends while 7 and 9 are listed, clearCachedData drops both along with the state.
    for (int n = 1; n <= kAccounts; ++n) {
        const Block &b = m_blocks[n - 1];
        if (callId == b.callId && b.state != None) {
            clearCachedData(n);
            ULOG_INFO("Remote conference (callId=%d) is close", callId);
        } else if (isInWaitList(n, callId)) {
            removeFromWaitLists(callId);
            return;
        }
    }
}
