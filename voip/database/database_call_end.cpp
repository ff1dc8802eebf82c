/* Ending calls: the call-history row, the removal of Calls rows and the stop of their media. */
#include "database/database_internal.h"

#include <stdint.h>
#include <string.h>

#include "phone/sundry.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

// Ends calls by combining three effects: removing the Calls row, queueing the history entry and
// telling the media side to stop. The full path runs from sql_delete_call through
// sql_delete_call_with_db, which reads the row before deleting it because the history needs its
// contents. The other functions take shorter paths, by id, by account or for the whole table, and
// queue no history themselves. Wherever rows are deleted, the shared calls count is brought into
// line with what the database reports.
#define LOG_SRC "database"

// Reports through changes how many rows went, 0 or more. Callers lower the calls count only when
// it is above 0, so two threads ending the same call do not both count it.
static int delete_call_row(uint32_t call_id, int *changes)
{
    sql_param params[] = {p_int(":id", call_id)};
    return sql_exec_changes(DB_MONITORING, "DELETE FROM Calls WHERE id = :id;", params, 1, NULL, NULL,
                            changes);
}

// Returns 0 when done, 1 when the call has no row, -1 on failure. The history queue is called in
// each of these cases, with a NULL row if none could be read or the call is a service call.
int sql_delete_call_with_db(call_end_info *call)
{
    if (!call)
        return -1;
    call_row row;
    // Must come before the delete. 0 means row is filled, 1 means no such call, and -1 means the
    // read failed, in which case the delete is still tried.
    int rc = sql_fill_call_fields((int)call->call_id, &row);
    int result = 0;
    if (rc == 1) {
        LOG_W("%s(): No call with call_id = %d, maybe it's deleted before!", "sql_delete_call_with_db",
              (int)call->call_id);
        result = 1;
    } else {
        /* The Calls row goes even when its history cannot be written: a row left behind would
         * show a call that no longer exists. */
        int changes = 0;
        if (delete_call_row(call->call_id, &changes) != 0) {
            LOG_E("%s()", "sql_delete_call_with_db");
            // Only reached with rc -1 here: the read failed and the delete found nothing, so the
            // call counts as missing. With rc 0 and no change, another thread removed the row in
            // between, and the result stays 0.
            result = -1;
        } else if (changes == 0 && rc != 0) {
            LOG_W("%s(): No call with call_id = %d, maybe it's deleted before!", "sql_delete_call_with_db",
                  (int)call->call_id);
            result = 1;
        } else if (changes > 0) {
            calls_count_add(-1, "sql_delete_call_with_db");
        }
    }
    // A service call reports nothing. An END report is also dropped when result is 1 or -1, while
    // other report kinds pass unchanged.
    call_end_report report = call->service_call ? CALL_END_REPORT_NONE : call->report;
    if (report == CALL_END_REPORT_END && result != 0)
        report = CALL_END_REPORT_NONE;
    // row lives on this stack frame, so the callee must take what it needs before it returns.
    history_queue_call_end(rc == 0 && !call->service_call ? &row : NULL, call, report);
    return result;
}

int sql_delete_call(call_end_info *call)
{
    if (!call)
        return -1;
    int rc = sql_delete_call_with_db(call);
    if (rc == 1)
        LOG_D("%s: Can't send RTP stop msg: call by id: %d not finded", "sql_delete_call", (int)call->call_id);
    else if (!call->media_stopped)
        sendStopRTP(call->call_id); /* also after a failure: no media may outlive the call */
    return rc;
}

// Deletes without queueing history. The stop message goes out even if no row matched, but not if
// the delete itself failed.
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
    int64_t ids[256];
    int count;
};

// Keeps the first 256 ids and ignores further rows without raising an error; a NULL id is skipped.
static int row_collect_id(void *arg, int ncol, char **values, char **names)
{
    id_list *list = (id_list *)arg;
    if (ncol > 0 && values[0] && list->count < (int)(sizeof list->ids / sizeof list->ids[0]))
        list->ids[list->count++] = strtoll(values[0], NULL, 10);
    return 0;
}

// Sends the end and stop messages but leaves the Calls rows and the count as they are, unlike the
// variant for one account.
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
    // The :last entry is a placeholder: the SELECT is given only the first parameter, and the
    // DELETE gets both once the ids are known.
    sql_param params[] = {p_int(":account", account + 1), p_int(":last", 0)};
    if (sql_exec(DB_MONITORING, "SELECT id FROM Calls WHERE account = :account ORDER BY id;", params, 1,
                 row_collect_id, &list) != 0) {
        LOG_E("%s()", "quillon_finish_all_calls_for_account");
        return -1;
    }
    // This return also protects the ids[list.count - 1] below, which would read before the array
    // if the list were empty.
    if (list.count == 0)
        return 0;
    for (int i = 0; i < list.count; i++) {
        sendCallEnd((uint32_t)list.ids[i], 0);
        sendStopRTP((uint32_t)list.ids[i]);
    }
    /* Only the rows that were finished: a call inserted meanwhile has a larger id. */
    params[1] = p_int(":last", list.ids[list.count - 1]);
    int changes = 0;
    if (sql_exec_changes(DB_MONITORING, "DELETE FROM Calls WHERE account = :account AND id <= :last;", params,
                         2, NULL, NULL, &changes) != 0) {
        LOG_E("%s()", "quillon_finish_all_calls_for_account");
        return -1;
    }
    // Uses the rows really deleted, not list.count: if three calls were listed and one row
    // vanished meanwhile, the count drops by 2.
    calls_count_add(-changes, "quillon_finish_all_calls_for_account");
    return 0;
}

int sql_delete_all_calls(void)
{
    /* Calls left by an earlier run may still have streams in the media engine, which would
     * otherwise send for ever: stop them while their rows are still there. */
    id_list streams = {{0}, 0};
    // The join picks only calls that have an RTP row. If it fails, the error is logged and the
    // Calls rows are deleted all the same.
    if (sql_exec(DB_MONITORING, "SELECT Calls.id FROM Calls JOIN RTP ON RTP.id = Calls.id ORDER BY Calls.id;",
                 NULL, 0, row_collect_id, &streams) != 0)
        LOG_E("%s()", "sql_delete_all_calls");
    for (int i = 0; i < streams.count; i++)
        sendStopRTP((uint32_t)streams.ids[i]);
    if (sql_exec(DB_MONITORING, "DELETE FROM Calls;", NULL, 0, NULL, NULL) != 0) {
        LOG_E("%s()", "sql_delete_all_calls");
        return -1;
    }
    // The table is empty now, so the count is set outright instead of being lowered by a number of
    // rows.
    calls_count_set(0);
    return 0;
}

/* --- history --- */

int sql_update_history_forward_reason(int history_id, int reason)
{
    sql_param params[] = {p_int(":id", history_id), p_int(":reason", reason)};
    if (sql_exec(DB_HISTORY, "UPDATE HistoryCalls SET forward_reason = :reason WHERE id = :id;", params,
                 NPARAMS(params), NULL, NULL) != 0) {
        LOG_E("%s()", "sql_update_history_forward_reason");
        return -1;
    }
    return 0;
}
