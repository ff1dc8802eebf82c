/* Accounts and Subscriptions rows: registration state and subscription state per account. */
#include "database/database_internal.h"

#include <string.h>

#include "links/send_message_to_quillon.h"
#include "core/voip_log.h"

#define LOG_SRC "database"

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
    sendNotifyRegStatus();
    return 0;
}

int sql_update_account_registration_time(int account, const char *registrar, const char *time_text,
                                         int expires)
{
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
