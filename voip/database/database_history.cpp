/* The call-history writer: one thread writes the rows of ended calls in the order they ended,
 * and sends the UI program's frames that were queued behind them.
 *
 * A history commit keeps SQLite's full flushes (the history outlives restarts and power
 * cuts), which take milliseconds on flash: done on the SIP stack's thread they delayed the
 * next call's answer. Rows queued together share one transaction, so a burst of call ends
 * costs one commit; each row has its own savepoint, so one bad row loses only itself. */
#include "database/database_internal.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include "phone/parley.h"
#include "phone/sundry.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

#define LOG_SRC "database"

#define HISTORY_KEEP 100

/* One queued item: an ended call (its row, its report, or both) or a frame to the UI. */
struct history_job {
    struct history_job *next;
    int has_row;
    call_row row;
    uint32_t call_id;
    uint32_t clear_reason;
    char extended_reason[128];
    int32_t forward_reason;
    int64_t ended; /* time of the call's end, Unix seconds */
    call_end_report report;
    int32_t history_id;
    uint32_t frame_len; /* > 0: a frame to the UI, in frame[] */
    uint8_t frame[];
};

static pthread_mutex_t queue_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queue_work = PTHREAD_COND_INITIALIZER;
static pthread_cond_t queue_idle = PTHREAD_COND_INITIALIZER;
/* Guarded by queue_mutex: the jobs not taken yet, and whether the writer holds a batch. */
static struct history_job *queue_head, *queue_tail;
static int writer_busy;
static pthread_once_t writer_once = PTHREAD_ONCE_INIT;
/* Set on the writer's thread: its own frames go out at once. */
static __thread int on_writer_thread;

/* The UI lists the history by time_create: a call without one takes its end time. */
static const char insert_sql[] =
    "INSERT INTO HistoryCalls (account, number, name, direction, time_create, time_start, time_end, type, "
    "reason, extended_reason, forward_reason) VALUES (:account, :number, :name, :direction, "
    "COALESCE(NULLIF(:time_create, ''), datetime(:ended, 'unixepoch', 'localtime')), :time_start, "
    "datetime(:ended, 'unixepoch', 'localtime'), :type, :reason, :extended_reason, :forward);";
static const char trim_sql[] = "DELETE FROM HistoryCalls WHERE id <= :id - :keep;";

static int exec_plain(sqlite3 *db, sql_busy *busy, const char *sql)
{
    LOG_D("SQL query: %s\n", sql);
    int rc = sqlite3_exec(db, sql, NULL, NULL, NULL);
    busy->waited_ms = 0;
    if (rc != SQLITE_OK) {
        LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    return 0;
}

static sqlite3_stmt *prepare(sqlite3 *db, sql_busy *busy, const char *sql)
{
    LOG_D("SQL query: %s\n", sql);
    sqlite3_stmt *stmt = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, NULL);
    busy->waited_ms = 0;
    if (rc != SQLITE_OK) {
        LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
        return NULL;
    }
    return stmt;
}

static int run_bound(sqlite3 *db, sql_busy *busy, sqlite3_stmt *stmt, const sql_param *params, int nparams)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (sql_bind_params(stmt, params, nparams) != 0) {
        LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    return sql_step_rows(db, stmt, busy, NULL, NULL);
}

/* Inserts one call's row and trims the history to its last 100; the new id or -1. */
static int64_t insert_row(sqlite3 *db, sql_busy *busy, sqlite3_stmt *insert, sqlite3_stmt *trim,
                          const struct history_job *job)
{
    const call_row *row = &job->row;
    char time_create[32] = "";
    char time_start[32] = "";
    if (row->time_create[0])
        addedTZtoTime(row->time_create, time_create);
    if (row->time_start_talking[0])
        addedTZtoTime(row->time_start_talking, time_start);
    const char *name = row->contact_name[0] ? row->contact_name : row->name;
    sql_param params[] = {
        p_int(":account", row->account + 1),
        p_text(":number", row->number),
        p_text(":name", name),
        p_text(":direction", row->direction),
        p_text(":time_create", time_create),
        p_text(":time_start", time_start),
        p_int(":ended", job->ended),
        p_int(":type", call_history_type(row, job->clear_reason)),
        p_int(":reason", job->clear_reason),
        p_text(":extended_reason", job->extended_reason),
        p_int(":forward", job->forward_reason),
    };
    if (exec_plain(db, busy, "SAVEPOINT history_row;") != 0)
        return -1;
    int64_t id = -1;
    if (run_bound(db, busy, insert, params, NPARAMS(params)) == 0) {
        id = sqlite3_last_insert_rowid(db);
        sql_param keep[] = {p_int(":id", id), p_int(":keep", HISTORY_KEEP)};
        if (run_bound(db, busy, trim, keep, NPARAMS(keep)) != 0)
            id = -1;
    }
    if (id < 0)
        exec_plain(db, busy, "ROLLBACK TO history_row;");
    exec_plain(db, busy, "RELEASE history_row;");
    return id;
}

