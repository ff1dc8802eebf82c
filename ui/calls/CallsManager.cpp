// Calls manager: queries, commands to the SIP program, the UI's Calls table writes and the
// name a call shows.
#include "calls/CallsManager.h"

#include "calls/CallScreenList.h"
#include "calls/CallsCacheList.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/screens/CallScreen.h"
#include "phonebook/LDAP.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Reads are answered from the calls cache, while commands go straight to the message sender and do
// not touch the cache. The two attribute setters write through the monitoring object and then
// reload the cache, so later queries see the new value. The name look-up walks a configured order
// of sources and stops at the first that yields a contact; the contact and diversion names both
// rest on it. History getters share one row fetch and fall back to a fixed value when it fails.
const char kLogSource[] = "calls/CallsManager";
const char kNamesNode[] = "config.UserInterface.Display.CustomerNames";

// The first contact of book owning number (a caller's number, matched as data).
QList<Contact> bookSearch(PhoneBook *book, const QString &number, const char *which)
{
    // A missing book counts as "nothing found", so the name look-up goes on to its next source.
    if (!book)
        return {};
    QList<Contact> found = book->searchContacts(number, 0, PhoneBook::ByCaller);
    if (!found.isEmpty())
        ULOG_DEBUG("Searched for a contact name in a %s phonebook\n", which);
    return found;
}

// The directory's name for the call counts when LDAP and the look-up for its direction are
// on and the call screen put a name into the entity.
bool ldapNameCounts(const CallEntity &entity)
{
    if (!PhoneBookManager::instance().getLDAPDatabase() || !isLDAPEnabled())
        return false;
    // Each direction has its own setting: 1 is paired with the incoming one and 0 with the
    // outgoing one. Any other direction value gives false.
    const bool direction = (entity.getDirection() == 1 && isLDAPLookupForIncomingCall()) ||
                           (entity.getDirection() == 0 && isLDAPLookupForOutcomingCall());
    return direction && !entity.getLookupNumber().isEmpty();
}

// The history row; false when there is none.
bool historyCall(int historyId, HistoryCall &out)
{
    return HistoryManager::instance().getHistory().getById(historyId, out);
}
}  // namespace

CallsManager &CallsManager::getInstance()
{
    // Only the pointer is static, so no destructor runs at program exit and references handed out
    // earlier stay valid until the end.
    static CallsManager *manager = new CallsManager;
    return *manager;
}

CallsManager::CallsManager() : m_monitoring(Monitoring::instance()), m_cache(CallsCacheList::getInstance())
{
    Monitoring::setConferenceNumberLookup(&CallsManager::enabledConferenceNumber);
    // Clears the transfer ids, number and auto-dial flag. It leaves m_transferMode alone, whose
    // starting false comes from the member initialiser.
    stopTransfer();
}

QList<CallEntity> CallsManager::getCalls() { return m_cache.getCalls(); }
CallEntity CallsManager::getCall(int callId) { return m_cache.getCall(callId); }
QList<CallEntity> CallsManager::getCallsByAccount(int account) { return m_cache.getCallsByAccount(account); }
QList<CallEntity> CallsManager::getCallsByStatus(int account, const QString &status)
{
    return m_cache.getCallsByStatus(account, status);
}
int CallsManager::getTalkingCallId(int account) { return m_cache.getTalkingCallId(account); }
int CallsManager::getRingingCallId(int account) { return m_cache.getRingingCallId(account); }
int CallsManager::getCallIdByNumber(const QString &number) { return m_cache.getCallIdByNumber(number); }
int CallsManager::getHiddenCallIdByNumber(const QString &number) { return m_cache.getHiddenCallIdByNumber(number); }
int CallsManager::getCallAccount(int callId) { return m_cache.getAccount(callId); }
int CallsManager::getHiddenCallType(int callId) { return m_cache.getHiddenCallType(callId); }
// The cache answers with a number; zero and negative values both mean "not in a conference".
bool CallsManager::isCallInConference(int callId) { return m_cache.isInConference(callId) > 0; }
QTime CallsManager::getTimeStartTalking(int callId) { return m_cache.getTimeStartTalking(callId); }
QString CallsManager::getCallNumber(int callId) { return m_cache.getCallField(callId, CallFieldNumber); }
QString CallsManager::getCallDirection(int callId) { return m_cache.getCallField(callId, CallFieldDirection); }
// Compares the stored status text instead of calling getCallStatus, so a held call is recognised
// even while it is hidden.
bool CallsManager::isCallHolded(int callId) { return m_cache.getCallField(callId, CallFieldStatus) == "holded"; }
bool CallsManager::hasHiddenCalls() { return m_cache.getHiddenCallsCount() != 0; }
int CallsManager::getCallsCount() { return m_cache.getCallsCount(-1); }
int CallsManager::getCallsCount(int account) { return m_cache.getCallsCount(account); }
int CallsManager::getActiveCallsCount(int account) { return m_cache.getActiveCallsCount(account); }
int CallsManager::getIncomingRingingCount(int account) { return m_cache.getIncomingRingingCount(account); }
int CallsManager::getOutgoingCallsCount(int account) { return m_cache.getOutgoingCallsCount(account); }
int CallsManager::getHoldedCallsCount(int account) { return m_cache.getHoldedCallsCount(account); }
int CallsManager::getHiddenHoldedCallsCount(int account) { return m_cache.getHiddenHoldedCallsCount(account); }
int CallsManager::getReturnedCallsCount(int account) { return m_cache.getReturnedCallsCount(account); }

