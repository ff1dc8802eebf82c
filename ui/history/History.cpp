// The call history store.
#include "history/History.h"

#include <QSqlError>
#include <QVariant>

#include <phone/run_root.h>

#include "database/DBQuery.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"

namespace {
// Reads and deletes rows of the call history table through SQL. Each public query method takes the
// class-wide lock, prepares its text with statement or withDuration, binds its values and
// executes; rows that become HistoryCall objects pass through callFromRow. A failed query yields
// an empty or default result instead of an exception. getLastId also keeps its answers, tied to
// the version of the database file.
const char kLogSource[] = "history/History";
const char kTable[] = "HistoryCalls";
// Whole seconds from the start of talking to the end; NULL for a call never answered.
const char kDuration[] = "cast ((julianday(time_end) - julianday(time_start)) * 24 * 60 * 60 As Integer) as duration";

// Puts the table name in place of %1. Values never go in this way: they stay as named placeholders
// such as :type and are bound after prepare.
QString statement(const char *text)
{
    return QString(text).arg(kTable);
}

// Selects every column plus the computed duration; rest is what follows the table name, from WHERE
// or ORDER BY on. Use it for each query whose rows go to callFromRow.
QString withDuration(const char *rest)
{
    return QString("SELECT %1,* FROM \"%2\" %3").arg(kDuration, kTable, rest);
}

// SQLite's date-time text ("yyyy-MM-dd HH:mm:ss"), or ISO 8601 with a 'T'.
QDateTime dateTimeOf(const QVariant &value)
{
    const QString text = value.toString();
    QDateTime t = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
    // When neither form fits, the result is an invalid date-time, which callFromRow passes on as
    // it is.
    return t.isValid() ? t : QDateTime::fromString(text, Qt::ISODate);
}

// Reads the columns by name, so their order in the table does not matter, but the query must
// supply duration. A duration of 90061 seconds, one day and 01:01:01, comes out as 01:01:01.
// Numbers that are NULL read as 0.
HistoryCall callFromRow(const QSqlQuery &row)
{
    // A missing duration reads as 0; more than a day wraps as a time of day does.
    const QTime duration = QTime(0, 0, 0).addSecs(row.value("duration").toInt());
    return HistoryCall(row.value("id").toInt(), row.value("name").toString(), row.value("number").toString(),
                       dateTimeOf(row.value("time_create")), row.value("account").toUInt(),
                       row.value("reason").toUInt(), row.value("extended_reason").toString(),
                       row.value("type").toUInt(), duration);
}

// The query must have been executed already; next() then steps from before the first row to the
// end, so a result without rows gives an empty list.
QList<HistoryCall> readCalls(QSqlQuery &query)
{
    QList<HistoryCall> calls;
    while (query.next())
        calls.append(callFromRow(query));
    return calls;
}
}  // namespace

// Static, so that separate History objects exclude each other too. It also covers the writes to
// m_type and m_lastIds. It is not recursive: a method holding it must not call another one that
// takes it.
std::mutex History::s_lock;

// Takes an int rather than the enum, so a number outside the enum can be passed and falls to the
// default.
const char *HistoryTypeToString(int type)
{
    switch (type) {
    case InitState: return "InitState";
    case All: return "All";
    case Missed: return "Missed";
    case Dialed: return "Dialed";
    case Answered: return "Answered";
    case Forwarded: return "Forwarded";
    default: return "Unknown";
    }
}

History::History() : m_database(new BaseDatabase(DatabasePath::history, DatabaseId::history)) {}

// Closes first, since Qt expects a connection to be out of use before it is removed.
History::~History()
{
    if (m_database->isOpen())
        m_database->close();
    m_database->removeConnection();
}

QList<HistoryCall> History::getPage(unsigned offset, unsigned count, HistoryType type)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Stored before the query runs, so getType reports the type asked for even when the page could
    // not be read.
    m_type = type;
    DBQuery query(m_database.get());
    // Times are whole seconds: calls of one second come in the order they were written.
    if (type != All) {
        query.prepare(withDuration("WHERE type=:type ORDER BY time_create DESC, id DESC LIMIT :count OFFSET :offset;"));
        query.bindValue(":type", static_cast<int>(type));
    } else {
        query.prepare(withDuration("ORDER BY time_create DESC, id DESC LIMIT :count OFFSET :offset;"));
    }
    // With count 10 and offset 20 the page holds the 21st to the 30th newest call.
    query.bindValue(":count", count);
    query.bindValue(":offset", offset);
    if (!query.exec()) {
        ULOG_ERROR("Can't show contacts from History. Error: %s", qPrintable(query.lastError().text()));
        return {};
    }
    return readCalls(query);
}

