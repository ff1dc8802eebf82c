/* Accounts and Subscriptions rows: registration state and subscription state per account. */
#include "database/database_internal.h"

#include <pthread.h>
#include <string.h>

#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

#define LOG_SRC "database"

/* Rows of the Accounts table this program keeps an image of (account 0..7). */
#define IMAGE_ACCOUNTS 8
#define IMAGE_TEXT_SIZE 264

/* Columns of an Accounts row that the image holds. */
enum image_column { IMG_PROXY, IMG_REGISTRAR, IMG_REGISTRATION, IMG_TIME, IMG_EXPIRES, IMG_COLUMNS };

typedef struct image_text {
    int known; /* 0 before the first write, and after one that failed or found no row */
    char text[IMAGE_TEXT_SIZE];
} image_text;

/* What this program last wrote into each row, so that a write which changes none of it (a
 * configuration notice, a registration refreshed) is not made: only this program writes these
 * columns. Guarded by image_mutex, taken before the runner's own mutex and held across the
 * write, so that image and file agree on the order of two threads' writes. */
static image_text account_images[IMAGE_ACCOUNTS][IMG_COLUMNS];
static pthread_mutex_t image_mutex = PTHREAD_MUTEX_INITIALIZER;

static image_text *image_of(int account, enum image_column column)
{
    if (account < 0 || account >= IMAGE_ACCOUNTS)
        return NULL;
    return &account_images[account][column];
}

static int image_holds(int account, enum image_column column, const char *text)
{
    const image_text *t = image_of(account, column);
    return t && t->known && strcmp(t->text, text) == 0;
}

/* Records text as written when written is set, else forgets the column. */
static void image_set(int account, enum image_column column, const char *text, int written)
{
    image_text *t = image_of(account, column);
    if (!t)
        return;
    t->known = written && strlen(text) < sizeof t->text;
    if (t->known)
        snprintf(t->text, sizeof t->text, "%s", text);
}

int sql_update_account(const char *column, int account, const char *text)
{
    /* Column names cannot be bound: only these statements exist. */
    const char *sql;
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

/* Runs sql, which writes the count columns of an account's row with values, unless the image
 * holds every value already: a write that changes nothing is not made. The image follows the
 * outcome. 0, or -1 (logged under who). */
static int write_columns(int account, const char *sql, const enum image_column *columns, const char *const *values,
                         int count, const sql_param *params, int nparams, const char *who)
{
    pthread_mutex_lock(&image_mutex);
    int same = 1;
    for (int i = 0; i < count && same; i++)
        same = image_holds(account, columns[i], values[i]);
    int rc = 0;
    if (!same) {
        int changes = 0;
        rc = sql_exec_changes(DB_MONITORING, sql, params, nparams, NULL, NULL, &changes);
        if (rc != 0)
            LOG_E("%s()", who);
        for (int i = 0; i < count; i++)
            image_set(account, columns[i], values[i], rc == 0 && changes > 0);
    }
    pthread_mutex_unlock(&image_mutex);
    return rc;
}

static int write_text_column(int account, enum image_column column, const char *sql, const char *text,
                             const char *who)
{
    if (!text)
        text = "";
    sql_param params[] = {p_int(":account", account + 1), p_text(":text", text)};
    return write_columns(account, sql, &column, &text, 1, params, NPARAMS(params), who);
}

int sql_update_account_registration_status(int account, const char *text)
{
    if (write_text_column(account, IMG_REGISTRATION,
                          "UPDATE Accounts SET registration = :text WHERE account_id = :account;", text,
                          "sql_update_account_registration_status") != 0)
        return -1;
    sendNotifyRegStatus();
    return 0;
}

int sql_update_account_registration_time(int account, const char *registrar, const char *time_text,
                                         int expires)
{
    if (!registrar)
        registrar = "";
    const char *time = expires < 0 ? "NULL" : (time_text ? time_text : "");
    if (expires < 0)
        expires = 0;
    char expires_text[16];
    snprintf(expires_text, sizeof expires_text, "%d", expires);
    static const enum image_column columns[] = {IMG_REGISTRAR, IMG_TIME, IMG_EXPIRES};
    const char *values[] = {registrar, time, expires_text};
    sql_param params[] = {p_int(":account", account + 1), p_text(":registrar", registrar), p_text(":time", time),
                          p_int(":expires", expires)};
    return write_columns(account,
                         "UPDATE Accounts SET registrar = :registrar, RegistrationTime = :time, expires = :expires "
                         "WHERE account_id = :account;",
                         columns, values, 3, params, NPARAMS(params), "sql_update_account_registration_time");
}

int sql_update_account_registrar(int account, const char *text)
{
    return write_text_column(account, IMG_REGISTRAR, "UPDATE Accounts SET registrar = :text WHERE account_id = :account;",
                             text, "sql_update_account_registrar");
}

int sql_update_account_proxy(int account, const char *text)
{
    return write_text_column(account, IMG_PROXY, "UPDATE Accounts SET proxy = :text WHERE account_id = :account;",
                             text, "sql_update_account_proxy");
}

int sql_update_account_settings(int account, const char *proxy, const char *registrar, int registers)
{
    if (!proxy)
        proxy = "";
    if (!registrar || !registers)
        registrar = "";
    static const enum image_column columns[] = {IMG_PROXY, IMG_REGISTRAR, IMG_REGISTRATION, IMG_TIME, IMG_EXPIRES};
    const char *values[] = {proxy, registrar, "off", "NULL", "0"};
    sql_param params[] = {p_int(":account", account + 1), p_text(":proxy", proxy), p_text(":registrar", registrar)};
    if (registers)
        return write_columns(account,
                             "UPDATE Accounts SET proxy = :proxy, registrar = :registrar WHERE account_id = :account;",
                             columns, values, 2, params, NPARAMS(params), "sql_update_account_settings");
    if (write_columns(account,
                      "UPDATE Accounts SET proxy = :proxy, registrar = :registrar, registration = 'off', "
                      "RegistrationTime = 'NULL', expires = 0 WHERE account_id = :account;",
                      columns, values, 5, params, NPARAMS(params), "sql_update_account_settings") != 0)
        return -1;
    sendNotifyRegStatus();
    return 0;
}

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
