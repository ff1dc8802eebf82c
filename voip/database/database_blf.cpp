/* BLF and SIPDialogs rows: monitored numbers and the dialogs their notifications report. */
#include "database/database_internal.h"

#include "core/voip_log.h"

// Keeps monitored numbers in the BLF table and the dialogs reported for them in SIPDialogs,
// running every statement through sql_exec on DB_MONITORING_BLF. The two insert functions fetch
// the new row's id, which the single-row updates and deletes take as their key; a dialog carries
// it in its own id field, so it has to be inserted before it can be updated. No state is held here
// between calls. A failed statement is logged and returned as -1.
#define LOG_SRC "database"

// Adds a row with direct and state 0, which sql_update_blf can set later, and returns its id.
// account counts from 0 here but from 1 in the table, so account 2 is stored as 3. No existing row
// is looked for first; sql_exist_blf answers that question.
int sql_insert_blf(int account, const char *number)
{
    sql_param params[] = {p_int(":account", account + 1), p_text(":number", number ? number : "")};
    // Stays -1 unless the SELECT delivers a row, so a run that succeeds without yielding an id
    // still ends as a failure.
    int64_t id = -1;
    // last_insert_rowid() belongs to the connection, so the INSERT and the SELECT go in one
    // transaction; run apart, another insert on that connection could slip in between and its id
    // would be returned.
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

// Rewrites account, number, direct and state together, so the caller must also pass the values it
// wants to keep; a NULL number is stored as empty text. No change count is asked for, so an id
// without a row is not told apart from a real update.
int sql_update_blf(int id, int account, const char *number, int direct, int state)
{
    sql_param params[] = {p_int(":id", id), p_int(":account", account + 1), p_text(":number", number ? number : ""),
                          p_int(":direct", direct), p_int(":state", state)};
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

// Takes the account as the table stores it, counted from 1, and adds nothing: the account that
// sql_insert_blf is given as 2 is 3 here.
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

// Returns the number of matching rows, which may exceed 1, or -1 on failure. Callers should test
// for > 0, since -1 is also true in a plain condition.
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

int sql_delete_notify_dialogs(void)
{
    if (sql_exec(DB_MONITORING_BLF, "DELETE FROM SIPDialogs;", NULL, 0, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_notify_dialogs");
        return -1;
    }
    return 0;
}

// Stores a new dialog under a subscription, whose id must be at least 1, and hands the row's id
// back through d.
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
    // Written only after success, so a failed insert leaves the previous id in d.
    // sql_update_notify_dialog needs this value to find the row.
    d->id = (int32_t)id;
    return 0;
}

// Overwrites the texts, direct and state of the row that d->id names; dialog_id and subsc_id keep
// the values they were inserted with. An id below 1 is refused, as no insert has filled it in.
int sql_update_notify_dialog(const notify_dialog *d)
{
    if (!d || d->id < 1) {
        LOG_W("Can't update dialog, id = %d", d ? d->id : 0);
        return -1;
    }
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
    // A refused id is handed back as the result without touching the table: -3 returns -3, and 0
    // returns 0.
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