// Goes through the text field so that an empty one can be told apart and returned as -1. Text that
// is not a number would come out as 0, because toInt() yields 0 on failure.
int CallsManager::accountOfCall(int callId)
{
    const QString text = m_cache.getCallField(callId, CallFieldAccount);
    return text.isEmpty() ? -1 : text.toInt();
}

// The hidden type is decided before the status text: a held call marked hidden comes back as
// hidden, not held. The text is parsed only for a call that is not hidden, and a negative id in
// the entity means the cache knows no such call.
int CallsManager::getCallStatus(int callId)
{
    // One entity, so the type and the status come from the same table read.
    const CallEntity call = m_cache.getCall(callId);
    if (call.getCallId() < 0)
        return CallStatus::none;
    switch (call.getHiddenCallType()) {
    case HiddenCallType::hidden:
        return CallStatus::hidden;
    case HiddenCallType::notHidden:
        return statusFromString(call.getStatus());
    default:
        return CallStatus::none;
    }
}

bool CallsManager::isCallWaiting()
{
    const int ringing = getIncomingRingingCount(-1);
    const int visible = getCallsCount();
    // With 1 ringing of 2 visible calls this is true. With 2 ringing of 2 nothing else is up, and
    // with 1 of 1 there is no second call, so both give false.
    return ringing > 0 && visible > 1 && ringing != visible;
}

bool CallsManager::isRingingOnly()
{
    const int visible = getCallsCount();
    // The two groups are not added together: 2 visible calls that both ring give true, but 1
    // ringing and 1 returned give false. With no calls the second comparison is 0 == 0, hence
    // true.
    return (visible > 0 && visible == getIncomingRingingCount(-1)) || visible == getReturnedCallsCount(-1);
}

bool CallsManager::hasCallsInSetup()
{
    return getIncomingRingingCount(-1) > 0 || getOutgoingCallsCount(-1) > 0;
}

// Takes the active count from the cache but looks for held calls only among those listed on the
// call screen, so without a screen the answer is false. An active count of 2 with 1 held call
// gives true; an active count of 1 gives false even if that call is held. The account is compared
// exactly for the held calls, so -1 does not act as a wildcard there.
bool CallsManager::hasHoldedCallOnAccount(int account)
{
    if (!m_callScreen)
        return false;
    const int active = getActiveCallsCount(account);
    int held = 0;
    for (int id : m_callScreen->getCallScreenList()->getCallIds())
        if (isCallHolded(id) && m_cache.getAccount(id) == account)
            held++;
    return active > 1 && held >= 1;
}

bool CallsManager::answerCall(int callId)
{
    return MessageSender::instance().answerCall(callId);
}

bool CallsManager::sendMakeCall(int callId, uint8_t flag)
{
    return MessageSender::instance().makeCall(callId, flag);
}

bool CallsManager::endCall(int callId)
{
    return MessageSender::instance().endCall(callId);
}

bool CallsManager::holdCall(int callId)
{
    return MessageSender::instance().hold(callId);
}

bool CallsManager::pickupCall(int callId, int kind, const std::string &number)
{
    return MessageSender::instance().pickupCall(callId, kind, number);
}

void CallsManager::holdAllCalls()
{
    if (!m_callScreen)
        return;
    for (int id : m_callScreen->getCallScreenList()->getCallIds()) {
        // The SIP program has no call -1: the local conference holds its own calls.
        if (id == LocalConference::conferenceCallId()) {
            LocalConference &conference = LocalConference::getInstance();
            if (conference.isCreated() && !conference.areAllCallsHolded())
                conference.holdUnhold();
            // Skips the status test and holdCall below, so the id -1 is never sent as an ordinary
            // call.
            continue;
        }
        // A ringing or dialling call has no media to hold; only a talking call is asked.
        if (getCallStatus(id) == CallStatus::talking)
            holdCall(id);
    }
}

void CallsManager::setContactName(int callId, const QString &name)
{
    m_monitoring.setCallContactName(callId, name);
    // The reload has to follow the write, or the cache would keep showing the former name.
    m_cache.update();
}

