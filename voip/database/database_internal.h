/* Internals shared by the database writer's files: the runner with a change count and the
 * small helpers that build parameters and read rows. */
#ifndef VOIP_DATABASE_INTERNAL_H
#define VOIP_DATABASE_INTERNAL_H

#include <stdio.h>
#include <stdlib.h>

#include <sqlite3.h>

#include "database/database.h"

/* How long one statement of a connection has waited for another program's lock. */
typedef struct sql_busy {
    int waited_ms;
    int quiet; /* a failure already logged is being retried: its errors go to debug */
} sql_busy;

/* Opens the file at device path db_path for writing, with the busy handler counting in busy
 * and foreign keys on; NULL (logged) when it cannot be opened. */
sqlite3 *sql_open_file(const char *db_path, sql_busy *busy);
/* Binds the parameters of params that stmt names. 0 or -1. */
int sql_bind_params(sqlite3_stmt *stmt, const sql_param *params, int nparams);
/* Runs a prepared statement to its end, handing rows to row_fn (may be NULL). 0 or -1 (logged). */
int sql_step_rows(sqlite3 *db, sqlite3_stmt *stmt, sql_busy *busy, sql_row_fn row_fn, void *row_arg);

/* sql_exec with the number of rows the last write changed (changes may be NULL). */
int sql_exec_changes(const char *db_path, const char *sql, const sql_param *params, int nparams,
                     sql_row_fn row_fn, void *row_arg, int *changes);

/* Queues an ended call for the history writer: its row when row is not NULL, and the report
 * to the UI program. Nothing is queued when there is neither. */
void history_queue_call_end(const call_row *row, const call_end_info *call, call_end_report report);

/* Count of Calls rows this program knows of (database_calls.cpp). A negative count is
 * clamped to 0 and logged under who when more than one row went missing. */
void calls_count_add(int delta, const char *who);
void calls_count_set(int value);

static inline sql_param p_int(const char *name, int64_t v)
{
    sql_param p = {name, SQL_PARAM_INT, v, NULL};
    return p;
}

static inline sql_param p_text(const char *name, const char *text)
{
    sql_param p = {name, SQL_PARAM_TEXT, 0, text};
    return p;
}

#define NPARAMS(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Row handler: the first column as an integer. */
static inline int row_int(void *arg, int ncol, char **values, char **names)
{
    if (ncol > 0 && values[0])
        *(int64_t *)arg = strtoll(values[0], NULL, 10);
    return 0;
}

static inline void copy_text(char *dst, size_t size, const char *src)
{
    if (!src)
        src = "";
    snprintf(dst, size, "%s", src);
}

#endif
