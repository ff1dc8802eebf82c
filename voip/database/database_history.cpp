/* The call-history writer: one thread writes the rows of ended calls in the order they ended,
 * and sends the UI program's frames that were queued behind them.
 *
 * A history commit keeps SQLite's full flushes (the history outlives restarts and power
 * cuts), which take milliseconds on flash: done on the SIP stack's thread they delayed the
 * next call's answer. Rows queued together share one transaction, so a burst of call ends
 * costs one commit; each row has its own savepoint, so one bad row loses only itself.
 *
 * A row that cannot be written for a passing reason (a full disk, a lock, an I/O error) is
 * kept and written before the next ones, or on a retry every few seconds; the UI program is
 * not kept waiting for it. At most the rows the history keeps are kept; any row given up is
 * logged. */
#include "database/database_internal.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "phone/parley.h"
#include "phone/sundry.h"
#include "links/send_message_to_modules.h"
#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

#define LOG_SRC "database"

#define HISTORY_KEEP 100
#define HISTORY_RETRY_MS 5000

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
    int retry; /* set by write_rows: the row failed for a passing reason */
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
/* Guarded by queue_mutex: a clean stop asks for a last try of the kept rows. */
static int finish_requested;
/* How long kept rows wait for their next try; tests shorten it. */
static std::atomic<int> retry_ms{HISTORY_RETRY_MS};
/* The writer thread's own: rows waiting to be written again, oldest first, and their count. */
static struct history_job *pending_head, *pending_tail;
static int pending_count;

/* The UI lists the history by time_create: a call without one takes its end time. */
static const char insert_sql[] =
    "INSERT INTO HistoryCalls (account, number, name, direction, time_create, time_start, time_end, type, "
    "reason, extended_reason, forward_reason) VALUES (:account, :number, :name, :direction, "
    "COALESCE(NULLIF(:time_create, ''), datetime(:ended, 'unixepoch', 'localtime')), :time_start, "
    "datetime(:ended, 'unixepoch', 'localtime'), :type, :reason, :extended_reason, :forward);";
static const char trim_sql[] = "DELETE FROM HistoryCalls WHERE id <= :id - :keep;";

static void log_sql_error(sqlite3 *db, const sql_busy *busy)
{
    if (busy->quiet)
        LOG_D("SQL query error: %s\n", sqlite3_errmsg(db));
    else
        LOG_E("SQL query error: %s\n", sqlite3_errmsg(db));
}

static int exec_plain(sqlite3 *db, sql_busy *busy, const char *sql)
{
    LOG_D("SQL query: %s\n", sql);
    int rc = sqlite3_exec(db, sql, NULL, NULL, NULL);
    busy->waited_ms = 0;
    if (rc != SQLITE_OK) {
        log_sql_error(db, busy);
        return -1;
    }
    return 0;
}

/* Failures that go away on their own: the row is worth keeping for another try. */
static int passing_failure(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
        return 1;
    default:
        return 0;
    }
}

static sqlite3_stmt *prepare(sqlite3 *db, sql_busy *busy, const char *sql)
{
    LOG_D("SQL query: %s\n", sql);
    sqlite3_stmt *stmt = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, NULL);
    busy->waited_ms = 0;
    if (rc != SQLITE_OK) {
        log_sql_error(db, busy);
        return NULL;
    }
    return stmt;
}

static int run_bound(sqlite3 *db, sql_busy *busy, sqlite3_stmt *stmt, const sql_param *params, int nparams)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (sql_bind_params(stmt, params, nparams) != 0) {
        log_sql_error(db, busy);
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
    /* A full disk or an I/O error makes SQLite roll the whole transaction back: the savepoint
     * went with it. */
    if (sqlite3_get_autocommit(db))
        return -1;
    if (id < 0)
        exec_plain(db, busy, "ROLLBACK TO history_row;");
    exec_plain(db, busy, "RELEASE history_row;");
    return id;
}

