// A second connection to a status file, kept open for the small writes the UI makes at
// nearly every screen change (the audio mode): opening the file and reading its schema again
// cost several times the write itself.
#pragma once

#include <sys/types.h>

#include <QSqlQuery>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "database/BaseDatabase.h"

// Between statements the connection holds no lock and no transaction: each statement commits
// on its own through the rollback journal, as on a connection opened for it, under the same
// busy rule, so the other programs see every write at once and never wait longer for it. A
// file replaced under it (another inode) is opened again. Only the thread that made it uses
// it; callers serialise its statements with the file's mutex.
class KeptConnection {
public:
    // path: the device path; id: the file's database id.
    KeptConnection(const QString &path, int id);
    ~KeptConnection();
    KeptConnection(const KeptConnection &) = delete;
    KeptConnection &operator=(const KeptConnection &) = delete;

    // The statement prepared once on the open file; null on another thread than the maker's
    // or when the file is missing or does not open: the caller then runs it on a DBQuery,
    // which reports those cases. A text that does not prepare gives a query whose exec fails
    // with the prepare's error.
    QSqlQuery *prepared(const QString &text);
    // Runs a statement of prepared(), bound by the caller; a failure is logged as
    // DBQuery::exec logs it, and lastError() tells it.
    bool exec(QSqlQuery &query);

private:
    void close();

    BaseDatabase m_db;
    std::string m_file;
    std::thread::id m_owner;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;  // by text
    std::unique_ptr<QSqlQuery> m_unprepared;                     // the last text that failed
};
