// Qt connections on SQLite files and the busy rule.
#include "database/BaseDatabase.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "log/Log.h"

namespace {
// Sets up a named Qt connection in the constructor and opens the file only in open(), which also
// prepares the SQLite handle behind it. While another connection holds a lock, SQLite calls
// busyHandler(), whose per-thread counter callers clear with resetBusyWait() after each statement.
const char kLogSource[] = "database/BaseDatabase";
const int kStepMs = 20;
const int kLimitMs = 1000;
const char kStatusFolder[] = "/var/lib/databases/";
// Milliseconds the statement running on this thread has waited for a locked file.
thread_local int t_busyWaitMs = 0;
}  // namespace

BaseDatabase::BaseDatabase(const QString &path, int id, const QString &connection)
    : m_id(id),
      m_path(path),
      m_connection(connection.isEmpty() ? path : connection),
      m_statusFile(path.startsWith(QLatin1String(kStatusFolder)))
{
    m_db = QSqlDatabase::addDatabase("QSQLITE", m_connection);
    // "mode=rw": a missing file is an open failure, never an empty new database.
    const QString file = QString::fromStdString(phone_path(path.toStdString()));
    // The name is a URI, so characters such as "?" or "#" in the path are percent-encoded; slashes
    // are kept.
    m_db.setDatabaseName("file:" + QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) + "?mode=rw");
    m_db.setConnectOptions("QSQLITE_ENABLE_REGEXP;QSQLITE_OPEN_URI");
}

BaseDatabase::~BaseDatabase()
{
    if (m_db.isOpen())
        m_db.close();
}

bool BaseDatabase::open()
{
    if (!m_db.open()) {
        ULOG_ERROR("SQL open error");
        return false;
    }
    installBusyHandler();
    m_statusCommitsSet = false;
    QSqlQuery pragma(m_db);
    pragma.exec("PRAGMA foreign_keys = ON");
    return true;
}

namespace {
sqlite3 *nativeHandle(const QSqlDatabase &db)
{
    QVariant handle = db.driver()->handle();
    // The handle is cast only after its type name matches; otherwise callers get null and skip the
    // native call.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}
}  // namespace

void BaseDatabase::installBusyHandler()
{
    if (sqlite3 *native = nativeHandle(m_db))
        sqlite3_busy_handler(native, &BaseDatabase::busyHandler, nullptr);
}

void BaseDatabase::setStatusFileCommits()
{
    if (!m_statusFile || m_statusCommitsSet || !m_db.isOpen())
        return;
    sqlite3 *native = nativeHandle(m_db);
    m_statusCommitsSet = native && sqlite3_exec(native, "PRAGMA synchronous = OFF; PRAGMA journal_mode = PERSIST", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void BaseDatabase::removeConnection()
{
    // Drops this object's own reference first, since Qt expects no copy in use when a connection
    // is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

int BaseDatabase::busyHandler(void *, int)
{
    if (t_busyWaitMs == 0)
        ULOG_WARNING("Database is locked, please wait");
    else
        ULOG_WARNING("Database is still locked, please wait. Time passed: %d ms", t_busyWaitMs);
    // After 50 steps of 20 ms the counter is 1000 and the 51st call gives up. Returning 0 makes
    // SQLite fail the statement as busy, while 1 makes it try again.
    if (t_busyWaitMs >= kLimitMs) {
        ULOG_ERROR("Database is still locked, request was CANCELED");
        t_busyWaitMs = 0;
        return 0;
    }
    waitTimer(0, kStepMs);
    t_busyWaitMs += kStepMs;
    return 1;
}

void BaseDatabase::resetBusyWait()
{
    t_busyWaitMs = 0;
}

int BaseDatabase::busyWait()
{
    return t_busyWaitMs;
}
