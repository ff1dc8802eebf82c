// Monitoring: the Calls rows and the System table of monitoring.db.
#include <QDateTime>
#include <QSqlError>
#include <QVariant>

#include <atomic>

#include "database/DBQuery.h"
#include "database/Monitoring.h"
#include "database/MonitoringLog.h"

namespace {

// Reads and writes the Calls and System tables through m_monitoring, one locked statement per
// operation. The mute and audio-mode accessors are thin wrappers around systemState and
// setSystemState and differ in the row they name. Failures surface differently: getCalls reports
// through ok, the System reads return -1, addOutgoingCall and setCallHiddenType throw, and the
// remaining writes only log. The lookup held here is a process-wide function pointer that
// addOutgoingCall consults to recognise a conference number.
std::atomic<Monitoring::ConferenceNumberLookup> conferenceNumberLookup{nullptr};

QString enabledConferenceNumber(int account)
{
    // Loaded once into a local, so the null test and the call use the same function even if
    // another thread stores a new one in between. With no lookup set, the result is a null string
    // and no call is marked as a conference.
    const Monitoring::ConferenceNumberLookup lookup = conferenceNumberLookup.load();
    return lookup ? lookup(account) : QString();
}

CallEntity callFromRow(const QSqlQuery &row)
{
    // Stays invalid when the column is empty or NULL.
    QDateTime talking;
    const QString stored = row.value("time_start_talking").toString();
    if (!stored.isEmpty()) {
        talking = QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss");
        // fromString yields local time; setTimeSpec relabels the same digits as UTC without
        // shifting them, so a stored 10:00:00 stays 10:00:00, now in UTC. A conversion such as
        // toUTC() would move it by the zone offset.
        talking.setTimeSpec(Qt::UTC);
    }
    // Direction becomes 0 for the exact text 'outgoing', the one addOutgoingCall writes, and 1 for
    // any other text, an empty one included.
    return CallEntity(row.value("id").toInt(), row.value("status").toString(), row.value("name").toString(),
                      row.value("contact_name").toString(), row.value("number").toString(),
                      row.value("account").toInt(), row.value("direction").toString() == QLatin1String("outgoing") ? 0 : 1,
                      row.value("hiddenCallType").toInt(), row.value("in_conference").toInt() != 0,
                      row.value("diversion").toString(), talking);
}

// State of a System row; 0 without the row, -1 after a failed read.
int systemState(BaseDatabase *db, const char *type, const char *failure)
{
    std::lock_guard<std::mutex> lock(Monitoring::getDatabaseMutex(db));
    DBQuery query(db);
    // type goes straight into the statement text, so it must stay a fixed literal, as the callers
    // here pass it.
    query.prepare(QString("SELECT State FROM \"System\" WHERE TypeInterface='%1';").arg(type));
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        // failure is itself the format string and must contain exactly one %s.
        MLOG(LOG_FLAG_ERROR, failure, qPrintable(query.lastError().text()));
        return -1;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

void setSystemState(BaseDatabase *db, KeptConnection &kept, const char *type, const char *placeholder, int value,
                    const char *failure)
{
    std::lock_guard<std::mutex> lock(Monitoring::getDatabaseMutex(db));
    // For mute this gives: UPDATE "System" SET State = :mute WHERE TypeInterface = 'mute'; the
    // same placeholder name is then used for binding, so the two cannot drift apart.
    const QString text = QString("UPDATE \"System\" SET State = %1 WHERE TypeInterface = '%2';").arg(placeholder, type);
    if (QSqlQuery *query = kept.prepared(text)) {
        query->bindValue(placeholder, value);
        MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query->lastQuery()));
        if (!kept.exec(*query))
            MLOG(LOG_FLAG_ERROR, failure, qPrintable(query->lastError().text()));
        // Returns after a failed exec too: the DBQuery below serves the case where no kept
        // statement was available and is not a second attempt.
        return;
    }
    DBQuery query(db);
    query.prepare(text);
    query.bindValue(placeholder, value);
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec())
        MLOG(LOG_FLAG_ERROR, failure, qPrintable(query.lastError().text()));
}

}  // namespace