// A failed write is logged and goes no further, so the caller gets no sign of it. The reload
// stands after the catch and runs in either case.
void CallsManager::setHiddenCallType(int callId, int type)
{
    try {
        m_monitoring.setCallHiddenType(callId, type);
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("%s(): %s", __func__, e.message().toUtf8().constData());
    }
    m_cache.update();
}

// The key is the number for mode 1 and the diversion for every other value; an empty key ends the
// search before any source is asked. The result may hold several contacts when it comes from a
// phonebook, and callers that want one name use the first.
QList<Contact> CallsManager::getContactNameFromNameSource(int mode, const CallEntity &entity)
{
    QList<Contact> result;
    const QString key = mode == 1 ? entity.getNumber() : entity.getDiversion();
    if (key.isEmpty())
        return result;
    // Reads CustomerNamesOrder1 to CustomerNamesOrder4 in turn. An absent entry becomes "" and
    // matches no branch, so gaps are skipped. With 1 = SIPDisplayName and 2 = LocalBook, a call
    // without a display name falls through to the local book, and entries 3 and 4 are read only if
    // that finds nothing.
    for (int i = 1; i <= 4 && result.isEmpty(); i++) {
        const std::string source =
            RConfiguration::optionalString(kNamesNode, "CustomerNamesOrder" + std::to_string(i)).value_or("");
        if (source == "SIPDisplayName") {
            // Outside mode 1 the candidate is the key itself, already known not to be empty, so
            // this source then always ends the search with the diversion text as the name.
            const QString candidate = mode == 1 ? entity.getName() : entity.getDiversion();
            if (!candidate.isEmpty()) {
                result.append(Contact(0, candidate, key, 0));
                ULOG_DEBUG("Searched for a contact name in a SIP - data\n");
            }
        }
        else if (source == "LocalBook")
            result = bookSearch(PhoneBookManager::instance().getLocalPhoneBook(), key, "Local");
        else if (source == "RemoteBook" && RemotePhoneBook::isEnabled())
            result = bookSearch(PhoneBookManager::instance().getRemotePhoneBook(), key, "Remote");
        else if (source == "LDAPPhoneBook" && ldapNameCounts(entity)) {
            // No directory query runs here: the text already held in the entity's look-up field
            // serves as the name.
            result.append(Contact(0, entity.getLookupNumber(), key, 0));
            ULOG_DEBUG("Searched for a contact name in a LDAP phonebook\n");
        }
    }
    if (!result.isEmpty())
        ULOG_DEBUG("%s: Contact name: %s", "getContactNameFromNameSource",
                   result.first().getName().toUtf8().constData());
    return result;
}

QString CallsManager::getContactName(const CallEntity &entity)
{
    const QList<Contact> contacts = getContactNameFromNameSource(1, entity);
    return contacts.isEmpty() ? QString() : contacts.first().getName();
}

QString CallsManager::getDiversionName(const CallEntity &entity)
{
    const QList<Contact> contacts = getContactNameFromNameSource(0, entity);
    if (!contacts.isEmpty())
        return contacts.first().getName();
    // Reached when the diversion is empty or no source named it; the text stored for the call is
    // then shown as it is.
    return m_cache.getCallField(entity.getCallId(), CallFieldDiversion);
}

QString CallsManager::getHistoryCallNumber(int historyId)
{
    HistoryCall call;
    return historyCall(historyId, call) ? call.getNumber() : QString();
}

QString CallsManager::getHistoryCallName(int historyId)
{
    HistoryCall call;
    return historyCall(historyId, call) ? call.getName() : QString();
}

int CallsManager::getHistoryCallReason(int historyId)
{
    HistoryCall call;
    return historyCall(historyId, call) ? static_cast<int>(call.getReason()) : -1;
}

QString CallsManager::getHistoryCallExtendedReason(int historyId)
{
    HistoryCall call;
    return historyCall(historyId, call) ? call.getExtendedReason() : QString();
}

int CallsManager::getHistoryCallSipCode(int historyId)
{
    bool ok = false;
    // "486 Busy Here" gives 486. Text that does not start with a number, or the empty text of a
    // row not found, fails the conversion and gives 0.
    const int code = getHistoryCallExtendedReason(historyId).left(3).toInt(&ok);
    return ok ? code : 0;
}

int CallsManager::getErrorShowAndBusyToneTime()
{
    const std::optional<int> seconds =
        RConfiguration::optionalInt("config.UserInterface.Common", "ErrorShowAndBusyToneTime");
    // A configured 3 becomes 3000. A configured 0 stays 0 and so remains distinct from the -1 of
    // an absent setting.
    return seconds ? *seconds * 1000 : -1;
}
