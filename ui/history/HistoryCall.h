// One row of the call history as the user interface handles it; copied by value.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

class HistoryCall {
public:
    // The empty entry: id -1, created now, no duration, account 1.
    HistoryCall();
    HistoryCall(int id, const QString &name, const QString &number, const QDateTime &timeCreate, unsigned account,
                unsigned reason, const QString &extendedReason, unsigned type, const QTime &duration);
    virtual ~HistoryCall() = default;
    HistoryCall(const HistoryCall &) = default;
    HistoryCall &operator=(const HistoryCall &) = default;

    int getId() const { return m_id; }
    const QString &getName() const { return m_name; }
    const QString &getNumber() const { return m_number; }
    // SIP status code, ": " and the reason phrase.
    const QString &getExtendedReason() const { return m_extendedReason; }
    const QDateTime &getTimeCreate() const { return m_timeCreate; }
    const QTime &getDuration() const { return m_duration; }
    unsigned getReason() const { return m_reason; }
    unsigned getType() const { return m_type; }
    // 1-based; a stored account above 8 gives 8 with a warning.
    unsigned getAccount() const;
    // The localised text of the clear reason, "---" without one.
    QString getClearReasonText() const;

private:
    int m_id = -1;
    QString m_name;
    QString m_number;
    QString m_extendedReason;
    QDateTime m_timeCreate;
    QTime m_duration;
    unsigned m_account = 1;
    unsigned m_reason = 0;
    unsigned m_type = 0;
};
