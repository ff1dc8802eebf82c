// One statement on one file: the constructor opens the file (a file that cannot be opened
// ends the program with status 1), exec runs the prepared statement, the destructor closes
// the file again. Lives on the stack of the operation; never shared between threads.
#pragma once

#include <QSqlQuery>

#include "database/BaseDatabase.h"

class DBQuery : public QSqlQuery {
public:
    explicit DBQuery(BaseDatabase *database);
    virtual ~DBQuery();
    DBQuery(const DBQuery &) = delete;
    DBQuery &operator=(const DBQuery &) = delete;

    // Runs the prepared statement, reopening a file closed under it; logs a failure.
    bool exec();

private:
    BaseDatabase *m_database;
};
