// One SQLite file and its Qt connection (QSQLITE, named by the file's path). The file is
// opened read-write and never created: the layout makes the files before the programs run.
// Users serialise the statements on one object (Monitoring by a mutex per database id).
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class BaseDatabase {
public:
    // path: the device path; the file opened is the one under the run root. connection: the
    // Qt connection's name, the path unless a second connection to the file is wanted.
    BaseDatabase(const QString &path, int id, const QString &connection = QString());
    ~BaseDatabase();
    BaseDatabase(const BaseDatabase &) = delete;
    BaseDatabase &operator=(const BaseDatabase &) = delete;

    // Opens the file, installs the busy handler and switches foreign keys on; false after
    // "SQL open error".
    bool open();
    // On a status file (under /var/lib/databases/, rebuilt at every start) the commits of
    // this opening skip the disk flushes (synchronous off); the rollback journal stays, so a
    // statement is still whole or absent for the readers and across a crash. Its file is
    // kept between commits with a zeroed header, as the SIP program keeps it: creating and
    // deleting it per statement cost more than the rest of a row's update. Once per opening,
    // after a statement was prepared: the schema is read by then, so the setting waits for no
    // lock.
    void setStatusFileCommits();
    void installBusyHandler();
    bool isOpen() const { return m_db.isOpen(); }
    void close() { m_db.close(); }
    QSqlError lastError() const { return m_db.lastError(); }
    int getId() const { return m_id; }
    QSqlDatabase &database() { return m_db; }
    const QString &path() const { return m_path; }
    void removeConnection();

    // SQLite's busy handler: waits in 20 ms steps, gives up at 1000 ms. The time waited is
    // counted per thread and reset after every statement, so each statement has its own
    // allowance.
    static int busyHandler(void *arg, int retries);
    static void resetBusyWait();
    static int busyWait();

private:
    int m_id;
    QString m_path;
    QString m_connection;
    bool m_statusFile;
    bool m_statusCommitsSet = false;
    QSqlDatabase m_db;
};