void Monitoring::setConferenceNumberLookup(ConferenceNumberLookup lookup)
{
    conferenceNumberLookup.store(lookup);
}

QList<CallEntity> Monitoring::getCalls(bool *ok)
{
    QList<CallEntity> calls;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("SELECT * FROM \"Calls\";");
    const bool done = query.exec();
    // Lets a caller tell a failed read from an empty table, since both return an empty list; ok
    // may be null.
    if (ok)
        *ok = done;
    if (!done) {
        MLOG(LOG_FLAG_ERROR, "Can't get calls list. Error: %s", qPrintable(query.lastError().text()));
        return calls;
    }
    while (query.next())
        calls.append(callFromRow(query));
    return calls;
}

int Monitoring::addOutgoingCall(const QString &number, int account, const QString &confServerAddr, int confServerPort,
                                const QString &contactName)
{
    if (number.isEmpty())
        throw Exeception("number");
    // Asked before the lock: the database mutex is not recursive, so a lookup that came back to
    // this database through Monitoring would deadlock under it.
    const QString conferenceNumber = enabledConferenceNumber(account);
    // With conference number 500, dialling 500 stores in_conference 1 and any other number stores
    // 0.
    const bool inConference = !conferenceNumber.isEmpty() && number == conferenceNumber;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("INSERT INTO Calls (account, number, contact_name, conf_server_addr, conf_server_port, direction, "
                  "status, in_conference) VALUES (:account, :number, :contact_name, :conf_server_addr, "
                  ":conf_server_port, 'outgoing', 'trying', :in_conference);");
    query.bindValue(":account", account);
    query.bindValue(":number", number);
    // A null QString binds as NULL, which the NOT NULL text columns refuse.
    query.bindValue(":contact_name", contactName.isNull() ? QString("") : contactName);
    query.bindValue(":conf_server_addr", confServerAddr.isNull() ? QString("") : confServerAddr);
    query.bindValue(":conf_server_port", confServerPort);
    query.bindValue(":in_conference", inConference ? 1 : 0);
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Can't add note into call list. Error: %s", qPrintable(query.lastError().text()));
        // The same message as for an empty number, so callers cannot tell the two cases apart by
        // it.
        throw Exeception("number");
    }
    // SQLite keeps the last row id per connection, so it is read while the lock still holds off
    // other inserts.
    return query.lastInsertId().toInt();
}

void Monitoring::setCallContactName(int callId, const QString &name)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("UPDATE \"Calls\" SET contact_name = :contact_name WHERE id = :id;");
    query.bindValue(":contact_name", name.isNull() ? QString("") : name);
    query.bindValue(":id", callId);
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    // Only a failed statement is logged; an unknown callId changes no row and passes silently.
    if (!query.exec())
        MLOG(LOG_FLAG_ERROR, "Can't set name to call. Error: %s", qPrintable(query.lastError().text()));
}

void Monitoring::setCallHiddenType(int callId, int hiddenType)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("UPDATE \"Calls\" SET hiddenCallType = :hiddenCallType WHERE id = :id;");
    query.bindValue(":hiddenCallType", hiddenType);
    query.bindValue(":id", callId);
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Can't set hiddenCallType param to call. Error: %s", qPrintable(query.lastError().text()));
        // Unlike setCallContactName, this tells the caller about a failed statement; an id that
        // matches no row still counts as success.
        throw Exeception("hiddenCallType");
    }
}

void Monitoring::setMute(int mute)
{
    setSystemState(m_monitoring.get(), *m_systemWrites, "mute", ":mute", mute, "Can't set mute. Error: %s");
}

int Monitoring::getMute()
{
    // Compare the result with a number: a failed read gives -1, which a plain truth test would
    // take for a set value.
    return systemState(m_monitoring.get(), "mute", "Can't get mute. Error: %s");
}

void Monitoring::setAudioMode(int mode)
{
    setSystemState(m_monitoring.get(), *m_systemWrites, "audio-mode", ":state", mode,
                   "Can't set state to audio-mode. Error: %s");
}

int Monitoring::getAudioMode()
{
    return systemState(m_monitoring.get(), "audio-mode", "Can't get state audio-mode. Error: %s");
}