/* Writes the rows of a batch in one transaction and sets each job's history id. */
static void write_rows(struct history_job *batch)
{
    int rows = 0;
    for (struct history_job *j = batch; j; j = j->next) {
        j->history_id = -1;
        rows += j->has_row;
    }
    if (rows == 0)
        return;
    sql_busy busy = {0};
    sqlite3 *db = sql_open_file(DB_HISTORY, &busy);
    sqlite3_stmt *insert = db ? prepare(db, &busy, insert_sql) : NULL;
    sqlite3_stmt *trim = insert ? prepare(db, &busy, trim_sql) : NULL;
    int written = 0;
    if (trim && exec_plain(db, &busy, "BEGIN;") == 0) {
        for (struct history_job *j = batch; j; j = j->next) {
            if (!j->has_row)
                continue;
            int64_t id = insert_row(db, &busy, insert, trim, j);
            if (id >= 0) {
                j->history_id = (int32_t)id;
                written++;
            }
        }
        if (exec_plain(db, &busy, "COMMIT;") != 0) {
            exec_plain(db, &busy, "ROLLBACK;");
            for (struct history_job *j = batch; j; j = j->next)
                j->history_id = -1;
            written = 0;
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(trim);
    if (db)
        sqlite3_close(db);
    for (int i = written; i < rows; i++) {
        LOG_E("%s()", "sql_insert_history_record");
        LOG_E("%s()", "sql_delete_call_with_db");
    }
}

static void send_batch(struct history_job *batch)
{
    while (batch) {
        struct history_job *next = batch->next;
        if (batch->frame_len)
            module_msg_send(batch->frame, MODULE_PHONE, batch->frame_len);
        else if (batch->report == CALL_END_REPORT_END)
            sendCallEnd(batch->call_id, batch->history_id);
        else if (batch->report == CALL_END_REPORT_INTERNAL_ERROR)
            sendCallInternalError(batch->call_id, batch->history_id);
        free(batch);
        batch = next;
    }
}

static void *writer_thread(void *arg)
{
    (void)arg;
    on_writer_thread = 1;
    for (;;) {
        pthread_mutex_lock(&queue_mutex);
        while (!queue_head)
            pthread_cond_wait(&queue_work, &queue_mutex);
        struct history_job *batch = queue_head;
        queue_head = queue_tail = NULL;
        writer_busy = 1;
        pthread_mutex_unlock(&queue_mutex);

        write_rows(batch);
        send_batch(batch);

        pthread_mutex_lock(&queue_mutex);
        writer_busy = 0;
        if (!queue_head)
            pthread_cond_broadcast(&queue_idle);
        pthread_mutex_unlock(&queue_mutex);
    }
    return NULL;
}

static void start_writer(void)
{
    /* Signals stay with the program's own threads. */
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t tid;
    if (pthread_create(&tid, NULL, writer_thread, NULL) != 0)
        LOG_E("%s(): cannot start the history writer", "start_writer");
    else
        pthread_detach(tid);
    pthread_sigmask(SIG_SETMASK, &old, NULL);
}

static void enqueue(struct history_job *job)
{
    pthread_once(&writer_once, start_writer);
    job->next = NULL;
    pthread_mutex_lock(&queue_mutex);
    if (queue_tail)
        queue_tail->next = job;
    else
        queue_head = job;
    queue_tail = job;
    pthread_cond_signal(&queue_work);
    pthread_mutex_unlock(&queue_mutex);
}

void history_queue_call_end(const call_row *row, const call_end_info *call, call_end_report report)
{
    if (!row && report == CALL_END_REPORT_NONE)
        return;
    struct history_job *job = (struct history_job *)calloc(1, sizeof *job);
    if (!job) {
        LOG_E("%s()", "sql_insert_history_record");
        return;
    }
    job->has_row = row != NULL;
    if (row)
        job->row = *row;
    job->call_id = call->call_id;
    job->clear_reason = call->clear_reason;
    copy_text(job->extended_reason, sizeof job->extended_reason, call->extended_reason);
    job->forward_reason = call->forward_reason;
    job->ended = (int64_t)time(NULL);
    job->report = report;
    job->history_id = -1;
    enqueue(job);
}

void sql_history_send_ui(const uint8_t *frame, uint32_t len)
{
    if (!on_writer_thread) {
        pthread_mutex_lock(&queue_mutex);
        int behind = queue_head != NULL || writer_busy;
        pthread_mutex_unlock(&queue_mutex);
        if (behind) {
            struct history_job *job = (struct history_job *)calloc(1, sizeof *job + len);
            if (job) {
                memcpy(job->frame, frame, len);
                job->frame_len = len;
                enqueue(job);
                return;
            }
        }
    }
    module_msg_send(frame, MODULE_PHONE, len);
}

void sql_history_flush(void)
{
    pthread_mutex_lock(&queue_mutex);
    while (queue_head || writer_busy)
        pthread_cond_wait(&queue_idle, &queue_mutex);
    pthread_mutex_unlock(&queue_mutex);
}