/* Writes the rows of jobs in one transaction. Each job's history_id is its row's id, or -1:
 * with retry set when the row failed for a passing reason and may be written later. */
static void write_rows(struct history_job *jobs, int quiet)
{
    int rows = 0;
    for (struct history_job *j = jobs; j; j = j->next) {
        j->history_id = -1;
        j->retry = 0;
        rows += j->has_row;
    }
    if (rows == 0)
        return;
    sql_busy busy = {0, quiet};
    sqlite3 *db = sql_open_file(DB_HISTORY, &busy);
    sqlite3_stmt *insert = db ? prepare(db, &busy, insert_sql) : NULL;
    sqlite3_stmt *trim = insert ? prepare(db, &busy, trim_sql) : NULL;
    /* What ended the whole transaction: its rows are all unwritten. */
    int failure = trim ? SQLITE_OK : SQLITE_CANTOPEN;
    if (trim && exec_plain(db, &busy, "BEGIN;") != 0)
        failure = sqlite3_extended_errcode(db);
    for (struct history_job *j = jobs; j && failure == SQLITE_OK; j = j->next) {
        if (!j->has_row)
            continue;
        int64_t id = insert_row(db, &busy, insert, trim, j);
        if (id >= 0)
            j->history_id = (int32_t)id;
        else if (sqlite3_get_autocommit(db))
            failure = sqlite3_extended_errcode(db);
        else
            j->retry = passing_failure(sqlite3_extended_errcode(db));
    }
    if (failure == SQLITE_OK && exec_plain(db, &busy, "COMMIT;") != 0) {
        failure = sqlite3_extended_errcode(db);
        if (!sqlite3_get_autocommit(db))
            exec_plain(db, &busy, "ROLLBACK;");
    }
    if (failure != SQLITE_OK) {
        for (struct history_job *j = jobs; j; j = j->next) {
            j->history_id = -1;
            j->retry = j->has_row && passing_failure(failure);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(trim);
    if (db)
        sqlite3_close(db);
}

static void log_row_lost(const struct history_job *job, const char *why)
{
    char ended[32] = "";
    struct tm tm;
    time_t t = (time_t)job->ended;
    if (localtime_r(&t, &tm))
        strftime(ended, sizeof ended, "%Y-%m-%d %H:%M:%S", &tm);
    LOG_E("History row of the %s call with %s, ended at %s, is lost: %s", job->row.direction, job->row.number, ended,
          why);
}

/* Puts j at the end of the rows waiting to be written. */
static void append_pending(struct history_job *j)
{
    if (pending_tail)
        pending_tail->next = j;
    else
        pending_head = j;
    pending_tail = j;
    pending_count++;
}

/* A copy of a job's row, without its report, to be written later. */
static void keep_row(const struct history_job *job)
{
    struct history_job *kept = (struct history_job *)calloc(1, sizeof *kept);
    if (!kept) {
        log_row_lost(job, "out of memory");
        return;
    }
    kept->has_row = 1;
    kept->row = job->row;
    kept->call_id = job->call_id;
    kept->clear_reason = job->clear_reason;
    memcpy(kept->extended_reason, job->extended_reason, sizeof kept->extended_reason);
    kept->forward_reason = job->forward_reason;
    kept->ended = job->ended;
    append_pending(kept);
    /* The history keeps its last rows only: an older row could not stay anyway. */
    if (pending_count > HISTORY_KEEP) {
        struct history_job *oldest = pending_head;
        pending_head = oldest->next;
        pending_count--;
        log_row_lost(oldest, "too many rows wait");
        free(oldest);
    }
}

/* Writes the kept rows, then the batch's; what fails for a passing reason is kept. The kept
 * rows go first, so the history stays in the order the calls ended. */
static void write_batch(struct history_job *batch)
{
    const int had_pending = pending_count;
    struct history_job *kept = pending_head, *last_kept = pending_tail;
    pending_head = pending_tail = NULL;
    pending_count = 0;
    if (last_kept)
        last_kept->next = batch;
    write_rows(kept ? kept : batch, had_pending > 0);
    if (last_kept)
        last_kept->next = NULL;

    int written_late = 0;
    while (kept) {
        struct history_job *next = kept->next;
        kept->next = NULL;
        if (kept->history_id >= 0)
            written_late++;
        if (kept->history_id >= 0 || !kept->retry) {
            if (kept->history_id < 0)
                log_row_lost(kept, "the database refused it");
            free(kept);
        } else {
            append_pending(kept);
        }
        kept = next;
    }
    for (struct history_job *j = batch; j; j = j->next) {
        if (!j->has_row || j->history_id >= 0)
            continue;
        if (!had_pending) {
            LOG_E("%s()", "sql_insert_history_record");
            LOG_E("%s()", "sql_delete_call_with_db");
        }
        if (j->retry)
            keep_row(j);
        else
            log_row_lost(j, "the database refused it");
    }
    if (written_late)
        LOG_I("%d history rows that waited are written", written_late);
    if (!had_pending && pending_count)
        LOG_E("History rows cannot be written now (the database or its disk is full or busy): "
              "they are kept and written once it works again");
}

/* The program stops: the kept rows get a last try, and what is still unwritten is lost. */
static void drop_pending(void)
{
    if (!pending_count)
        return;
    write_batch(NULL);
    while (pending_head) {
        struct history_job *next = pending_head->next;
        log_row_lost(pending_head, "the program stops");
        free(pending_head);
        pending_head = next;
    }
    pending_tail = NULL;
    pending_count = 0;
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

/* The deadline of the next retry of the kept rows. */
static struct timespec retry_deadline(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long long ns = t.tv_nsec + (long long)retry_ms.load() * 1000000;
    t.tv_sec += (time_t)(ns / 1000000000);
    t.tv_nsec = (long)(ns % 1000000000);
    return t;
}

void sql_history_set_retry_ms(int ms)
{
    retry_ms.store(ms > 0 ? ms : HISTORY_RETRY_MS);
}

static void *writer_thread(void *arg)
{
    (void)arg;
    on_writer_thread = 1;
    for (;;) {
        struct timespec retry = retry_deadline();
        pthread_mutex_lock(&queue_mutex);
        while (!queue_head && !finish_requested) {
            if (!pending_head)
                pthread_cond_wait(&queue_work, &queue_mutex);
            else if (pthread_cond_timedwait(&queue_work, &queue_mutex, &retry) == ETIMEDOUT)
                break;
        }
        struct history_job *batch = queue_head;
        queue_head = queue_tail = NULL;
        writer_busy = 1;
        const int stopping = finish_requested;
        pthread_mutex_unlock(&queue_mutex);

        write_batch(batch);
        if (stopping)
            drop_pending();
        send_batch(batch);

        pthread_mutex_lock(&queue_mutex);
        writer_busy = 0;
        if (stopping)
            finish_requested = 0;
        if (!queue_head)
            pthread_cond_broadcast(&queue_idle);
        pthread_mutex_unlock(&queue_mutex);
    }
    return NULL;
}

static void start_writer(void)
{
    /* The retries keep time by the monotonic clock; nothing waits on the condition yet. */
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_destroy(&queue_work);
    pthread_cond_init(&queue_work, &attr);
    pthread_condattr_destroy(&attr);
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

void sql_history_finish(void)
{
    pthread_once(&writer_once, start_writer);
    pthread_mutex_lock(&queue_mutex);
    finish_requested = 1;
    pthread_cond_signal(&queue_work);
    while (queue_head || writer_busy || finish_requested)
        pthread_cond_wait(&queue_idle, &queue_mutex);
    pthread_mutex_unlock(&queue_mutex);
}
