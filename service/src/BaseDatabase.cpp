// SQLite helper with busy handling.
#include "service/BaseDatabase.h"

#include <cstdarg>
#include <cstdio>

#include "service/ServiceLog.h"

namespace SERVICE_NAMESPACE {

namespace {
const char kLogSource[] = "BaseDatabase";
const int kBusyStepMs = 20;
// At 20 ms a step this allows 50 waits; the 51st call of the handler gives up.
const int kBusyLimitMs = 1000;

// Some programs print these lines on standard output instead of the log.
#ifdef SERVICE_DB_LOG_STDOUT
#define DB_LOG(level, ...)                     \
    do {                                       \
        std::printf(__VA_ARGS__);              \
        std::printf("\n");                     \
        std::fflush(stdout);                   \
    } while (0)
#else
#define DB_LOG(level, ...) SLOG(level, __VA_ARGS__)
#endif

// One request's statement, stepped with bound values; rows go to the callback as texts.
int runPrepared(sqlite3 *db, const std::string &statement, const std::vector<std::string> &values,
                BaseDatabase::RowCallback callback, void *argument)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // SQLite numbers parameters from 1, so values[0] fills ?1. The first failed bind ends the
    // loop, for instance when there are more values than parameters.
    for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i)
        rc = sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rc;
    }
    std::vector<char *> texts;
    std::vector<char *> names;
    // Without a callback the rows are still stepped through, so the statement runs to its end.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!callback)
            continue;
        int columns = sqlite3_column_count(stmt);
        texts.resize(columns);
        names.resize(columns);
        for (int c = 0; c < columns; ++c) {
            // These pointers belong to SQLite and hold only until the next step or finalize, so a
            // callback must copy what it keeps. A NULL column arrives as a null pointer.
            texts[c] = const_cast<char *>(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            names[c] = const_cast<char *>(sqlite3_column_name(stmt, c));
        }
        if (callback(argument, columns, texts.data(), names.data()) != 0) {
            sqlite3_finalize(stmt);
            return SQLITE_ABORT;
        }
    }
    // finalize repeats the step's error code, so the message stays available.
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
}  // namespace

sqlite3 *BaseDatabase::open(const std::string &path, int *counter)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc != SQLITE_OK) {
        // A failed open normally still hands back a connection, which carries the message and has
        // to be closed. It is null only when memory ran out; closing null does nothing.
        DB_LOG(LOG_FLAG_ERROR, "SQL open %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_handler(db, busyHandler, counter);
    return db;
}

// Every call opens its own connection and closes it before returning 0 or -1. Without values
// sqlite3_exec runs the text, which may hold several statements; with values runPrepared compiles
// only the first one.
int BaseDatabase::exec(const std::string &path, const std::string &statement,
                       const std::vector<std::string> &values, RowCallback callback, void *argument)
{
    // The wait counter lives for this request only, so concurrent requests do not share it.
    int counter = 0;
    sqlite3 *db = open(path, &counter);
    if (!db) {
        DB_LOG(LOG_FLAG_ERROR, "SQL open error");
        return -1;
    }
#ifndef SERVICE_DB_LOG_STDOUT
    SLOG_DEBUG("SQL query: %s", statement.c_str());
#endif
    int result = 0;
    if (values.empty()) {
        char *error = nullptr;
        if (sqlite3_exec(db, statement.c_str(), callback, argument, &error) != SQLITE_OK) {
            if (error)
                DB_LOG(LOG_FLAG_ERROR, "SQL query error: %s", error);
            else
                DB_LOG(LOG_FLAG_ERROR, "Unknown error by sql exec!");
            sqlite3_free(error);
            result = -1;
        }
    } else if (int rc = runPrepared(db, statement, values, callback, argument); rc != SQLITE_OK) {
        // SQLITE_ABORT after a callback's refusal comes from runPrepared, not from the connection,
        // so the text is taken from rc when the connection itself reports no error.
        const char *error = sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (error && *error)
            DB_LOG(LOG_FLAG_ERROR, "SQL query error: %s", error);
        else
            DB_LOG(LOG_FLAG_ERROR, "Unknown error by sql exec!");
        result = -1;
    }
    sqlite3_close(db);
    return result;
}

// Called by SQLite while another connection holds the lock: 1 makes it try again, 0 makes the
// statement fail with SQLITE_BUSY. The time comes from the steps added to the counter, so count is
// not needed.
int BaseDatabase::busyHandler(void *counter, int count)
{
    int &waited = *static_cast<int *>(counter);
    if (waited == 0)
        DB_LOG(LOG_FLAG_WARNING, "Database is locked, please wait");
    else
        DB_LOG(LOG_FLAG_WARNING, "Database is still locked, please wait. Time passed %d ms", waited);
    if (waited < kBusyLimitMs) {
        waitTimer(0, kBusyStepMs);
        waited += kBusyStepMs;
        return 1;
    }
    DB_LOG(LOG_FLAG_ERROR, "Database is still locked, request was CANCELED");
    waited = 0;
    return 0;
}

}  // namespace SERVICE_NAMESPACE
