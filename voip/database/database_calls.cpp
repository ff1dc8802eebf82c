/* Calls rows: the count of calls, new rows, their status, texts and look-ups. */
#include "database/database_internal.h"

#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

// Creates Calls rows, changes their status and texts, and reads them back into call_row. Inserts
// raise a count held in memory under a mutex, which the code that ends calls lowers again, so it
// can be read without a query. Status changes go through set_call_status, which sends the new
// state only if the database reports a changed row. Reads share one column list and one row
// callback, row_call, which also derives the history type. Accounts count from 0 in the program
// and from 1 in the table.
#define LOG_SRC "database"

/* --- call count --- */

/* Count of Calls rows this program knows of; guarded by calls_count_mutex. */
static pthread_mutex_t calls_count_mutex = PTHREAD_MUTEX_INITIALIZER;
static int calls_count;

// Adds delta under the mutex and keeps the count from going below 0. A single decrement at 0 is
// absorbed silently, while a larger one that overshoots is logged: from 2, a delta of -3 gives -1,
// which is logged and then becomes 0.
void calls_count_add(int delta, const char *who)
{
    pthread_mutex_lock(&calls_count_mutex);
    calls_count += delta;
    if (calls_count < 0) {
        if (delta < -1)
            LOG_E("%s() Calls count wrong %d", who, calls_count);
        calls_count = 0;
    }
    pthread_mutex_unlock(&calls_count_mutex);
}

void calls_count_set(int value)
{
    pthread_mutex_lock(&calls_count_mutex);
    calls_count = value;
    pthread_mutex_unlock(&calls_count_mutex);
}

// The value is a snapshot: another thread may change the count as soon as the mutex is released.
int sql_get_calls_count(void)
{
    pthread_mutex_lock(&calls_count_mutex);
    int n = calls_count;
    pthread_mutex_unlock(&calls_count_mutex);
    return n;
}

// Not needed after sql_insert_call or sql_outgoing_call, which already count their row; calling it
// as well would count the call twice.
void sql_inc_calls_count(void)
{
    calls_count_add(1, "sql_inc_calls_count");
}

/* --- Calls --- */

int32_t call_history_type(const call_row *row, uint32_t clear_reason)
{
    if (strcmp(row->direction, "outgoing") == 0)
        return 2;
    if (strcmp(row->status, "ringing") == 0) {
        if (clear_reason == 7)
            return 4;
        if (clear_reason == 2)
            return 0;
        return 1;
    }
    if (strcmp(row->status, "talking") == 0 || strcmp(row->status, "holded") == 0)
        return 3;
    return 5;
}

// Shared by incoming and outgoing calls. Returns the new id, or -1 with the count untouched.
// direction and status must be the exact words that call_history_type and the status updates
// compare against.
static int insert_call_row(const char *number, int account, const char *direction, const char *status,
                           int hidden_type, const char *who)
{
    sql_param params[] = {p_int(":account", account + 1), p_text(":number", number ? number : ""),
                          p_text(":direction", direction), p_text(":status", status),
                          p_int(":hidden", hidden_type)};
    // Still -1 if the SELECT yields no row, which the id < 0 test then turns into an error.
    int64_t id = -1;
    if (sql_exec(DB_MONITORING,
                 "INSERT INTO Calls (account, number, direction, status, hiddenCallType, time_create) "
                 "VALUES (:account, :number, :direction, :status, :hidden, datetime('now'));"
                 "SELECT last_insert_rowid();",
                 params, NPARAMS(params), row_int, &id) != 0 ||
        id < 0) {
        LOG_E("%s(): db error, unable to process query", who);
        return -1;
    }
    calls_count_add(1, who);
    return (int)id;
}

int sql_insert_call(const char *number, int account)
{
    return insert_call_row(number, account, "incoming", "ringing", 0, "sql_insert_call");
}

// Starts in trying, the one status from which sql_set_call_ringback moves a call on. Unlike
// sql_insert_call, it also announces the initial state, and only once the row exists.
int sql_outgoing_call(const char *number, int account, int hidden)
{
    int id = insert_call_row(number, account, "outgoing", "trying", hidden ? 2 : 0, "sql_outgoing_call");
    if (id >= 0)
        sendCallState((uint32_t)id, "trying");
    return id;
}

// Argument for row_call: the caller's buffer and the number of rows seen. found is what separates
// no match from a match, as the buffer is untouched when no row arrives.
struct call_rows {
    call_row *row;
    int found;
};

