/* Monitoring, BLF and call-history tables: statement runner, writers and readers. */
#include "database.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sqlite3.h>

#include "phone/run_root.h"
#include "send_message_to_modules.h"
#include "send_message_to_quillon.h"
#include "voip_log.h"

// Runs SQL on the monitoring, BLF, console and history databases and keeps a running count of
// calls. The functions here that touch a table pack their values as named parameters and go
// through sql_exec or sql_exec_changes, which open the file, run each statement of the text in
// turn and close it again under db_mutex. Rows come back through small handlers that copy columns
// into a caller's struct. Messages to other modules are sent after the database work, when the
// mutex is free again. Accounts count from 0 in most arguments and from 1 in the tables.
#define LOG_SRC "database"

// With these values a locked database is retried after 50 sleeps of 20 ms at most; the next call
// of the handler finds 1000 ms used up and gives up.
#define BUSY_STEP_MS 20
#define BUSY_LIMIT_MS 1000
// Used as a distance between row ids, so gaps in the ids leave fewer rows than this.
#define HISTORY_KEEP 100

/* Serialises every open-execute-close on all files; the busy handler runs inside it. */
static pthread_mutex_t db_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Time the current statement has waited for a lock; guarded by db_mutex. */
static int busy_waited_ms;

/* Count of Calls rows this program knows of; guarded by calls_count_mutex. */
static pthread_mutex_t calls_count_mutex = PTHREAD_MUTEX_INITIALIZER;
// Starts at 0 and is not read from the table here, so rows that existed before the program started
// are not in it.
static int calls_count;

// SQLite calls this when a lock is held elsewhere. Returning 1 makes it try again, returning 0
// makes the blocked call fail with a busy error, which then reaches the caller as -1. The sleep
// happens with db_mutex held, so other threads of this program wait as well.
static int busy_handler(void *arg, int count)
{
    if (busy_waited_ms >= BUSY_LIMIT_MS) {
        LOG_E("Database is still locked, request was CANCELED");
        busy_waited_ms = 0;
        return 0;
    }
    // SQLite passes how often it has already called the handler for the same lock, so 0 marks the
    // first wait.
    if (count == 0)
        LOG_W("Database is locked, please wait");
    else
        LOG_W("Database is still locked, please wait. Time passed %d ms", busy_waited_ms);
    usleep(BUSY_STEP_MS * 1000);
    busy_waited_ms += BUSY_STEP_MS;
    return 1;
}

