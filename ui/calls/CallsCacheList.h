// The in-memory mirror of the monitoring Calls table: every question about calls is
// answered from here. Replaced as a whole by a fresh table read after every SIP program
// event and every own write. Used from the main thread, "EventHandlerTh" and
// "SocketHandlerTh"; results are copies.
#pragma once

#include <QList>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <mutex>

#include "calls/CallEntity.h"

enum CallField {
    CallFieldNumber = 0,
    CallFieldName = 1,
    CallFieldAccount = 2,
    CallFieldContactName = 3,
    CallFieldDiversion = 4,
    CallFieldDirection = 5,
    CallFieldStatus = 6,
};

class CallsCacheList {
public:
    // Made before the program's threads start, so two first users never race.
    static CallsCacheList &getInstance();

    // Reads the table (one read at a time, outside the data lock) and installs it. A failed
    // read keeps the list it has and logs the failure.
    void update();

    QList<CallEntity> getCalls();
    // fn runs under the lock: it must not call back into the cache.
    void forEach(const std::function<void(const CallEntity &)> &fn);
    CallEntity getCall(int callId);
    QString getCallField(int callId, int field);
    int getAccount(int callId);
    int getHiddenCallType(int callId);
    int isInConference(int callId);
    bool isOutgoing(int callId);
    QTime getTimeStartTalking(int callId);
    int getCallIdByNumber(const QString &number);
    int getHiddenCallIdByNumber(const QString &number);
    // account < 0: every account.
    int getTalkingCallId(int account);
    int getRingingCallId(int account);
    // Exact account (-1 finds nothing).
    QList<CallEntity> getCallsByAccount(int account);
    QList<CallEntity> getCallsByStatus(int account, const QString &status);
    int getCallsCount(int account);
    int getHiddenCallsCount();
    int getReturnedCallsCount(int account);
    int getIncomingRingingCount(int account);
    int getOutgoingCallsCount(int account);
    int getActiveCallsCount(int account);
    int getHoldedCallsCount(int account);
    int getHiddenHoldedCallsCount(int account);
    // Logs the cache; takes no lock of its own.
    void dumpShow();

private:
    CallsCacheList() = default;
    // The first entity of callId, or null; call with m_lock held.
    const CallEntity *find(int callId) const;
    int count(int account, const std::function<bool(const CallEntity &)> &match);
    int firstId(int account, const std::function<bool(const CallEntity &)> &match);

    std::mutex m_readLock;  // one table read at a time, so an older read never lands last
    std::mutex m_lock;      // guards m_calls
    QList<CallEntity> m_calls;
};
