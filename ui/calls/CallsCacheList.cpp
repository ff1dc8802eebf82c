// The calls cache.
#include "calls/CallsCacheList.h"

#include "database/Monitoring.h"
#include "log/Log.h"

namespace {

// Answers questions about calls from a list in memory, so that callers need not read the Calls
// table. update() reads the table and swaps the new list in; the queries scan that list under
// m_lock and return values, not pointers. Most counts and id searches pass a condition to count()
// or firstId(), which take the lock themselves. Where both locks are needed, m_readLock is taken
// before m_lock.
const char kLogSource[] = "calls/CallsCacheList";

bool passes(const CallEntity &c, int account)
{
    // Any negative account matches every call, not just -1.
    return account < 0 || c.getAccount() == account;
}

bool visible(const CallEntity &c)
{
    // A returned call counts as visible again; only type hidden is left out.
    return c.getHiddenCallType() != HiddenCallType::hidden;
}

bool statusIs(const CallEntity &c, const char *status)
{
    return c.getStatus() == QLatin1String(status);
}

}  // namespace

CallsCacheList &CallsCacheList::getInstance()
{
    // Allocated once and never deleted, so it stays usable by threads still running while the
    // program's static objects are destroyed.
    static CallsCacheList *cache = new CallsCacheList;
    return *cache;
}

void CallsCacheList::update()
{
    // Held from the read to the swap: otherwise a slow, older read could overwrite a newer list.
    std::lock_guard<std::mutex> reading(m_readLock);
    bool ok = false;
    QList<CallEntity> calls = Monitoring::instance().getCalls(&ok);
    if (!ok) {
        // The list is replaced only under m_readLock, so its size can be read here without m_lock.
        ULOG_ERROR("%s: the Calls table could not be read, the cache keeps %d calls", "update",
                   static_cast<int>(m_calls.size()));
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // The old list moves into calls, which was declared before the lock and so is freed after
    // m_lock is released.
    m_calls.swap(calls);
    dumpShow();
}

// The pointer leads into m_calls, so it must not be used once m_lock is released. Among duplicate
// ids the first row wins.
const CallEntity *CallsCacheList::find(int callId) const
{
    for (const CallEntity &c : m_calls)
        if (c.getCallId() == callId)
            return &c;
    return nullptr;
}

int CallsCacheList::count(int account, const std::function<bool(const CallEntity &)> &match)
{
    // std::mutex is not recursive: calling this, or a public query from inside match, with m_lock
    // already held would deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const CallEntity &c : m_calls)
        if (passes(c, account) && match(c))
            n++;
    return n;
}

int CallsCacheList::firstId(int account, const std::function<bool(const CallEntity &)> &match)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CallEntity &c : m_calls)
        if (passes(c, account) && match(c))
            return c.getCallId();
    // No match gives -1, the same id as the unknown call.
    return -1;
}

QList<CallEntity> CallsCacheList::getCalls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The caller's copy keeps its contents when a later update() replaces the list.
    return m_calls;
}

void CallsCacheList::forEach(const std::function<void(const CallEntity &)> &fn)
{
    // Held through the whole walk, so a slow fn keeps other queries and the swap in update()
    // waiting.
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CallEntity &c : m_calls)
        fn(c);
}

CallEntity CallsCacheList::getCall(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // An unknown id gives a default entity, recognisable by its call id of -1.
    return c ? *c : CallEntity();
}

QString CallsCacheList::getCallField(int callId, int field)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // An unknown call and an unknown field both give a null text, so the caller cannot tell them
    // apart.
    if (!c)
        return QString();
    switch (field) {
    case CallFieldNumber:
        return c->getNumber();
    case CallFieldName:
        return c->getName();
    case CallFieldAccount:
        return QString::number(c->getAccount());
    case CallFieldContactName:
        return c->getContactName();
    case CallFieldDiversion:
        return c->getDiversion();
    case CallFieldDirection:
        return c->getDirection() != 0 ? "incoming" : "outgoing";
    case CallFieldStatus:
        return c->getStatus();
    default:
        return QString();
    }
}

int CallsCacheList::getAccount(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // Check for -1 before passing the result on: getCallsCount(-1) counts the calls of every
    // account.
    return c ? c->getAccount() : -1;
}

int CallsCacheList::getHiddenCallType(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // -1 means no such call, which differs from 0, a call that is not hidden.
    return c ? c->getHiddenCallType() : -1;
}

int CallsCacheList::isInConference(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // Three answers: 1 yes, 0 no, -1 unknown call. Compare with 1, since -1 would also pass as
    // true in a plain condition.
    return c ? (c->isInConference() ? 1 : 0) : -1;
}

bool CallsCacheList::isOutgoing(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // False for an unknown call too, so false does not prove the call is incoming.
    return c && c->getDirection() == 0;
}

