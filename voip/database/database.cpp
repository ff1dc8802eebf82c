/* Statement runner of the monitoring, BLF and call-history tables: one open-execute-close
 * per call under the process-wide mutex, with bound parameters and the busy wait. */
#include "database/database_internal.h"

#include <pthread.h>
#include <string.h>
#include <atomic>
#include <unistd.h>

#include <sqlite3.h>

#include "phone/run_root.h"
#include "core/voip_log.h"

#define LOG_SRC "database"

#define BUSY_STEP_MS 20
#define BUSY_LIMIT_MS 1000

/* Serialises every open-execute-close on all files but the history writer's. */
static pthread_mutex_t db_mutex = PTHREAD_MUTEX_INITIALIZER;
/* The wait of the runner's current statement; guarded by db_mutex. */
static sql_busy runner_busy;

static void busy_sleep(int waited_ms)
{
    (void)waited_ms;
    usleep(BUSY_STEP_MS * 1000);
}

static std::atomic<sql_busy_pause_fn> busy_pause{busy_sleep};

void sql_set_busy_pause(sql_busy_pause_fn pause)
{
    busy_pause.store(pause ? pause : busy_sleep);
}

/* The status files under /var/lib/databases hold the state of what runs now, which this
 * program writes afresh after each start: their commits skip the flushes to disk, which
 * cost milliseconds each on the call set-up path. The rollback journal stays, so every
 * statement is still whole or absent for the other programs and across a crash of this
 * one; it is kept between commits with its header zeroed (persist) instead of being
 * created and deleted by each, which makes the directory's metadata change twice per write.
 * Other programs' connections keep their own journal mode: a zeroed journal is not hot
 * for them. The call history, kept on flash across restarts, keeps the full flushes. */
static int is_status_file(const char *db_path)
{
    static const char prefix[] = "/var/lib/databases/";
    return strncmp(db_path, prefix, sizeof prefix - 1) == 0;
}

static int busy_handler(void *arg, int count)
{
    sql_busy *busy = (sql_busy *)arg;
    if (busy->waited_ms >= BUSY_LIMIT_MS) {
        if (busy->quiet)
            LOG_D("Database is still locked, request was CANCELED");
        else
            LOG_E("Database is still locked, request was CANCELED");
        busy->waited_ms = 0;
        return 0;
    }
    if (busy->quiet)
        LOG_D("Database is still locked, please wait. Time passed %d ms", busy->waited_ms);
    else if (count == 0)
        LOG_W("Database is locked, please wait");
    else
        LOG_W("Database is still locked, please wait. Time passed %d ms", busy->waited_ms);
    busy_pause.load()(busy->waited_ms);
    busy->waited_ms += BUSY_STEP_MS;
    return 1;
}

sqlite3 *sql_open_file(const char *db_path, sql_busy *busy)
{
    char path[512];
    if (run_root_path(path, sizeof path, db_path) != 0)
        return NULL;
    busy->waited_ms = 0;
    sqlite3 *db = NULL;
    /* The schemas exist before the programs start: never create a file here. */
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, NULL);
    if (rc != SQLITE_OK) {
        if (db) {
            LOG_E("SQL open %s: %s\n", db_path, sqlite3_errmsg(db));
            sqlite3_close(db);
        } else {
            LOG_E("SQL open error\n");
        }
        return NULL;
    }
    sqlite3_busy_handler(db, busy_handler, busy);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", NULL, NULL, NULL);
    return db;
}

int sql_bind_params(sqlite3_stmt *stmt, const sql_param *params, int nparams)
{
    for (int i = 0; i < nparams; i++) {
        int idx = sqlite3_bind_parameter_index(stmt, params[i].name);
        if (idx == 0)
            continue;
        int rc;
        switch (params[i].kind) {
        case SQL_PARAM_INT:
            rc = sqlite3_bind_int64(stmt, idx, params[i].i);
            break;
        case SQL_PARAM_TEXT:
            rc = params[i].text ? sqlite3_bind_text(stmt, idx, params[i].text, -1, SQLITE_TRANSIENT)
                                : sqlite3_bind_null(stmt, idx);
            break;
        default:
            rc = sqlite3_bind_null(stmt, idx);
            break;
        }
        if (rc != SQLITE_OK)
            return -1;
    }
    return 0;
}

int sql_step_rows(sqlite3 *db, sqlite3_stmt *stmt, sql_busy *busy, sql_row_fn row_fn, void *row_arg)
{
    for (;;) {
        int rc = sqlite3_step(stmt);
        busy->waited_ms = 0;
        if (rc == SQLITE_DONE)
            return 0;
        if (rc != SQLITE_ROW) {
            if (busy->quiet)
                LOG_D("SQL query error: %s\n", sqlite3_errmsg(db));
            else
                LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        if (!row_fn)
            continue;
        int ncol = sqlite3_column_count(stmt);
        char *values[64];
        char *names[64];
        if (ncol > 64)
            ncol = 64;
        for (int c = 0; c < ncol; c++) {
            values[c] = (char *)sqlite3_column_text(stmt, c);
            names[c] = (char *)sqlite3_column_name(stmt, c);
        }
        if (row_fn(row_arg, ncol, values, names) != 0) {
            LOG_E("SQL query error: %s\n", "row handler stopped the query");
            return -1;
        }
    }
}

int sql_exec_changes(const char *db_path, const char *sql, const sql_param *params, int nparams,
                     sql_row_fn row_fn, void *row_arg, int *changes)
{
    pthread_mutex_lock(&db_mutex);
    sqlite3 *db = sql_open_file(db_path, &runner_busy);
    if (!db) {
        pthread_mutex_unlock(&db_mutex);
        return -1;
    }
    LOG_D("SQL query: %s\n", sql);

    int result = 0;
    const char *tail = sql;
    int tail_is_first = 1;
    while (tail && *tail) {
        sqlite3_stmt *stmt = NULL;
        int rc = sqlite3_prepare_v2(db, tail, -1, &stmt, &tail);
        runner_busy.waited_ms = 0;
        if (rc != SQLITE_OK) {
            LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            result = -1;
            break;
        }
        if (!stmt) /* trailing blanks or comment */
            break;
        /* After the first prepare: the schema is read by then, so the setting waits for no lock. */
        if (tail_is_first && is_status_file(db_path))
            sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = PERSIST", NULL, NULL, NULL);
        tail_is_first = 0;
        if (sql_bind_params(stmt, params, nparams) != 0) {
            LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            result = -1;
            break;
        }
        result = sql_step_rows(db, stmt, &runner_busy, row_fn, row_arg);
        sqlite3_finalize(stmt);
        if (result != 0)
            break;
    }
    if (result != 0 && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    if (changes)
        *changes = sqlite3_changes(db);
    sqlite3_close(db);
    runner_busy.waited_ms = 0;
    pthread_mutex_unlock(&db_mutex);
    return result;
}

int sql_exec(const char *db_path, const char *sql, const sql_param *params, int nparams,
             sql_row_fn row_fn, void *row_arg)
{
    return sql_exec_changes(db_path, sql, params, nparams, row_fn, row_arg, NULL);
}