// Binds by name, so one parameter array can serve several statements that each use only some of
// the names. Returns -1 at the first value SQLite refuses.
static int bind_params(sqlite3_stmt *stmt, const sql_param *params, int nparams)
{
    for (int i = 0; i < nparams; i++) {
        int idx = sqlite3_bind_parameter_index(stmt, params[i].name);
        // Index 0 means that this statement does not contain the name. It is skipped and not an
        // error, which is what lets "BEGIN;" or a statement without :text run with the full array.
        if (idx == 0)
            continue;
        int rc;
        switch (params[i].kind) {
        case SQL_PARAM_INT:
            rc = sqlite3_bind_int64(stmt, idx, params[i].i);
            break;
        case SQL_PARAM_TEXT:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive this
            // call. A NULL pointer is stored as SQL NULL, not as an empty string.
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

/* Runs one prepared statement to its end, handing rows to row_fn. */
static int step_statement(sqlite3 *db, sqlite3_stmt *stmt, sql_row_fn row_fn, void *row_arg)
{
    for (;;) {
        int rc = sqlite3_step(stmt);
        // The wait limit applies to each step, so time spent waiting for one row is not charged to
        // the next.
        busy_waited_ms = 0;
        if (rc == SQLITE_DONE)
            return 0;
        if (rc != SQLITE_ROW) {
            LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        // Without a handler the rows are still stepped through, because the statement only
        // finishes at SQLITE_DONE.
        if (!row_fn)
            continue;
        int ncol = sqlite3_column_count(stmt);
        char *values[64];
        char *names[64];
        // The pointer arrays hold 64 entries; columns beyond that are not handed to the handler.
        if (ncol > 64)
            ncol = 64;
        for (int c = 0; c < ncol; c++) {
            // SQL NULL arrives as a NULL pointer. The texts belong to SQLite and last only until
            // the next step or finalize, so handlers must copy what they keep.
            values[c] = (char *)sqlite3_column_text(stmt, c);
            names[c] = (char *)sqlite3_column_name(stmt, c);
        }
        // A non-zero result from the handler ends the query and counts as a failure, which also
        // rolls back an open transaction in sql_exec_changes.
        if (row_fn(row_arg, ncol, values, names) != 0) {
            LOG_E("SQL query error: %s\n", "row handler stopped the query");
            return -1;
        }
    }
}

/* sql_exec with the number of rows the last write changed. */
static int sql_exec_changes(const char *db_path, const char *sql, const sql_param *params, int nparams,
                            sql_row_fn row_fn, void *row_arg, int *changes)
{
    char path[512];
    // Fails before the mutex is taken, so this early return has nothing to release.
    if (run_root_path(path, sizeof path, db_path) != 0)
        return -1;
    int result = 0;
    pthread_mutex_lock(&db_mutex);
    busy_waited_ms = 0;
    sqlite3 *db = NULL;
    /* The schemas exist before the programs start: never create a file here. */
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, NULL);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It carries the error text and
        // must be closed all the same.
        if (db) {
            LOG_E("SQL open %s: %s\n", db_path, sqlite3_errmsg(db));
            sqlite3_close(db);
        } else {
            LOG_E("SQL open error\n");
        }
        pthread_mutex_unlock(&db_mutex);
        return -1;
    }
    // The handler belongs to the connection, and each call opens a new one, so it has to be
    // installed every time.
    sqlite3_busy_handler(db, busy_handler, NULL);
    // Foreign key enforcement is also a per-connection setting in SQLite. The result is not
    // checked; the statements run either way.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", NULL, NULL, NULL);
    LOG_D("SQL query: %s\n", sql);

    const char *tail = sql;
    // Each pass prepares one statement and moves tail to the text behind it. For "INSERT ...;
    // SELECT last_insert_rowid();" the second statement is prepared after the first has run, on
    // the same connection, and so sees its row id.
    while (tail && *tail) {
        sqlite3_stmt *stmt = NULL;
        rc = sqlite3_prepare_v2(db, tail, -1, &stmt, &tail);
        busy_waited_ms = 0;
        if (rc != SQLITE_OK) {
            LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            result = -1;
            break;
        }
        if (!stmt) /* trailing blanks or comment */
            break;
        if (bind_params(stmt, params, nparams) != 0) {
            LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            result = -1;
            break;
        }
        // The same handler and argument serve every statement, but only those that yield rows
        // reach it. The first failing statement ends the loop and the rest of the text is not run.
        result = step_statement(db, stmt, row_fn, row_arg);
        sqlite3_finalize(stmt);
        if (result != 0)
            break;
    }
    // Autocommit is off only between BEGIN and COMMIT, so this undoes a transaction that broke off
    // halfway. Statements outside a transaction that already succeeded stay in force.
    if (result != 0 && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", NULL, NULL, NULL);
    // The number comes from the last INSERT, UPDATE or DELETE on this connection and is 0 if none
    // ran. It is left untouched when the path or the open fails, so callers preset it to 0.
    if (changes)
        *changes = sqlite3_changes(db);
    // Closing needs all statements finalized, which each path out of the loop above has done.
    sqlite3_close(db);
    busy_waited_ms = 0;
    pthread_mutex_unlock(&db_mutex);
    return result;
}

// Returns 0 when all statements ran, otherwise -1; a query without rows is a success. Handlers run
// with db_mutex held, and that mutex is not recursive, so a handler that called sql_exec would
// block for ever.
int sql_exec(const char *db_path, const char *sql, const sql_param *params, int nparams,
             sql_row_fn row_fn, void *row_arg)
{
    return sql_exec_changes(db_path, sql, params, nparams, row_fn, row_arg, NULL);
}

// The name is kept as a pointer, so it must stay valid until the statement has run; the callers
// here pass literals.
static sql_param p_int(const char *name, int64_t v)
{
    sql_param p = {name, SQL_PARAM_INT, v, NULL};
    return p;
}

// The text is not copied here, so a buffer passed in must live until sql_exec returns. NULL is
// allowed and becomes SQL NULL.
static sql_param p_text(const char *name, const char *text)
{
    sql_param p = {name, SQL_PARAM_TEXT, 0, text};
    return p;
}

// Works on true arrays only; a pointer would give a wrong count.
#define NPARAMS(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* Row handler: the first column as an integer. */
static int row_int(void *arg, int ncol, char **values, char **names)
{
    // Without a row, or with SQL NULL, the target keeps its value. Callers preset it to -1 and so
    // can tell "no result" from 0.
    if (ncol > 0 && values[0])
        *(int64_t *)arg = strtoll(values[0], NULL, 10);
    return 0;
}

// Cuts the text at size - 1 characters and terminates it, so size must be at least 1 for anything
// to be written. NULL gives an empty string.
static void copy_text(char *dst, size_t size, const char *src)
{
    if (!src)
        src = "";
    snprintf(dst, size, "%s", src);
}

/* --- call count --- */

static void calls_count_add(int delta, const char *who)
{
    pthread_mutex_lock(&calls_count_mutex);
    calls_count += delta;
    // The count never stays below zero. Removing a single row that was never counted is corrected
    // silently; a larger removal is logged, for example count 2 and delta -5 log -3 and then store
    // 0.
    if (calls_count < 0) {
        if (delta < -1)
            LOG_E("%s() Calls count wrong %d", who, calls_count);
        calls_count = 0;
    }
    pthread_mutex_unlock(&calls_count_mutex);
}

// Replaces the count whatever it was; used when the table has been emptied.
static void calls_count_set(int value)
{
    pthread_mutex_lock(&calls_count_mutex);
    calls_count = value;
    pthread_mutex_unlock(&calls_count_mutex);
}

// The value is a snapshot and may have changed by the time the caller uses it.
int sql_get_calls_count(void)
{
    pthread_mutex_lock(&calls_count_mutex);
    int n = calls_count;
    pthread_mutex_unlock(&calls_count_mutex);
    return n;
}

// Rows written by insert_call_row are already counted there, so calling this for them would count
// them twice.
void sql_inc_calls_count(void)
{
    calls_count_add(1, "sql_inc_calls_count");
}

/* --- Calls --- */

int32_t call_history_type(const call_row *row, uint32_t clear_reason)
{
    // The direction is tested first, so an outgoing call gives 2 whatever its status or clear
    // reason.
    if (strcmp(row->direction, "outgoing") == 0)
        return 2;
    // An incoming call that is still ringing was never answered, and the clear reason picks the
    // type: 7 gives 4, 2 gives 0 and everything else gives 1.
    if (strcmp(row->status, "ringing") == 0) {
        if (clear_reason == 7)
            return 4;
        if (clear_reason == 2)
            return 0;
        return 1;
    }
    // Both texts mean that the call was answered. Any other status of a call that is not outgoing,
    // such as "canceled", falls through to 5.
    if (strcmp(row->status, "talking") == 0 || strcmp(row->status, "holded") == 0)
        return 3;
    return 5;
}

// Takes the account counted from 0 and stores it plus one, so account 0 becomes 1 in the table.
// Returns the new row id or -1, and raises the call count only after the insert succeeded. The
// name in who appears in log lines only.
static int insert_call_row(const char *number, int account, const char *direction, const char *status,
                           int hidden_type, const char *who)
{
    sql_param params[] = {p_int(":account", account + 1), p_text(":number", number ? number : ""),
                          p_text(":direction", direction), p_text(":status", status),
                          p_int(":hidden", hidden_type)};
    // Stays -1 unless the SELECT delivers a row id, so a missing result is caught by the test on
    // id even when sql_exec reports success.
    int64_t id = -1;
    if (sql_exec(DB_MONITORING,
                 "INSERT INTO Calls (account, number, direction, status, hiddenCallType) "
                 "VALUES (:account, :number, :direction, :status, :hidden);"
                 "SELECT last_insert_rowid();",
                 params, NPARAMS(params), row_int, &id) != 0 ||
        id < 0) {
        LOG_E("%s(): db error, unable to process query", who);
        return -1;
    }
    calls_count_add(1, who);
    return (int)id;
}

// No state message is sent for a new incoming call, unlike in sql_outgoing_call.
int sql_insert_call(const char *number, int account)
{
    return insert_call_row(number, account, "incoming", "ringing", 0, "sql_insert_call");
}

// Any non-zero hidden is stored as 2. The "trying" message goes out after the row is written, so a
// receiver that looks the id up can find it.
int sql_outgoing_call(const char *number, int account, int hidden)
{
    int id = insert_call_row(number, account, "outgoing", "trying", hidden ? 2 : 0, "sql_outgoing_call");
    if (id >= 0)
        sendCallState((uint32_t)id, "trying");
    return id;
}

// Target of row_call. Each further row overwrites the one before, so row ends up with the last
// match while found counts them all.
struct call_rows {
    call_row *row;
    int found;
};

// Matches columns by name, so their order in the query does not matter and unknown ones are
// ignored. SQL NULL is read as an empty text, which gives 0 for numbers and -1 for the account, as
// the table's 1-based account is reduced by one.
static int row_call(void *arg, int ncol, char **values, char **names)
{
    call_rows *out = (call_rows *)arg;
    call_row *r = out->row;
    // Clears what an earlier row left behind, since a column missing from the query would
    // otherwise keep the old value.
    memset(r, 0, sizeof *r);
    for (int c = 0; c < ncol; c++) {
        const char *v = values[c] ? values[c] : "";
        const char *n = names[c];
        if (strcmp(n, "id") == 0)
            r->id = (int32_t)strtol(v, NULL, 10);
        else if (strcmp(n, "account") == 0)
            r->account = (int32_t)strtol(v, NULL, 10) - 1;
        else if (strcmp(n, "number") == 0)
            copy_text(r->number, sizeof r->number, v);
        else if (strcmp(n, "name") == 0)
            copy_text(r->name, sizeof r->name, v);
        else if (strcmp(n, "contact_name") == 0)
            copy_text(r->contact_name, sizeof r->contact_name, v);
        else if (strcmp(n, "direction") == 0)
            copy_text(r->direction, sizeof r->direction, v);
        else if (strcmp(n, "status") == 0)
            copy_text(r->status, sizeof r->status, v);
        else if (strcmp(n, "time_create") == 0)
            copy_text(r->time_create, sizeof r->time_create, v);
        else if (strcmp(n, "time_start_talking") == 0)
            copy_text(r->time_start_talking, sizeof r->time_start_talking, v);
        else if (strcmp(n, "conf_server_port") == 0)
            r->conf_server_port = (int32_t)strtol(v, NULL, 10);
        else if (strcmp(n, "conf_server_addr") == 0)
            copy_text(r->conf_server_addr, sizeof r->conf_server_addr, v);
    }
    // A name stored with the call wins; the contact name only fills an empty one.
    // insert_history_record prefers them the other way round.
    if (r->name[0] == '\0' && r->contact_name[0] != '\0')
        copy_text(r->name, sizeof r->name, r->contact_name);
    // No clear reason is known while a row is being read. With 1, an incoming ringing row gets
    // type 1; the final type is worked out again when the history is written.
    r->history_type = call_history_type(r, 1);
    out->found++;
    return 0;
}

// The text ends in a blank because callers append their WHERE clause by joining string literals. A
// column added here also needs a branch in row_call.
#define CALL_COLUMNS                                                                              \
    "SELECT id, account, number, name, contact_name, direction, status, time_create, "           \
    "time_start_talking, conf_server_port, conf_server_addr FROM Calls "

// Returns 0 when the row was found, 1 when there is none and -1 on an error. If there is no match,
// *row is not written, so it must not be read after a 1.
int sql_fill_call_fields(int id, call_row *row)
{
    if (!row)
        return -1;
    call_rows out = {row, 0};
    sql_param params[] = {p_int(":id", id)};
    if (sql_exec(DB_MONITORING, CALL_COLUMNS "WHERE id = :id;", params, 1, row_call, &out) != 0) {
        LOG_E("%s()", "sql_fill_call_fields");
        return -1;
    }
    if (!out.found) {
        LOG_W("%s() no call id=%d", "sql_fill_call_fields", id);
        return 1;
    }
    return 0;
}

/* Sets the status of a row, optionally only from one status; sends 121 when a row changed. */
static int set_call_status(int id, const char *status, const char *only_from, const char *who)
{
    sql_param params[] = {p_int(":id", id), p_text(":status", status), p_text(":from", only_from)};
    int changes = 0;
    // The check of the old status and the write are one UPDATE, so no other writer can change the
    // status in between. Without only_from, the :from parameter is bound nowhere and simply
    // skipped.
    const char *sql = only_from ? "UPDATE Calls SET status = :status WHERE id = :id AND status = :from;"
                                : "UPDATE Calls SET status = :status WHERE id = :id;";
    if (sql_exec_changes(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL, &changes) != 0) {
        LOG_E("%s()", who);
        return -1;
    }
    // SQLite counts matched rows even if the value is the same, so setting the current status
    // again also sends the message. No match sends nothing, yet the result is still 0.
    if (changes > 0)
        sendCallState((uint32_t)id, status);
    return 0;
}

int sql_call_set_status(int id, const char *status)
{
    // In the helper the status would be bound as SQL NULL, so it is refused here.
    if (!status)
        return -1;
    return set_call_status(id, status, NULL, "sql_call_set_status");
}

// These are two separate writes. If the time cannot be stored, the row stays "talking" and the
// result is -1.
int sql_set_call_talk(int id)
{
    if (sql_call_set_status(id, "talking") != 0)
        return -1;
    return sql_call_set_talk_time(id);
}

// Writes the time only if none is stored: NULLIF turns an empty text into NULL and COALESCE then
// takes the current time. A call that returns from hold therefore keeps its first start time.
// SQLite's datetime('now') is in UTC.
int sql_call_set_talk_time(int id)
{
    sql_param params[] = {p_int(":id", id)};
    if (sql_exec(DB_MONITORING,
                 "UPDATE Calls SET time_start_talking = "
                 "COALESCE(NULLIF(time_start_talking, ''), datetime('now')) WHERE id = :id;",
                 params, 1, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_call_set_talk_time");
        return -1;
    }
    return 0;
}

// The text "holded" is compared literally in call_history_type, so the spelling must be the same
// in both places.
int sql_set_call_hold(int id)
{
    return sql_call_set_status(id, "holded");
}

// An incoming call with this status gets history type 5, an outgoing one keeps 2.
int sql_set_call_canceled(int id)
{
    return sql_call_set_status(id, "canceled");
}

// Takes effect only while the row is "trying", so a late ringback cannot overwrite "talking" or
// "canceled". A row in another state is left alone and gives 0.
int sql_set_call_ringback(int id)
{
    return set_call_status(id, "ringback", "trying", "sql_set_call_ringback");
}

// The way back from ringback, and only from there; a call that has moved on is not reset.
int sql_set_call_trying(int id)
{
    return set_call_status(id, "trying", "ringback", "sql_set_call_trying");
}

/* Updates one text column of a Calls row; column comes from the fixed callers below. */
static int update_call_text(int id, const char *sql, const char *text, const char *who)
{
    // A statement without :text is fine too, as bind_params skips names it does not find. The two
    // time updates below rely on this and pass NULL.
    sql_param params[] = {p_int(":id", id), p_text(":text", text)};
    if (sql_exec(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", who);
        return -1;
    }
    return 0;
}

// Returns a new string that the caller must free, or NULL when memory runs out. The result can
// only be shorter than the input, so n + 1 bytes are enough: the 5 characters "Bob" with its
// quotes become 3.
static char *strip_quotes(const char *text)
{
    size_t n = strlen(text);
    char *out = (char *)malloc(n + 1);
    if (!out)
        return NULL;
    size_t k = 0;
    for (size_t i = 0; i < n; i++)
        if (text[i] != '"')
            out[k++] = text[i];
    out[k] = '\0';
    return out;
}

// NULL and empty texts are refused so that a known number is not wiped; the row then keeps its old
// value.
int sql_update_number(int id, const char *number)
{
    if (!number || !number[0]) {
        LOG_E("Attempt to update call id %d number to empty str", id);
        return -1;
    }
    char *clean = strip_quotes(number);
    if (!clean)
        return -1;
    int rc = update_call_text(id, "UPDATE Calls SET number = :text WHERE id = :id;", clean, "sql_update_number");
    free(clean);
    return rc;
}

// Follows the same rules as sql_update_number, for the name column. The contact name is not
// touched.
int sql_update_name(int id, const char *name)
{
    if (!name || !name[0]) {
        LOG_E("Attempt to update call id %d name to empty str", id);
        return -1;
    }
    char *clean = strip_quotes(name);
    if (!clean)
        return -1;
    int rc = update_call_text(id, "UPDATE Calls SET name = :text WHERE id = :id;", clean, "sql_update_name");
    free(clean);
    return rc;
}

// An empty text is allowed here and clears the column; NULL is treated the same way.
int sql_update_diversion(int id, const char *text)
{
    return update_call_text(id, "UPDATE Calls SET diversion = :text WHERE id = :id;", text ? text : "",
                            "sql_update_diversion");
}

int sql_update_sip_call_id(int id, const char *sip_id)
{
    return update_call_text(id, "UPDATE Calls SET sip_id = :text WHERE id = :id;", sip_id ? sip_id : "",
                            "sql_update_sip_call_id");
}

// Stores UTC, as the talk time does. The value passes through addedTZtoTime when the history row
// is written.
int sql_call_update_create_time(int id)
{
    return update_call_text(id, "UPDATE Calls SET time_create = datetime('now') WHERE id = :id;", NULL,
                            "sql_call_update_create_time");
}

// With NULL in the column, the next sql_call_set_talk_time stores a fresh time instead of keeping
// the old one.
int sql_clear_call_start_time(int id)
{
    return update_call_text(id, "UPDATE Calls SET time_start_talking = NULL WHERE id = :id;", NULL,
                            "sql_clear_call_start_time");
}

// Returns 1 if any call has the status, 0 if none and -1 on an error. With several matches the row
// holds the one with the highest id, because the query sorts by id and the last row stays. Without
// a match *row is unchanged.
int sql_is_call_with_status_exist(const char *status, call_row *row)
{
    if (!status || !row)
        return -1;
    call_rows out = {row, 0};
    sql_param params[] = {p_text(":status", status)};
    if (sql_exec(DB_MONITORING, CALL_COLUMNS "WHERE status = :status ORDER BY id;", params, 1, row_call,
                 &out) != 0) {
        LOG_E("%s()", "sql_is_call_with_status_exist");
        return -1;
    }
    return out.found ? 1 : 0;
}

// Looks for "talking" only, so a call on hold does not count as active.
int sql_find_active_call(call_row *row)
{
    int rc = sql_is_call_with_status_exist("talking", row);
    if (rc == 0)
        LOG_D("%s(): not found", "sql_find_active_call");
    return rc;
}

/* Writes the history row of a call and keeps the last 100; returns the new id or -1. */
static int32_t insert_history_record(const call_row *row, const call_end_info *call)
{
    // A time missing from the Calls row stays an empty text in the history, as with an unanswered
    // call that has no talk time.
    char time_create[32] = "";
    char time_start[32] = "";
    if (row->time_create[0])
        addedTZtoTime(row->time_create, time_create);
    if (row->time_start_talking[0])
        addedTZtoTime(row->time_start_talking, time_start);
    // The contact name goes first here: a row with name "Bob" and contact name "Robert" is kept as
    // "Robert".
    const char *name = row->contact_name[0] ? row->contact_name : row->name;

    sql_param params[] = {
        p_int(":account", row->account + 1),
        p_text(":number", row->number),
        p_text(":name", name),
        p_text(":direction", row->direction),
        p_text(":time_create", time_create),
        p_text(":time_start", time_start),
        p_int(":type", call_history_type(row, call->clear_reason)),
        p_int(":reason", call->clear_reason),
        p_text(":extended_reason", call->extended_reason),
        p_int(":keep", HISTORY_KEEP),
    };
    // Filled by the SELECT inside the transaction. The DELETE before it does not change
    // last_insert_rowid: if the new row has id 250, ids up to 150 go and 151 to 250 stay. If
    // COMMIT fails, sql_exec returns -1 and the id is not used.
    int64_t id = -1;
    /* One transaction: a failure leaves neither a half-written row nor a trimmed history. */
    if (sql_exec(DB_HISTORY,
                 "BEGIN;"
                 "INSERT INTO HistoryCalls (account, number, name, direction, time_create, time_start, "
                 "time_end, type, reason, extended_reason) VALUES (:account, :number, :name, :direction, "
                 ":time_create, :time_start, datetime('now', 'localtime'), :type, :reason, :extended_reason);"
                 "DELETE FROM HistoryCalls WHERE id <= last_insert_rowid() - :keep;"
                 "SELECT last_insert_rowid();"
                 "COMMIT;",
                 params, NPARAMS(params), row_int, &id) != 0 ||
        id < 0) {
        LOG_E("%s()", "sql_insert_history_record");
        return -1;
    }
    return (int32_t)id;
}

// A missing row is not an error: the result is 0 and *changes tells that nothing was deleted.
static int delete_call_row(uint32_t call_id, int *changes)
{
    sql_param params[] = {p_int(":id", call_id)};
    return sql_exec_changes(DB_MONITORING, "DELETE FROM Calls WHERE id = :id;", params, 1, NULL, NULL,
                            changes);
}

// Moves a finished call from Calls to the history. Returns 0 when done, 1 when there was no such
// call and -1 when the delete failed. A failed history write does not change the result; callers
// see it only in history_id, which then stays negative.
int sql_delete_call_with_db(call_end_info *call)
{
    if (!call)
        return -1;
    // Set first so that it is valid on each later return; it also stays -1 for a service call.
    call->history_id = -1;
    call_row row;
    // The row is filled only when rc is 0. With -1 the fields are unknown, so the history is
    // skipped but the delete is still tried.
    int rc = sql_fill_call_fields((int)call->call_id, &row);
    if (rc == 1) {
        LOG_W("%s(): No call with call_id = %d, maybe it's deleted before!", "sql_delete_call_with_db",
              (int)call->call_id);
        return 1;
    }
    /* The Calls row goes even when its history cannot be written: a row left behind would show
     * a call that no longer exists. */
    if (rc == 0 && !call->service_call) {
        // Has to come before the delete, because the history is built from the fields of the Calls
        // row.
        call->history_id = insert_history_record(&row, call);
        if (call->history_id < 0)
            LOG_E("%s()", "sql_delete_call_with_db");
    }
    int changes = 0;
    if (delete_call_row(call->call_id, &changes) != 0) {
        LOG_E("%s()", "sql_delete_call_with_db");
        return -1;
    }
    // This is reached with rc -1 when the row could not be read and the delete found nothing
    // either. If the read succeeded but someone else removed the row meanwhile, the result is 0,
    // as the history has been written.
    if (changes == 0 && rc != 0) {
        LOG_W("%s(): No call with call_id = %d, maybe it's deleted before!", "sql_delete_call_with_db",
              (int)call->call_id);
        return 1;
    }
    // Only the caller whose DELETE removed the row lowers the count, so two threads ending the
    // same call cannot lower it twice.
    if (changes > 0)
        calls_count_add(-1, "sql_delete_call_with_db");
    return 0;
}

int sql_delete_call(call_end_info *call)
{
    if (!call)
        return -1;
    // A result of 1 means the row was already gone, so no stop message is sent for it.
    int rc = sql_delete_call_with_db(call);
    if (rc == 1)
        LOG_D("%s: Can't send RTP stop msg: call by id: %d not finded", "sql_delete_call", (int)call->call_id);
    else
        sendStopRTP(call->call_id); /* also after a failure: no media may outlive the call */
    return rc;
}

// Removes the row without writing history. The stop message is also sent when no row matched, but
// the count goes down only for a row that was really deleted.
int sql_delete_call_by_id(int id)
{
    if (id < 0) {
        LOG_E("%s(): invalid call_id: %d", "sql_delete_call_by_id", id);
        return -1;
    }
    int changes = 0;
    if (delete_call_row((uint32_t)id, &changes) != 0) {
        LOG_E("%s()", "sql_delete_call_by_id");
        return -1;
    }
    if (changes > 0)
        calls_count_add(-1, "sql_delete_call_by_id");
    sendStopRTP((uint32_t)id);
    return 0;
}

/* Collected call ids of a select. */
struct id_list {
    // Holds the first 256 ids; the queries sort by id, so these are the smallest ones.
    int64_t ids[256];
    int count;
};

static int row_collect_id(void *arg, int ncol, char **values, char **names)
{
    id_list *list = (id_list *)arg;
    // When the list is full, further rows are read and skipped, and the query still succeeds.
    if (ncol > 0 && values[0] && list->count < (int)(sizeof list->ids / sizeof list->ids[0]))
        list->ids[list->count++] = strtoll(values[0], NULL, 10);
    return 0;
}

// Only sends the end and stop messages for the calls listed; the Calls rows stay. The ids are
// collected first and the messages sent afterwards, so db_mutex is free while sendCallEnd and
// sendStopRTP run.
int quillon_finish_all_calls(void)
{
    id_list list = {{0}, 0};
    if (sql_exec(DB_MONITORING, "SELECT id FROM Calls ORDER BY id;", NULL, 0, row_collect_id, &list) != 0) {
        LOG_E("%s()", "quillon_finish_all_calls");
        return -1;
    }
    for (int i = 0; i < list.count; i++) {
        sendCallEnd((uint32_t)list.ids[i], 0);
        sendStopRTP((uint32_t)list.ids[i]);
    }
    return 0;
}

int quillon_finish_all_calls_for_account(int account)
{
    id_list list = {{0}, 0};
    // The second entry is only a place holder: the SELECT is given one parameter, and :last gets
    // its value once the ids are known.
    sql_param params[] = {p_int(":account", account + 1), p_int(":last", 0)};
    if (sql_exec(DB_MONITORING, "SELECT id FROM Calls WHERE account = :account ORDER BY id;", params, 1,
                 row_collect_id, &list) != 0) {
        LOG_E("%s()", "quillon_finish_all_calls_for_account");
        return -1;
    }
    // Also protects the access to ids[list.count - 1] below, which needs at least one entry.
    if (list.count == 0)
        return 0;
    for (int i = 0; i < list.count; i++) {
        sendCallEnd((uint32_t)list.ids[i], 0);
        sendStopRTP((uint32_t)list.ids[i]);
    }
    /* Only the rows that were finished: a call inserted meanwhile has a larger id. */
    params[1] = p_int(":last", list.ids[list.count - 1]);
    int changes = 0;
    // Rows beyond a full list survive as well: with 300 calls the first 256 are ended and deleted,
    // and the other 44 have larger ids than :last.
    if (sql_exec_changes(DB_MONITORING, "DELETE FROM Calls WHERE account = :account AND id <= :last;", params,
                         2, NULL, NULL, &changes) != 0) {
        LOG_E("%s()", "quillon_finish_all_calls_for_account");
        return -1;
    }
    // Lowers the count by the rows really deleted, which may be fewer than were listed if a call
    // was removed in between.
    calls_count_add(-changes, "quillon_finish_all_calls_for_account");
    return 0;
}

// Sends no messages to other modules. If the delete fails, the count keeps its value.
int sql_delete_all_calls(void)
{
    if (sql_exec(DB_MONITORING, "DELETE FROM Calls;", NULL, 0, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_all_calls");
        return -1;
    }
    calls_count_set(0);
    return 0;
}

/* --- RTP --- */

int rtp_codec_type_refined(int codec, int bitrate, const rtp_codec_prefs *prefs)
{
    // Turns the general codec number into the finer one stored in the RTP table. Numbers without a
    // finer form are returned unchanged.
    switch (codec) {
    case 7:
        // Only the exact value 1 selects 13; without preferences the number stays 7.
        return prefs && prefs->g723_high_rate == 1 ? 13 : 7;
    case 14:
        // Both settings must be 0 or 1. With any other value, or without preferences, the general
        // number is kept.
        if (!prefs || (prefs->opus_cbr != 0 && prefs->opus_cbr != 1) ||
            (prefs->opus_wideband != 0 && prefs->opus_wideband != 1))
            return 14;
        // Gives 15 to 18: wideband adds 2 and a cbr setting of 0 adds 1. For example wideband 1
        // with cbr 0 gives 15 + 2 + 1 = 18, and wideband 0 with cbr 1 gives 15.
        return 15 + (prefs->opus_wideband ? 2 : 0) + (prefs->opus_cbr ? 0 : 1);
    // The variant depends on the exact bit rate; 64000 gives 23, and a rate not listed keeps 20.
    case 20:
        if (bitrate == 48000)
            return 21;
        if (bitrate == 56000)
            return 22;
        if (bitrate == 64000)
            return 23;
        return 20;
    default:
        return codec;
    }
}

// Expects the general codec number, not the refined one: there is no case for 13, 15 to 18 or 21
// to 23, so those would give 0.
int rtp_codec_pkt_time(int codec, const rtp_codec_prefs *prefs)
{
    if (!prefs)
        return 0;
    switch (codec) {
    case 1: return prefs->ptime_g711a;
    case 2: return prefs->ptime_g711u;
    case 3: case 4: case 5: case 6: return prefs->ptime_g729;
    case 7: return prefs->ptime_g723;
    case 8: return prefs->ptime_g726_24;
    case 9: return prefs->ptime_g726_32;
    case 11: return prefs->ptime_pcma_wb;
    case 12: return prefs->ptime_pcmu_wb;
    case 14: return prefs->ptime_opus;
    // For this codec the mode setting itself serves as the packet time.
    case 19: return prefs->ilbc_mode;
    case 20: return prefs->ptime_g722;
    default: return 0; /* T.38 and numbers outside the list */
    }
}

// Any non-zero value counts as on. The direction is seen from this side, so sending alone is "tx".
const char *rtp_direction_text(int send, int receive)
{
    if (send && receive)
        return "rxtx";
    if (send)
        return "tx";
    if (receive)
        return "rx";
    return "none";
}

int sql_update_rtp_param(const rtp_params *m)
{
    if (!m)
        return -1;
    // Keys are stored only with one of these two exact suite names. With any other text the suite
    // and both keys are written as empty strings, while srtp_en is stored as given.
    int suite = strcmp(m->srtp_cs, "AES_CM_128_HMAC_SHA1_80") == 0 ||
                strcmp(m->srtp_cs, "AES_CM_128_HMAC_SHA1_32") == 0;
    // Both codec helpers get the original codec_type. For codec 20 at 64000 the row holds type 23
    // together with the packet time from ptime_g722.
    sql_param params[] = {
        p_int(":id", m->call_id),
        p_text(":remote_ip", m->remote_ip),
        p_int(":local_port", m->local_port),
        p_int(":remote_port", m->remote_port),
        p_int(":codec_type", rtp_codec_type_refined(m->codec_type, m->codec_bitrate, &m->prefs)),
        p_int(":codec_bitrate", m->codec_bitrate),
        p_int(":rtp_pt", m->rtp_pt),
        p_int(":pkt_time", rtp_codec_pkt_time(m->codec_type, &m->prefs)),
        p_int(":rfc2833_pt", m->rfc2833_pt),
        p_int(":dscp", m->dscp),
        p_text(":rtp_direction", rtp_direction_text(m->send, m->receive)),
        p_int(":srtp_en", m->srtp_en),
        p_text(":srtp_cs", suite ? m->srtp_cs : ""),
        p_text(":srtp_tx_key", suite ? m->srtp_tx_key : ""),
        p_text(":srtp_rx_key", suite ? m->srtp_rx_key : ""),
    };
    // A later update for the same call replaces the whole row, so the struct must carry all values
    // each time and not only the changed ones.
    if (sql_exec(DB_MONITORING,
                 "INSERT OR REPLACE INTO RTP (id, remote_ip, local_port, remote_port, codec_type, "
                 "codec_bitrate, rtp_pt, pkt_time, rfc2833_pt, dscp, rtp_direction, srtp_en, srtp_cs, "
                 "srtp_tx_key, srtp_rx_key) VALUES (:id, :remote_ip, :local_port, :remote_port, "
                 ":codec_type, :codec_bitrate, :rtp_pt, :pkt_time, :rfc2833_pt, :dscp, :rtp_direction, "
                 ":srtp_en, :srtp_cs, :srtp_tx_key, :srtp_rx_key);",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_rtp_param");
        return -1;
    }
    return 0;
}

/* --- Accounts, Subscriptions --- */

int sql_update_account(const char *column, int account, const char *text)
{
    /* Column names cannot be bound: only these statements exist. */
    const char *sql;
    // The names are compared exactly, including case: "Status" is accepted and "status" is
    // refused.
    if (column && strcmp(column, "Status") == 0)
        sql = "UPDATE Accounts SET Status = :text WHERE account_id = :account;";
    else if (column && strcmp(column, "name") == 0)
        sql = "UPDATE Accounts SET name = :text WHERE account_id = :account;";
    else if (column && strcmp(column, "number") == 0)
        sql = "UPDATE Accounts SET number = :text WHERE account_id = :account;";
    else {
        LOG_E("%s(): unknown column %s", "sql_update_account", column ? column : "(null)");
        return -1;
    }
    sql_param params[] = {p_int(":account", account + 1), p_text(":text", text ? text : "")};
    if (sql_exec(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_account");
        return -1;
    }
    return 0;
}

int sql_update_account_status(int account, const char *text)
{
    return sql_update_account("Status", account, text);
}

int sql_update_account_name(int account, const char *text)
{
    return sql_update_account("name", account, text);
}

int sql_update_account_number(int account, const char *text)
{
    return sql_update_account("number", account, text);
}

// The statement must name the row as :account and the value as :text. NULL is stored as an empty
// text, and an account without a row changes nothing but still returns 0.
static int update_account_text(int account, const char *sql, const char *text, const char *who)
{
    sql_param params[] = {p_int(":account", account + 1), p_text(":text", text ? text : "")};
    if (sql_exec(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", who);
        return -1;
    }
    return 0;
}

int sql_update_account_registration_status(int account, const char *text)
{
    if (update_account_text(account, "UPDATE Accounts SET registration = :text WHERE account_id = :account;",
                            text, "sql_update_account_registration_status") != 0)
        return -1;
    // Sent only after the new status is stored, so a receiver that reads the table sees it. A
    // failed write sends nothing.
    sendNotifyRegStatus();
    return 0;
}

int sql_update_account_registration_time(int account, const char *registrar, const char *time_text,
                                         int expires)
{
    // A negative expires marks that there is no valid registration time: the column then gets the
    // four letters NULL as text, not SQL NULL, and expires is stored as 0.
    sql_param params[] = {p_int(":account", account + 1), p_text(":registrar", registrar ? registrar : ""),
                          p_text(":time", expires < 0 ? "NULL" : (time_text ? time_text : "")),
                          p_int(":expires", expires < 0 ? 0 : expires)};
    if (sql_exec(DB_MONITORING,
                 "UPDATE Accounts SET registrar = :registrar, RegistrationTime = :time, expires = :expires "
                 "WHERE account_id = :account;",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_account_registration_time");
        return -1;
    }
    return 0;
}

// Writes the same column as sql_update_account_registration_time, so the later of the two calls
// decides.
int sql_update_account_registrar(int account, const char *text)
{
    return update_account_text(account, "UPDATE Accounts SET registrar = :text WHERE account_id = :account;",
                               text, "sql_update_account_registrar");
}

int sql_update_account_proxy(int account, const char *text)
{
    return update_account_text(account, "UPDATE Accounts SET proxy = :text WHERE account_id = :account;", text,
                               "sql_update_account_proxy");
}

// Takes the account already counted from 1, so nothing is added. It only updates: without a row
// for the account nothing is stored and the result is still 0.
int sql_update_subscriptions(const char *event, int account_1based, const char *state, const char *number,
                             int expires)
{
    sql_param params[] = {p_text(":event", event ? event : ""), p_int(":account", account_1based),
                          p_text(":state", state ? state : ""), p_text(":number", number ? number : ""),
                          p_int(":expires", expires)};
    if (sql_exec(DB_MONITORING,
                 "BEGIN;"
                 "UPDATE Subscriptions SET Event = :event, State = :state, Number = :number, "
                 "Expires = :expires WHERE Account = :account;"
                 "COMMIT;",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_subscriptions");
        return -1;
    }
    return 0;
}

/* --- BLF, SIPDialogs --- */

int sql_insert_blf(int account, const char *number)
{
    // The new entry starts with direct and state 0; sql_update_blf fills them in later.
    sql_param params[] = {p_int(":account", account + 1), p_text(":number", number ? number : "")};
    // Set by the SELECT before COMMIT. If the commit fails, sql_exec returns -1, the insert is
    // undone and the id is not handed out.
    int64_t id = -1;
    if (sql_exec(DB_MONITORING_BLF,
                 "BEGIN;"
                 "INSERT INTO BLF (account, number, direct, state) VALUES (:account, :number, 0, 0);"
                 "SELECT last_insert_rowid();"
                 "COMMIT;",
                 params, NPARAMS(params), row_int, &id) != 0 ||
        id < 0) {
        LOG_E("%s()", "sql_insert_blf");
        return -1;
    }
    return (int)id;
}

// Overwrites all four columns, so the caller must pass the current values of those it does not
// want to change.
int sql_update_blf(int id, int account, const char *number, int direct, int state)
{
    sql_param params[] = {p_int(":id", id), p_int(":account", account + 1), p_text(":number", number ? number : ""),
                          p_int(":direct", direct), p_int(":state", state)};
    // The log shows the account counted from 0, one less than the value in the table.
    LOG_D("BLF subscription: account %d number %s direct %d state %d", account, number ? number : "", direct,
          state);
    if (sql_exec(DB_MONITORING_BLF,
                 "BEGIN;"
                 "UPDATE BLF SET account = :account, number = :number, direct = :direct, state = :state "
                 "WHERE call_id = :id;"
                 "COMMIT;",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_blf");
        return -1;
    }
    return 0;
}

// Deleting an id that is not there is a success.
int sql_delete_blf(int id)
{
    sql_param params[] = {p_int(":id", id)};
    if (sql_exec(DB_MONITORING_BLF, "BEGIN; DELETE FROM BLF WHERE call_id = :id; COMMIT;", params, 1, NULL,
                 NULL) != 0) {
        LOG_E("%s()", "sql_delete_blf");
        return -1;
    }
    return 0;
}

int sql_delete_all_blf(void)
{
    if (sql_exec(DB_MONITORING_BLF, "BEGIN; DELETE FROM BLF; COMMIT;", NULL, 0, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_all_blf");
        return -1;
    }
    return 0;
}

// Takes the account counted from 1, unlike sql_insert_blf: an entry inserted for account 0 is
// removed here with 1.
int sql_delete_all_blf_on_account(int account_1based)
{
    sql_param params[] = {p_int(":account", account_1based)};
    if (sql_exec(DB_MONITORING_BLF, "BEGIN; DELETE FROM BLF WHERE account = :account; COMMIT;", params, 1, NULL,
                 NULL) != 0) {
        LOG_E("%s()", "sql_delete_all_blf_on_account");
        return -1;
    }
    return 0;
}

// Returns the number of matching entries, not just 0 or 1, and -1 on an error, so a caller must
// test for more than 0. The account counts from 0. SQLite ignores case in column names, so the
// spelling in the query does not matter.
int sql_exist_blf(int account, const char *number)
{
    sql_param params[] = {p_int(":account", account + 1), p_text(":number", number ? number : "")};
    int64_t count = -1;
    if (sql_exec(DB_MONITORING_BLF, "SELECT count(*) FROM BLF WHERE Account = :account AND NUMBER = :number;",
                 params, NPARAMS(params), row_int, &count) != 0 ||
        count < 0) {
        LOG_E("%s()", "sql_exist_blf");
        return -1;
    }
    return (int)count;
}

// Empties the table for all subscriptions at once.
int sql_delete_notify_dialogs(void)
{
    if (sql_exec(DB_MONITORING_BLF, "DELETE FROM SIPDialogs;", NULL, 0, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_notify_dialogs");
        return -1;
    }
    return 0;
}

// Stores a dialog under its subscription and writes the new row id into d->id, which
// sql_update_notify_dialog needs later. On failure d is left unchanged.
int sql_insert_notify_dialog(int subscription_id, notify_dialog *d)
{
    if (subscription_id < 1) {
        LOG_E("Add dialog with incorrect call_id %d", subscription_id);
        return -1;
    }
    if (!d) {
        LOG_E("Can't insert dialog, NULL");
        return -1;
    }
    sql_param params[] = {p_text(":dialog_id", d->dialog_id),       p_int(":subsc_id", subscription_id),
                          p_text(":monitored", d->monitored_number), p_text(":local_name", d->local_name),
                          p_text(":local_number", d->local_number), p_text(":remote_name", d->remote_name),
                          p_text(":remote_number", d->remote_number), p_int(":direct", d->direct),
                          p_int(":state", d->state)};
    int64_t id = -1;
    if (sql_exec(DB_MONITORING_BLF,
                 "BEGIN;"
                 "INSERT INTO SIPDialogs (dialog_id, subsc_id, monitored_number, local_name, local_number, "
                 "remote_name, remote_number, direct, state) VALUES (:dialog_id, :subsc_id, :monitored, "
                 ":local_name, :local_number, :remote_name, :remote_number, :direct, :state);"
                 "SELECT last_insert_rowid();"
                 "COMMIT;",
                 params, NPARAMS(params), row_int, &id) != 0 ||
        id < 0) {
        LOG_E("%s()", "sql_insert_notify_dialog");
        return -1;
    }
    // Set only after the transaction has been committed, so the struct never carries the id of a
    // row that was rolled back.
    d->id = (int32_t)id;
    return 0;
}

int sql_update_notify_dialog(const notify_dialog *d)
{
    // An id below 1 means the dialog was not inserted yet, so there is no row to update.
    if (!d || d->id < 1) {
        LOG_W("Can't update dialog, id = %d", d ? d->id : 0);
        return -1;
    }
    // The dialog_id and the subscription are not among the values: they are fixed when the row is
    // inserted.
    sql_param params[] = {p_int(":id", d->id),
                          p_text(":monitored", d->monitored_number),
                          p_text(":local_name", d->local_name),
                          p_text(":local_number", d->local_number),
                          p_text(":remote_name", d->remote_name),
                          p_text(":remote_number", d->remote_number),
                          p_int(":direct", d->direct),
                          p_int(":state", d->state)};
    if (sql_exec(DB_MONITORING_BLF,
                 "UPDATE SIPDialogs SET monitored_number = :monitored, local_name = :local_name, "
                 "local_number = :local_number, remote_name = :remote_name, remote_number = :remote_number, "
                 "direct = :direct, state = :state WHERE id = :id;",
                 params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_notify_dialog");
        return -1;
    }
    return 0;
}

int sql_delete_notify_dialog(int id)
{
    // Nothing is deleted for such an id and it is returned as it is: 0 reads as success and a
    // negative id as failure, so the error value is not always -1.
    if (id <= 0) {
        LOG_W("Delete dialog with id %d()", id);
        return id;
    }
    sql_param params[] = {p_int(":id", id)};
    if (sql_exec(DB_MONITORING_BLF, "DELETE FROM SIPDialogs WHERE id = :id;", params, 1, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_notify_dialog");
        return -1;
    }
    return 0;
}

/* --- history --- */

int sql_update_history_forward_reason(int history_id, int reason)
{
    // Fits the history_id that sql_delete_call_with_db leaves in its struct. An id without a row
    // changes nothing and still gives 0.
    sql_param params[] = {p_int(":id", history_id), p_int(":reason", reason)};
    if (sql_exec(DB_HISTORY, "UPDATE HistoryCalls SET forward_reason = :reason WHERE id = :id;", params,
                 NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_history_forward_reason");
        return -1;
    }
    return 0;
}

/* --- tables read --- */

static int row_board(void *arg, int ncol, char **values, char **names)
{
    board_info *info = (board_info *)arg;
    // Copies the columns it knows by name and cuts texts that are too long. With several rows the
    // last one stays.
    for (int c = 0; c < ncol; c++) {
        const char *v = values[c] ? values[c] : "";
        if (strcmp(names[c], "BoardType") == 0)
            copy_text(info->BoardType, sizeof info->BoardType, v);
        else if (strcmp(names[c], "ActiveImageVersion") == 0)
            copy_text(info->ActiveImageVersion, sizeof info->ActiveImageVersion, v);
        else if (strcmp(names[c], "FactoryBaseMac") == 0)
            copy_text(info->FactoryBaseMac, sizeof info->FactoryBaseMac, v);
    }
    return 0;
}

// The lengths are those of the texts before copying, because a text cut to fit its field no longer
// shows that it was too long. Their order is BoardType, ActiveImageVersion, FactoryBaseMac.
struct board_raw {
    board_info info;
    size_t lengths[3];
};

static int row_board_raw(void *arg, int ncol, char **values, char **names)
{
    board_raw *raw = (board_raw *)arg;
    // Leaves the copying to row_board and adds only the lengths.
    row_board(&raw->info, ncol, values, names);
    for (int c = 0; c < ncol; c++) {
        size_t n = values[c] ? strlen(values[c]) : 0;
        if (strcmp(names[c], "BoardType") == 0)
            raw->lengths[0] = n;
        else if (strcmp(names[c], "ActiveImageVersion") == 0)
            raw->lengths[1] = n;
        else if (strcmp(names[c], "FactoryBaseMac") == 0)
            raw->lengths[2] = n;
    }
    return 0;
}

// Fills *info in each case except NULL, even when the query fails: the three fields then hold the
// fallback texts and the result is -1.
int sql_get_factory_info(board_info *info)
{
    if (!info) {
        LOG_E("%s: wrong data recieving buffer\n", "sql_get_factory_info");
        return -1;
    }
    board_raw raw;
    // With no row, or a failed query, the fields stay empty and are replaced by the fallback texts
    // below.
    memset(&raw, 0, sizeof raw);
    int rc = sql_exec(DB_MONITORING, "SELECT BoardType, ActiveImageVersion, FactoryBaseMac FROM Information;",
                      NULL, 0, row_board_raw, &raw);
    if (rc != 0)
        LOG_E("%s()", "sql_get_factory_info");
    static const char *const fallback[3] = {"Unknown board name", "Unknown version", "Unknown MAC"};
    // Must keep the same order as fallback and raw.lengths, since one index is used for all three.
    char *fields[3] = {raw.info.BoardType, raw.info.ActiveImageVersion, raw.info.FactoryBaseMac};
    // A text of 127 characters is kept; one of 128 or more would have been cut and is replaced as
    // a whole.
    for (int i = 0; i < 3; i++)
        if (fields[i][0] == '\0' || raw.lengths[i] >= 128)
            copy_text(fields[i], 128, fallback[i]);
    *info = raw.info;
    return rc;
}

// Carries the buffer size along with the pointer, since a row handler gets only one argument.
struct text_out {
    char *buf;
    size_t size;
};

static int row_text(void *arg, int ncol, char **values, char **names)
{
    text_out *out = (text_out *)arg;
    // SQL NULL empties the buffer, and a later row overwrites an earlier one.
    if (ncol > 0)
        copy_text(out->buf, out->size, values[0]);
    return 0;
}

// An option that is not in the table gives 0 with an empty buffer, so the caller must look at the
// text and not only at the result. Longer values are cut to fit.
int sql_get_dhcp_option(int option_id, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    text_out out = {buf, size};
    sql_param params[] = {p_int(":opt", option_id)};
    if (sql_exec(DB_MONITORING, "SELECT Value FROM DHCPOptions WHERE optId = :opt;", params, 1, row_text, &out) !=
        0) {
        LOG_E("%s()", "sql_get_dhcp_option");
        return -1;
    }
    return 0;
}

static int row_lldp(void *arg, int ncol, char **values, char **names)
{
    lldp_voice_policy *p = (lldp_voice_policy *)arg;
    for (int c = 0; c < ncol; c++) {
        // SQL NULL leaves the field as it was instead of setting it to 0.
        if (!values[c])
            continue;
        if (strcmp(names[c], "Defined") == 0)
            p->Defined = (int32_t)strtol(values[c], NULL, 10);
        else if (strcmp(names[c], "DSCP") == 0)
            p->DSCP = (int32_t)strtol(values[c], NULL, 10);
    }
    return 0;
}

// The struct is not cleared here. With an empty table it keeps what the caller put in and the
// result is still 0, so defaults have to be set before the call.
int sql_get_lldp_dscp(lldp_voice_policy *policy)
{
    if (!policy)
        return -1;
    if (sql_exec(DB_MONITORING, "SELECT Defined, DSCP FROM LLDP;", NULL, 0, row_lldp, policy) != 0) {
        LOG_E("%s()", "sql_get_lldp_dscp");
        return -1;
    }
    return 0;
}

int sql_get_count_run_console(void)
{
    int64_t count = -1;
    // Compared as exact text, so the spelling must match what is stored in the state column.
    sql_param params[] = {p_text(":state", "App runing")};
    if (sql_exec(DB_MONITORING_CONSOLE, "SELECT count(*) FROM Consoles WHERE state = :state;", params, 1, row_int,
                 &count) != 0 ||
        count < 0) {
        LOG_E("%s()", "sql_get_count_run_console");
        return -1;
    }
    return (int)count;
}