QTime CallsCacheList::getTimeStartTalking(int callId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const CallEntity *c = find(callId);
    // Null both for an unknown call and for one with no stored talking time.
    return c ? c->getTimeStartTalking() : QTime();
}

int CallsCacheList::getCallIdByNumber(const QString &number)
{
    // Hidden calls are searched as well; with several calls to one number, the first in list order
    // is returned.
    return firstId(-1, [&](const CallEntity &c) { return c.getNumber() == number; });
}

int CallsCacheList::getHiddenCallIdByNumber(const QString &number)
{
    return firstId(-1, [&](const CallEntity &c) { return !visible(c) && c.getNumber() == number; });
}

int CallsCacheList::getTalkingCallId(int account)
{
    // Hidden calls are not left out here, unlike in getRingingCallId().
    return firstId(account, [](const CallEntity &c) { return statusIs(c, "talking"); });
}

int CallsCacheList::getRingingCallId(int account)
{
    return firstId(account, [](const CallEntity &c) {
        return visible(c) && c.getDirection() != 0 && statusIs(c, "ringing");
    });
}

QList<CallEntity> CallsCacheList::getCallsByAccount(int account)
{
    std::lock_guard<std::mutex> lock(m_lock);
    QList<CallEntity> calls;
    for (const CallEntity &c : m_calls)
        if (c.getAccount() == account)
            calls.append(c);
    return calls;
}

QList<CallEntity> CallsCacheList::getCallsByStatus(int account, const QString &status)
{
    std::lock_guard<std::mutex> lock(m_lock);
    QList<CallEntity> calls;
    for (const CallEntity &c : m_calls)
        if (c.getAccount() == account && c.getStatus() == status)
            calls.append(c);
    return calls;
}

int CallsCacheList::getCallsCount(int account)
{
    // A call under a transfer is still up and on the display until the outcome.
    return count(account, [](const CallEntity &) { return true; });
}

int CallsCacheList::getHiddenCallsCount()
{
    return count(-1, [](const CallEntity &c) { return !visible(c); });
}

int CallsCacheList::getReturnedCallsCount(int account)
{
    return count(account, [](const CallEntity &c) { return c.getHiddenCallType() == HiddenCallType::returned; });
}

int CallsCacheList::getIncomingRingingCount(int account)
{
    return count(account, [](const CallEntity &c) {
        return visible(c) && c.getDirection() == 1 && statusIs(c, "ringing");
    });
}

int CallsCacheList::getOutgoingCallsCount(int account)
{
    return count(account, [](const CallEntity &c) {
        // Covers only calls being set up: once answered, a call moves from this count to
        // getActiveCallsCount().
        return visible(c) && c.getDirection() == 0 && (statusIs(c, "trying") || statusIs(c, "ringback"));
    });
}

int CallsCacheList::getActiveCallsCount(int account)
{
    return count(account, [](const CallEntity &c) {
        // Held calls are active too. With one talking, one held and one hidden held call, this
        // gives 2, getHoldedCallsCount() 1, getHiddenHoldedCallsCount() 1 and getCallsCount() 3.
        return visible(c) && (statusIs(c, "talking") || statusIs(c, "holded"));
    });
}

int CallsCacheList::getHoldedCallsCount(int account)
{
    return count(account, [](const CallEntity &c) { return visible(c) && statusIs(c, "holded"); });
}

int CallsCacheList::getHiddenHoldedCallsCount(int account)
{
    return count(account, [](const CallEntity &c) { return !visible(c) && statusIs(c, "holded"); });
}

// Reads m_calls, so m_lock should be held by the caller, as update() does; locking here would
// deadlock that call.
void CallsCacheList::dumpShow()
{
    if (m_calls.isEmpty()) {
        ULOG_DEBUG("%s: empty cache", "dumpShow");
        return;
    }
    for (const CallEntity &c : m_calls)
        ULOG_DEBUG("{ callId: \"%d\", account: \"%d\", name: \"%s\", contact_name: \"%s\", number: \"%s\", state: \"%s\", "
                   "direct: \"%s\", time start talking: \"%s\", hiddenCallType: \"%d\", in_conf: \"%d\", diversion: \"%s\" }",
                   c.getCallId(), c.getAccount(), c.getName().toUtf8().constData(),
                   c.getContactName().toUtf8().constData(), c.getNumber().toUtf8().constData(),
                   c.getStatus().toUtf8().constData(), c.getDirection() == 1 ? "incoming" : "outgoing",
                   c.getTimeStartTalking().toString("HH:mm:ss").toUtf8().constData(), c.getHiddenCallType(),
                   c.isInConference() ? 1 : 0, c.getDiversion().toUtf8().constData());
}
