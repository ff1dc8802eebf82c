// The UI's copy of one row of the monitoring Calls table: a plain value. Loaded fields never
// change in place; a new table read replaces the whole entity.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

namespace CallStatus {
enum Value : int {
    none = 0,
    trying = 1,
    ringing = 2,
    ringback = 3,
    talking = 4,
    holded = 5,
    canceled = 6,
    hidden = 7,  // part of a transfer this phone started; never a stored text
};
}

namespace HiddenCallType {
enum Value : int {
    notHidden = 0,
    hidden = 1,    // a call of a transfer this phone started: left out of counts and screens
    returned = 2,  // a hidden call announced again as incoming
};
}

// Status texts to values and back (exact, case-sensitive); anything else is none.
int statusFromString(const QString &text);
QString statusToString(int status);

class CallEntity {
public:
    // The unknown call: call id -1, account -1, direction -1.
    CallEntity();
    // timeStartTalking: the column's date-time (UTC as the SIP program writes it); null when
    // the column is empty.
    CallEntity(int callId, const QString &status, const QString &name, const QString &contactName,
               const QString &number, int account, int direction, int hiddenCallType, bool inConference,
               const QString &diversion, const QDateTime &timeStartTalking);
    virtual ~CallEntity() = default;
    CallEntity(const CallEntity &) = default;
    CallEntity &operator=(const CallEntity &) = default;

    QString getName() const { return m_name; }
    QString getLookupNumber() const { return m_lookupNumber; }
    QString getContactName() const { return m_contactName; }
    QString getNumber() const { return m_number; }
    QString getStatus() const { return m_status; }
    int getAccount() const { return m_account; }
    int getCallId() const { return m_callId; }
    // 0 outgoing, 1 incoming, -1 the unknown call.
    int getDirection() const { return m_direction; }
    int getHiddenCallType() const { return m_hiddenCallType; }
    bool isInConference() const { return m_inConference; }
    QString getDiversion() const { return m_diversion; }
    // The time of day the call was first answered, as stored (no zone conversion).
    QTime getTimeStartTalking() const { return m_timeStartTalking.time(); }
    // The whole stored date-time in UTC, for timers that run across midnight.
    QDateTime getDateTimeStartTalking() const { return m_timeStartTalking; }

    void setLookupNumber(const QString &text) { m_lookupNumber = text; }

private:
    QString m_name;
    QString m_lookupNumber;
    QString m_contactName;
    QString m_number;
    QString m_status;
    int m_account = -1;
    int m_callId = -1;
    int m_direction = -1;
    int m_hiddenCallType = HiddenCallType::notHidden;
    bool m_inConference = false;
    QString m_diversion;
    QDateTime m_timeStartTalking;
};
