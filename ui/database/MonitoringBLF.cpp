// Monitoring: the BLF and SIPDialogs rows of monitoring_blf.db (read only; a failed
// statement throws).
#include <QSqlError>
#include <QVariant>

#include "database/DBQuery.h"
#include "database/Monitoring.h"
#include "database/MonitoringFilter.h"
#include "database/MonitoringLog.h"

namespace {

// Reads subscriptions and their dialogs through the m_blf connection and hands them out as plain
// structs or strings. Each method locks the database mutex first, then builds its DBQuery, so the
// query is destroyed before the lock is released, even when execOrThrow throws. A missing row is
// not a failure: it comes back as an empty string, false or an empty list. kDialogs is shared by
// both dialog reads; its inner join leaves out a dialog whose subsc_id matches no BLF row.
const char kDialogs[] = "SELECT SIPDialogs.*, BLF.account FROM SIPDialogs JOIN BLF ON SIPDialogs.subsc_id = BLF.call_id";

// Columns are fetched by name, so their order in the table does not matter. NULL or non-numeric
// text becomes 0 through toInt.
BLFSubscription subscriptionFromRow(const QSqlQuery &row)
{
    BLFSubscription s;
    s.call_id = row.value("call_id").toInt();
    s.account = row.value("account").toInt();
    s.number = row.value("number").toString();
    s.direct = row.value("direct").toInt();
    s.state = row.value("state").toInt();
    return s;
}

// Expects a row of kDialogs, which joins in the account of the subscription.
BLFDialog dialogFromRow(const QSqlQuery &row)
{
    BLFDialog d;
    d.id = row.value("id").toInt();
    d.subsc_id = row.value("subsc_id").toInt();
    d.monitored_number = row.value("monitored_number").toString();
    d.local_name = row.value("local_name").toString();
    d.local_number = row.value("local_number").toString();
    d.remote_name = row.value("remote_name").toString();
    d.remote_number = row.value("remote_number").toString();
    d.direct = row.value("direct").toInt();
    d.state = row.value("state").toInt();
    d.account = row.value("account").toInt();
    return d;
}

// Runs the prepared statement; on failure logs and throws with name.
void execOrThrow(DBQuery &query, BaseDatabase *db, const QString &name)
{
    MLOG(LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        // The connection's error text wins; the statement's own text is used when the connection
        // has none.
        MLOG(LOG_FLAG_ERROR, "SQLite: %s", qPrintable(db->lastError().text().isEmpty() ? query.lastError().text()
                                                                                       : db->lastError().text()));
        // The message is the column name for the single-value getters and a fixed label such as
        // "update BLFs" for the row reads.
        throw Monitoring::Exeception(name);
    }
}

// The named column of the first row; the row's other columns are not looked at.
QString columnOf(DBQuery &query, const QString &column)
{
    // After exec the query stands before the first row, so next() must come before value(). No row
    // gives a null string, which isEmpty() treats like an empty or NULL column.
    if (!query.next())
        return QString();
    return query.value(column).toString();
}

}  // namespace

QString Monitoring::getBLFValue(int callId, const QString &column)
{
    // Checked before the lock is taken, so a refused name costs no statement. A plain name that
    // the table lacks passes here and ends as an empty value.
    if (!isPlainName(column))
        throw Exeception(column);
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    query.prepare("SELECT * FROM \"BLF\" WHERE call_id = :call_id;");
    query.bindValue(":call_id", callId);
    execOrThrow(query, m_blf.get(), column);
    QString value = columnOf(query, column);
    // A missing row and an empty column both end here; the caller gets an empty string and no
    // exception.
    if (value.isEmpty())
        MLOG(LOG_FLAG_WARNING, "SQLite: call_id %d Param %s. Value is empty!!!", callId, qPrintable(column));
    return value;
}

QString Monitoring::getBLFValueByNumber(const QString &column, const QString &number, int account)
{
    if (!isPlainName(column))
        throw Exeception(column);
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    query.prepare("SELECT * FROM \"BLF\" WHERE number = :number and account = :account;");
    query.bindValue(":number", number);
    query.bindValue(":account", account);
    // If several rows share number and account, columnOf takes whichever SQLite returns first, as
    // the statement sets no order.
    execOrThrow(query, m_blf.get(), column);
    QString value = columnOf(query, column);
    if (value.isEmpty())
        MLOG(LOG_FLAG_WARNING, "SQLite: Number %s Account %d Param %s. Value is empty!!!", qPrintable(number), account,
             qPrintable(column));
    return value;
}

void Monitoring::readBLFs(std::vector<BLFSubscription> &out)
{
    // Cleared before anything can throw, so a failed read leaves out empty and not filled with old
    // rows.
    out.clear();
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    query.prepare("SELECT * FROM \"BLF\";");
    execOrThrow(query, m_blf.get(), "update BLFs");
    while (query.next())
        out.push_back(subscriptionFromRow(query));
}

bool Monitoring::readBLF(int callId, BLFSubscription &out)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    query.prepare("SELECT * FROM \"BLF\" WHERE call_id = :id;");
    query.bindValue(":id", callId);
    execOrThrow(query, m_blf.get(), "update BLF");
    // When the row is gone, out keeps what the caller had in it.
    if (!query.next())
        return false;
    out = subscriptionFromRow(query);
    return true;
}

bool Monitoring::readBLFDialog(int dialogId, BLFDialog &out)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    // The leading blank matters: kDialogs ends right after call_id, without a blank or a
    // semicolon.
    query.prepare(QString(kDialogs) + " WHERE SIPDialogs.id = :id;");
    query.bindValue(":id", dialogId);
    execOrThrow(query, m_blf.get(), "update BLF dialog");
    if (!query.next())
        return false;
    out = dialogFromRow(query);
    return true;
}

QList<BLFDialog> Monitoring::getBLFDialogs(int subscriptionId)
{
    QList<BLFDialog> dialogs;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_blf.get()));
    DBQuery query(m_blf.get());
    // The argument is compared with subsc_id, which the join equates with BLF.call_id, so callers
    // pass a call_id. An unknown subscription and one without dialogs both give an empty list.
    query.prepare(QString(kDialogs) + " WHERE SIPDialogs.subsc_id = :subscId;");
    query.bindValue(":subscId", subscriptionId);
    execOrThrow(query, m_blf.get(), "update BLF dialog");
    while (query.next())
        dialogs.append(dialogFromRow(query));
    return dialogs;
}
