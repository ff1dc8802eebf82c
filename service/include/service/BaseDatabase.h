// SQLite helper: one connection per request, with the system-wide busy rule (retry every
// 20 ms, give up after 1000 ms). Safe to use from several threads.
#ifndef SERVICE_BASE_DATABASE_H
#define SERVICE_BASE_DATABASE_H

#include <string>
#include <vector>

#include <sqlite3.h>

#include "service/Setting.h"

namespace SERVICE_NAMESPACE {

class BaseDatabase {
public:
    // SQLite's row callback form: (argument, column count, values, column names); a non-zero
    // result stops the statement and fails the request.
    using RowCallback = int (*)(void *, int, char **, char **);

    BaseDatabase() = default;
    virtual ~BaseDatabase() = default;

    // Opens path and installs the busy handler with the wait counter *counter (which must
    // outlive the connection). nullptr when the file cannot be opened (logged).
    static sqlite3 *open(const std::string &path, int *counter);

    // Runs one statement on a connection of its own. values are bound to the statement's
    // parameters ?1, ?2 ... as texts. Returns 0 or -1.
    static int exec(const std::string &path, const std::string &statement,
                    const std::vector<std::string> &values = {}, RowCallback callback = nullptr,
                    void *argument = nullptr);

    // SQLite busy callback; argument is the request's wait counter in ms.
    static int busyHandler(void *counter, int count);
};

}  // namespace SERVICE_NAMESPACE

#endif