// Matches columns by name, so their order in the SELECT is free. Each row clears and refills the
// same buffer, which means the last row of a result is the one that remains.
static int row_call(void *arg, int ncol, char **values, char **names)
{
    call_rows *out = (call_rows *)arg;
    call_row *r = out->row;
    memset(r, 0, sizeof *r);
    for (int c = 0; c < ncol; c++) {
        const char *v = values[c] ? values[c] : "";
        const char *n = names[c];
        // A NULL column arrives here as empty text, so numbers become 0 and account becomes -1. A
        // stored account of 3 becomes 2.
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
    // Done after the loop because either column may come first. The contact name only fills in for
    // an empty name.
    if (r->name[0] == '\0' && r->contact_name[0] != '\0')
        copy_text(r->name, sizeof r->name, r->contact_name);
    // Reason 1 is a preset, used because the real clear reason is not known while reading; an
    // incoming call still ringing therefore gets type 1.
    r->history_type = call_history_type(r, 1);
    out->found++;
    return 0;
}

// Joined with the WHERE text by literal concatenation, so the trailing space matters. A column
// added here also needs a branch in row_call, or its value is dropped.
#define CALL_COLUMNS                                                                              \
    "SELECT id, account, number, name, contact_name, direction, status, time_create, "           \
    "time_start_talking, conf_server_port, conf_server_addr FROM Calls "

// Returns 0 with row filled, 1 if there is no such call and -1 on failure. Only with 0 may the
// caller use row.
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
    // Testing the old status inside the UPDATE makes check and change one step, so a call that
    // another thread has just moved to talking cannot be set back to ringback.
    const char *sql = only_from ? "UPDATE Calls SET status = :status WHERE id = :id AND status = :from;"
                                : "UPDATE Calls SET status = :status WHERE id = :id;";
    if (sql_exec_changes(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL, &changes) != 0) {
        LOG_E("%s()", who);
        return -1;
    }
    if (changes > 0)
        sendCallState((uint32_t)id, status);
    return 0;
}

int sql_call_set_status(int id, const char *status)
{
    if (!status)
        return -1;
    return set_call_status(id, status, NULL, "sql_call_set_status");
}

// The status is written and announced first; if that fails, the talk time is not touched.
int sql_set_call_talk(int id)
{
    if (sql_call_set_status(id, "talking") != 0)
        return -1;
    return sql_call_set_talk_time(id);
}

// Keeps a start time that is already there, so a call that goes from talking to holded and back
// retains its first one. NULLIF turns empty text into NULL, so both count as not set. SQLite's
// datetime('now') is in UTC.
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

int sql_set_call_hold(int id)
{
    return sql_call_set_status(id, "holded");
}

int sql_set_call_canceled(int id)
{
    return sql_call_set_status(id, "canceled");
}

// Applies only to a call in trying. In any other status no row changes, no message is sent and the
// result is still 0.
int sql_set_call_ringback(int id)
{
    return set_call_status(id, "ringback", "trying", "sql_set_call_ringback");
}

// The reverse step, allowed only from ringback, so it cannot pull back an answered or held call.
int sql_set_call_trying(int id)
{
    return set_call_status(id, "trying", "ringback", "sql_set_call_trying");
}

/* Updates one text column of a Calls row; column comes from the fixed callers below. */
static int update_call_text(int id, const char *sql, const char *text, const char *who)
{
    sql_param params[] = {p_int(":id", id), p_text(":text", text)};
    if (sql_exec(DB_MONITORING, sql, params, NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", who);
        return -1;
    }
    return 0;
}

// Returns a copy without any double quotes, wherever they stand: "Desk" 12 becomes Desk 12. The
// caller frees it; NULL means out of memory. The result is never longer than the input, so n + 1
// bytes are enough.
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

// Refuses NULL or empty input, so the stored number is kept in that case.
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

// Overwrites the creation time on each call, whereas sql_call_stamp_create_time sets it only while
// it is NULL or empty. The statement has no :text, hence the NULL.
int sql_call_update_create_time(int id)
{
    return update_call_text(id, "UPDATE Calls SET time_create = datetime('now') WHERE id = :id;", NULL,
                            "sql_call_update_create_time");
}

int sql_call_stamp_create_time(int id)
{
    return update_call_text(id,
                            "UPDATE Calls SET time_create = datetime('now') "
                            "WHERE id = :id AND COALESCE(time_create, '') = '';",
                            NULL, "sql_call_stamp_create_time");
}

// Resets the column to NULL, after which sql_call_set_talk_time will record a new start.
int sql_clear_call_start_time(int id)
{
    return update_call_text(id, "UPDATE Calls SET time_start_talking = NULL WHERE id = :id;", NULL,
                            "sql_clear_call_start_time");
}

// Returns 1, 0 or -1. If several calls share the status, row ends up with the highest id: for ids
// 4 and 9, row_call writes 4 first and 9 over it.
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

// Looks for talking only, so a holded call is not found.
int sql_find_active_call(call_row *row)
{
    int rc = sql_is_call_with_status_exist("talking", row);
    if (rc == 0)
        LOG_D("%s(): not found", "sql_find_active_call");
    return rc;
}
