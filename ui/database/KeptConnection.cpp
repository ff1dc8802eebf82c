// A status file's connection kept open between statements.
#include "database/KeptConnection.h"

#include <sys/stat.h>

#include <QSqlError>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {
// Keeps one connection and its prepared statements across calls. prepared() checks thread and
// file, reopens if needed and hands out a statement it still owns; the caller binds values and
// passes it to exec(), which finishes it to free its lock.
const char kLogSource[] = "database/KeptConnection";
}  // namespace

KeptConnection::KeptConnection(const QString &path, int id)
    : m_db(path, id, path + "#kept"),
      m_file(phone_path(path.toStdString())),
      m_owner(std::this_thread::get_id())
{
}

KeptConnection::~KeptConnection()
{
    close();
    m_db.removeConnection();
}

void KeptConnection::close()
{
    // Statements go before the connection they were prepared on is closed.
    m_statements.clear();
    m_unprepared.reset();
    if (m_db.isOpen())
        m_db.close();
}

QSqlQuery *KeptConnection::prepared(const QString &text)
{
    if (std::this_thread::get_id() != m_owner)
        return nullptr;
    // This ends the life of a failed query returned by the previous call.
    m_unprepared.reset();
    struct stat st;
    if (stat(m_file.c_str(), &st) != 0) {
        close();
        return nullptr;
    }
    if (m_db.isOpen() && (st.st_dev != m_device || st.st_ino != m_inode))
        close();
    if (!m_db.isOpen()) {
        if (!m_db.open())
            return nullptr;
        // Taken from the stat before the opening: if the file was swapped in between, the next
        // call sees another inode and reopens.
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    auto known = m_statements.find(text);
    if (known != m_statements.end())
        return known->second.get();
    std::unique_ptr<QSqlQuery> query(new QSqlQuery(m_db.database()));
    if (!query->prepare(text)) {
        // Kept out of the map, so the same text is prepared again next time.
        m_unprepared = std::move(query);
        return m_unprepared.get();
    }
    m_db.setStatusFileCommits();
    return (m_statements[text] = std::move(query)).get();
}

bool KeptConnection::exec(QSqlQuery &query)
{
    // A query that never prepared is not run, which leaves its prepare error for the log.
    const bool ok = &query != m_unprepared.get() && query.exec();
    if (ok)
        query.finish();  // a statement left open past its result would keep its lock
    else
        ULOG_ERROR("Error: %s", qPrintable(query.lastError().text()));
    BaseDatabase::resetBusyWait();
    return ok;
}
