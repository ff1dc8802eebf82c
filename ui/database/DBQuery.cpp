// Statements on a file opened for them.
#include "database/DBQuery.h"

#include <QMap>
#include <QSqlError>
#include <QVariant>

#include "log/Log.h"
#include "log/ProgramExit.h"

namespace {
const char kLogSource[] = "database/DBQuery";

QSqlDatabase &openedOrExit(BaseDatabase *database)
{
    if (!database->open()) {
        ULOG_ERROR("Error: can't open database\n");
        endProgram(1);
    }
    return database->database();
}
}  // namespace

DBQuery::DBQuery(BaseDatabase *database) : QSqlQuery(openedOrExit(database)), m_database(database) {}

DBQuery::~DBQuery()
{
    finish();
    if (m_database->isOpen())
        m_database->close();
}

bool DBQuery::exec()
{
    if (!m_database->isOpen()) {
        // Closing the file invalidated the prepared statement: prepare it again after the
        // reopen, with the same values.
        const QString text = lastQuery();
        const QMap<QString, QVariant> values = boundValues();
        if (!m_database->open()) {
            ULOG_ERROR("Error: %s", qPrintable(m_database->lastError().text()));
            BaseDatabase::resetBusyWait();
            return false;
        }
        QSqlQuery::operator=(QSqlQuery(m_database->database()));
        prepare(text);
        for (auto it = values.begin(); it != values.end(); ++it)
            bindValue(it.key(), it.value());
    }
    // A statement that did not prepare leaves the schema unread; the pragma would read it.
    if (lastError().type() == QSqlError::NoError)
        m_database->setStatusFileCommits();
    bool ok = QSqlQuery::exec();
    if (!ok)
        ULOG_ERROR("Error: %s", qPrintable(lastError().text()));
    BaseDatabase::resetBusyWait();
    return ok;
}
