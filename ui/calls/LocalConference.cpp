// Local conference: joining calls and the state machine driven by their statuses.
#include "calls/LocalConference.h"

#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/screens/CallScreen.h"

namespace {
// Keeps up to two joined calls with the status last seen for each, and moves one state on by
// comparing that status with the current one. Code outside sets NEW_CALL_PROCESS or
// CREATING_PROCESS; callStatusChange then leads to CREATED or back to NONE. Results leave as
// messages to the SIP program and as conferenceStatusChanged signals. A call has to be joined
// before its status changes, because changes of other calls are ignored.
const char kLogSource[] = "calls/LocalConference";

QByteArray statusText(int status)
{
    return CallsManager::statusToString(status).toUtf8();
}
}  // namespace

LocalConference &LocalConference::getInstance()
{
    static LocalConference *conference = new LocalConference;
    return *conference;
}

bool LocalConference::isEnabled(int account)
{
    return Conference::isEnabled(account) && readMode(account) == Local;
}

// The id comes back even when joinCall refuses the call; containsCall tells whether it joined.
int LocalConference::addCall(int callId)
{
    ULOG_INFO("add call callId = %d", callId);
    joinCall(callId);
    return callId;
}

void LocalConference::joinCall(int callId)
{
    ULOG_DEBUG("try join call callId = %d", callId);
    if (m_calls.size() >= kMaxCalls) {
        ULOG_INFO("Can't add more then %d call into conference", static_cast<int>(kMaxCalls));
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    const int account = calls.getCallAccount(callId);
    if (account < 1 || account > kAccounts) {
        ULOG_ERROR("Bad account value: %d", account);
        return;
    }
    if (!isEnabled(account)) {
        ULOG_ERROR("Account (%d), which contain call with id = %d, is disabled", account, callId);
        return;
    }
    const int status = calls.getCallStatus(callId);
    // This status becomes the "old" one of the first callStatusChange: a call joined in ringback
    // that then talks completes the conference.
    m_calls[callId] = status;
    ULOG_INFO("Join call with id %d and State %s", callId, statusText(status).constData());
}

const char *LocalConference::stateName() const
{
    switch (m_state) {
    case NONE: return "NONE";
    case NEW_CALL_PROCESS: return "NEW_CALL_PROCESS";
    case CREATING_PROCESS: return "CREATING_PROCESS";
    case CREATED: return "CREATED";
    case DESTROYING: return "DESTROYING";
    }
    return "UNKNOWN";
}

std::vector<int> LocalConference::getCallIds() const
{
    std::vector<int> ids;
    for (const auto &entry : m_calls)
        ids.push_back(entry.first);
    return ids;
}

bool LocalConference::areAllCallsHolded() const
{
    CallsManager &calls = CallsManager::getInstance();
    // Asks for current statuses, since those in m_calls are as old as the last callStatusChange.
    for (const auto &entry : m_calls)
        if (calls.getCallStatus(entry.first) != CallStatus::holded)
            return false;
    return true;
}

void LocalConference::clear()
{
    m_state = NONE;
    m_calls.clear();
}

void LocalConference::removePendingCall(int callId)
{
    // In other states the entry must stay, because callStatusChange needs it to notice that the
    // call ended.
    if (m_state == NONE)
        m_calls.erase(callId);
}

void LocalConference::destroy()
{
    if (m_state == DESTROYING)
        return;
    // The calls stay in the map; callStatusChange takes them out one by one and finishes the
    // teardown.
    m_state = DESTROYING;
    emit conferenceStatusChanged(DESTROY, getCallIds());
}

void LocalConference::removeCallsFromConference()
{
    m_state = NONE;
    ULOG_DEBUG("%s(): SPLIT conference\n", "removeCallsFromConference");
    // Ids are copied before the map is emptied, and the signal comes last, so directly connected
    // slots already find state NONE and no calls.
    const std::vector<int> ids = getCallIds();
    m_calls.clear();
    emit conferenceStatusChanged(SPLIT, ids);
}

bool LocalConference::hasTwoCalls(const char *operation) const
{
    if (m_calls.size() == kMaxCalls)
        return true;
    ULOG_ERROR("%s(): %d calls in the conference, 2 needed: nothing sent", operation, static_cast<int>(m_calls.size()));
    return false;
}

void LocalConference::setCreated()
{
    if (!hasTwoCalls("setCreated"))
        return;
    const std::vector<int> ids = getCallIds();
    m_state = CREATED;
    ULOG_DEBUG("Conference created");
    MessageSender::instance().localConfCreate(ids[0], ids[1]);
    emit conferenceStatusChanged(CREATE, ids);
}

void LocalConference::holdUnhold()
{
    ULOG_INFO("Hold/Unhold local conference");
    if (!hasTwoCalls("holdUnhold"))
        return;
    const std::vector<int> ids = getCallIds();
    // The flag is true while at least one call isn't held (talking and held gives true) and false
    // once both are.
    MessageSender::instance().localConfHold(ids[0], ids[1], !areAllCallsHolded());
}

void LocalConference::callStatusChange(int callId)
{
    auto entry = m_calls.find(callId);
    if (entry == m_calls.end())
        return;
    CallsManager &calls = CallsManager::getInstance();
    const int old = entry->second;
    const int now = calls.getCallStatus(callId);
    // Stored before the switch, because the branches that empty the map invalidate entry.
    entry->second = now;
    ULOG_DEBUG("[callId=%d] Status changed in conference oldStatus = %s, newStatus = %s, current conference state = %s",
               callId, statusText(old).constData(), statusText(now).constData(), stateName());
    const bool setUp = old == CallStatus::trying || old == CallStatus::ringback;
    const bool up = old == CallStatus::talking || old == CallStatus::holded;
    switch (m_state) {
    case NONE:
        break;
    case NEW_CALL_PROCESS:
        if (old == CallStatus::holded && now == CallStatus::none)
            clear();
        break;
    case CREATING_PROCESS:
        // With call 5 held and call 7 in ringback, 7 talking creates the conference of 5 and 7,
        // while 7 canceled splits it. If held call 5 ends first, the attempt is dropped without a
        // signal.
        if (setUp && (now == CallStatus::talking || now == CallStatus::holded))
            setCreated();
        else if (setUp && (now == CallStatus::none || now == CallStatus::canceled))
            removeCallsFromConference();
        else if (old == CallStatus::holded && now == CallStatus::none)
            clear();
        break;
    case CREATED:
        if (up && (now == CallStatus::none || now == CallStatus::canceled || now == CallStatus::hidden)) {
            ULOG_DEBUG("Call status changed in conference and conference destroyed");
            removeCallsFromConference();
        } else if (old == CallStatus::holded && now == CallStatus::talking) {
            const std::vector<int> ids = getCallIds();
            if (ids.size() == kMaxCalls)
                MessageSender::instance().localConfConnect(ids[0], ids[1]);
        }
        break;
    case DESTROYING:
        // With calls 5 and 7, the report for 5 leaves 7 in the map; the one for 7 empties it,
        // resets the state and closes the conference's own screen.
        m_calls.erase(entry);
        if (m_calls.empty()) {
            m_state = NONE;
            if (CallScreen *screen = calls.getCallScreen())
                screen->processCallTermination(conferenceCallId(), false);
        }
        break;
    }
}