// The limit is exclusive: with afterCallId 41, counting starts at id 42. An id kept from getLastId
// thus gives the number of calls added since.
int History::getCount(HistoryType type, int afterCallId)
{
    std::lock_guard<std::mutex> lock(s_lock);
    DBQuery query(m_database.get());
    if (type != All) {
        query.prepare(statement("SELECT COUNT(*) FROM \"%1\" WHERE  type=:type AND id>:afterCallId"));
        query.bindValue(":type", static_cast<int>(type));
    } else {
        query.prepare(statement("SELECT COUNT(*) FROM \"%1\" WHERE id>:afterCallId"));
    }
    query.bindValue(":afterCallId", afterCallId);
    if (!query.exec()) {
        ULOG_ERROR("Can't get contacts count of History. Error: %s", qPrintable(query.lastError().text()));
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

// Newest means the highest id here, whereas getPage sorts by time_create first. Each type, All
// included, has its own kept answer.
int History::getLastId(HistoryType type)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // The idle screen asks at every show: opening the file for an answer it already has
    // costs more than the rest of the screen change. The version is taken before the query,
    // so a commit under way can only make the kept answer newer than its version.
    FileVersion version;
    // If the version cannot be read, versioned is false: the kept answer is neither used nor
    // replaced, and the query runs every time.
    const bool versioned = FileVersion::of(phone_path(m_database->path().toStdString()), version);
    auto kept = m_lastIds.find(type);
    if (versioned && kept != m_lastIds.end() && kept->second.version == version)
        return kept->second.id;
    // Dropped before the query, so a failure below leaves no outdated answer behind.
    m_lastIds.erase(type);
    DBQuery query(m_database.get());
    if (type != All) {
        query.prepare(statement("SELECT * FROM \"%1\" where type=:type ORDER BY id DESC LIMIT 1"));
        query.bindValue(":type", static_cast<int>(type));
    } else {
        query.prepare(statement("SELECT * FROM \"%1\" ORDER BY id DESC LIMIT 1"));
    }
    if (!query.exec()) {
        ULOG_ERROR("Can't get recent record id. Error: %s", qPrintable(query.lastError().text()));
        return -1;
    }
    // An empty result gives -1 and is kept like any id; the -1 of a failed query returns earlier
    // and is not kept.
    const int id = query.next() ? query.value("id").toInt() : -1;
    if (versioned)
        m_lastIds[type] = LastId{version, id};
    return id;
}

// Assigns out only once a row has been found. A missing row and a failed query both give false;
// only the failure is logged as an error.
bool History::getById(int id, HistoryCall &out)
{
    std::lock_guard<std::mutex> lock(s_lock);
    DBQuery query(m_database.get());
    query.prepare(withDuration("WHERE id = :id"));
    query.bindValue(":id", id);
    ULOG_DEBUG("SQLite: %s", qPrintable(query.lastQuery()));
    if (!query.exec()) {
        ULOG_ERROR("SQLite: %s", qPrintable(m_database->lastError().text()));
        return false;
    }
    if (!query.next())
        return false;
    out = callFromRow(query);
    return true;
}

QList<HistoryCall> History::search(const QString &text)
{
    std::lock_guard<std::mutex> lock(s_lock);
    DBQuery query(m_database.get());
    // The comparison name = '' yields 0 for a named row and 1 for an empty name, which puts empty
    // names last. SQLite's LIKE ignores case for ASCII letters only, so Cyrillic names must match
    // in case.
    query.prepare(withDuration("WHERE number LIKE :pattern OR name LIKE :pattern ORDER BY name = '', name ASC;"));
    // An empty text becomes "%%", which matches any number or name that is not NULL.
    query.bindValue(":pattern", QString("%" + text + "%"));
    if (!query.exec())
        return {};
    return readCalls(query);
}

// All empties the whole table. m_lastIds is not touched here: getLastId relies on the file's
// version to notice the change.
void History::deleteByType(HistoryType type)
{
    std::lock_guard<std::mutex> lock(s_lock);
    DBQuery query(m_database.get());
    if (type != All) {
        query.prepare(statement("DELETE FROM \"%1\" WHERE type = :type"));
        query.bindValue(":type", static_cast<int>(type));
    } else {
        query.prepare(statement("DELETE FROM \"%1\""));
    }
    if (!query.exec())
        ULOG_ERROR("Can't delete rows from history. Error: %s", qPrintable(query.lastError().text()));
}

// An id that does not exist deletes nothing and is not an error.
void History::deleteById(int id)
{
    std::lock_guard<std::mutex> lock(s_lock);
    DBQuery query(m_database.get());
    query.prepare(statement("DELETE FROM \"%1\" WHERE id = :id"));
    query.bindValue(":id", id);
    if (!query.exec())
        ULOG_ERROR("Can't delete rows from history. Error: %s", qPrintable(query.lastError().text()));
}
