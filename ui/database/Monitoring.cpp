// Monitoring: the databases, their mutexes, the table map and the generic reads.
#include "database/Monitoring.h"

#include <QSqlError>
#include <QVariant>

#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "database/MonitoringFilter.h"
#include "database/MonitoringLog.h"

namespace {

// Files with a mutex of their own; every other id shares one.
std::mutex g_shared;
// Indexed by database id, 0 to 8; only the ids named in hasOwnMutex() use their slot.
std::mutex g_own[9];

bool hasOwnMutex(int id)
{
    return id == DatabaseId::monitoringBlf || id == DatabaseId::monitoringConsole || id == DatabaseId::sounds ||
           id == DatabaseId::images || id == DatabaseId::bluetooth;
}

const char *const kMonitoringTables[] = {"Calls",           "LAN",    "SYSLED",          "Accounts",
                                         "Information",     "Subscriptions", "SIPCapabilities", "VoipCapabilities",
                                         "CodecsCapabilities", "System", "WiFiConnection", "WiFiNetworks"};

}  // namespace

Monitoring &Monitoring::instance()
{
    // Never deleted, so threads still running while the program exits do not lose it.
    static Monitoring *monitoring = new Monitoring;
    return *monitoring;
}

// monitoring.db gets two connections. Both carry the same id and therefore the same mutex, which
// keeps their statements apart as long as callers lock it.
Monitoring::Monitoring()
    : m_monitoring(new BaseDatabase(DatabasePath::monitoring, DatabaseId::monitoring)),
      m_systemWrites(new KeptConnection(DatabasePath::monitoring, DatabaseId::monitoring)),
      m_blf(new BaseDatabase(DatabasePath::monitoringBlf, DatabaseId::monitoringBlf)),
      m_console(new BaseDatabase(DatabasePath::monitoringConsole, DatabaseId::monitoringConsole)),
      m_bluetooth(new BaseDatabase(DatabasePath::bluetooth, DatabaseId::bluetooth))
{
}

// The id alone decides: monitoring, history, ldap and phonebook all get g_shared, so a long
// statement on one of them holds up the others.
std::mutex &Monitoring::getDatabaseMutex(const BaseDatabase *database)
{
    const int id = database->getId();
    return hasOwnMutex(id) ? g_own[id] : g_shared;
}

// Names are compared exactly, case included: "BLF" is found, "blf" is not. A new table has to be
// entered here before the generic reads accept it.
BaseDatabase *Monitoring::getDatabase(const QString &table)
{
    for (const char *name : kMonitoringTables)
        if (table == QLatin1String(name))
            return m_monitoring.get();
    if (table == QLatin1String("BLF"))
        return m_blf.get();
    if (table == QLatin1String("Consoles"))
        return m_console.get();
    if (table == QLatin1String("BLUETOOTH"))
        return m_bluetooth.get();
    MLOG(LOG_FLAG_ERROR, "Database not found. Table: %s", qPrintable(table));
    return nullptr;
}

// Gives the first matching row's value as text. A failed read, no row and an empty value all come
// back as an empty string; only the log tells them apart.
QString Monitoring::getValue(const QString &table, const QString &column, const QString &filter)
{
    BaseDatabase *db = getDatabase(table);
    if (!db)
        return QString();
    QList<FilterTerm> terms;
    // Column names cannot be bound as values and go into the SQL text, so they are checked first.
    // The table needs no check of its own, as getDatabase() has already matched it against fixed
    // names.
    if (!isPlainName(column) || !parseFilter(filter, &terms)) {
        MLOG_TABLE(table, LOG_FLAG_ERROR, "SQLite: refused column %s or filter %s", qPrintable(column), qPrintable(filter));
        return QString();
    }
    std::lock_guard<std::mutex> lock(getDatabaseMutex(db));
    // Declared after the lock, so it is destroyed first: the file is closed again before another
    // thread can take the mutex.
    DBQuery query(db);
    query.prepare(QString("SELECT \"%1\" FROM \"%2\"%3;").arg(column, table, whereClause(terms)));
    // Placeholders are numbered from 0 in the order of the terms: the filter "account_id = 1" has
    // its value bound as :f0.
    for (int i = 0; i < terms.size(); i++)
        query.bindValue(QString(":f%1").arg(i), terms[i].value);
    MLOG_TABLE(table, LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        MLOG_TABLE(table, LOG_FLAG_ERROR, "Error: %s", qPrintable(query.lastError().text()));
        return QString();
    }
    QString value = query.next() ? query.value(0).toString() : QString();
    if (value.isEmpty())
        MLOG_TABLE(table, LOG_FLAG_WARNING, "SQLite: Filter %s Column %s. Value is empty!!!", qPrintable(filter),
                   qPrintable(column));
    return value;
}

// Same steps as getValue(), with the row chosen by a bound id, so no filter has to be parsed.
QString Monitoring::getValueById(const QString &table, int id, const QString &column)
{
    BaseDatabase *db = getDatabase(table);
    if (!db)
        return QString();
    if (!isPlainName(column)) {
        MLOG_TABLE(table, LOG_FLAG_ERROR, "SQLite: refused column %s", qPrintable(column));
        return QString();
    }
    std::lock_guard<std::mutex> lock(getDatabaseMutex(db));
    DBQuery query(db);
    query.prepare(QString("SELECT \"%1\" FROM \"%2\" WHERE id = :id;").arg(column, table));
    query.bindValue(":id", id);
    MLOG_TABLE(table, LOG_FLAG_DEBUG, "SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        MLOG_TABLE(table, LOG_FLAG_ERROR, "SQLite: %s", qPrintable(db->lastError().text()));
        return QString();
    }
    QString value = query.next() ? query.value(0).toString() : QString();
    if (value.isEmpty())
        MLOG_TABLE(table, LOG_FLAG_WARNING, "SQLite: ID %d Param %s. Value is empty!!!", id, qPrintable(column));
    return value;
}

QString Monitoring::getColumn(const QString &table, const QString &column)
{
    // Rejects unknown tables, for which getDatabase() gives null, as well as those in the other
    // files: "BLF" is in the map but is refused here.
    if (getDatabase(table) != m_monitoring.get() || !isPlainName(column)) {
        MLOG(LOG_FLAG_ERROR, "SQLite: refused table %s or column %s", qPrintable(table), qPrintable(column));
        return QString();
    }
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare(QString("SELECT \"%1\" FROM \"%2\";").arg(column, table));
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Error: %s", qPrintable(query.lastError().text()));
        return QString();
    }
    // Without a condition or an ORDER BY, the first row SQLite delivers is used, which suits
    // tables of a single row. Unlike in getValue(), only a missing row is warned about; an empty
    // value is returned silently.
    if (!query.next()) {
        MLOG(LOG_FLAG_WARNING, "SQLite: Param %s. Value not set!!!", qPrintable(column));
        return QString();
    }
    return query.value(0).toString();
}
