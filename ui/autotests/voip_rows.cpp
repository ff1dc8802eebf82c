// ui_voip_rows: writes the shared tables with the SIP program's own writer, for the UI
// tests. Operations follow each other on the command line; ids are printed one a line.
//   call-in NUMBER ACCOUNT0 | call-out NUMBER ACCOUNT0 HIDDEN   new Calls row, prints its id
//   status ID TEXT | talk ID | name ID TEXT | diversion ID TEXT | delete ID
//   registration ACCOUNT0 TEXT                                   the account's registration state
//   history KIND NUMBER ACCOUNT0 REASON EXTENDED_REASON
//               a call of KIND (missed, dialed, answered) from start to end; prints the id of
//               its HistoryCalls row
//   end ID      the call's end with its history row written; prints that row's id
//   blf ACCOUNT0 NUMBER                                          new BLF row, prints its id
//   blf-state ID ACCOUNT0 NUMBER DIRECT STATE | blf-delete ID
//   dialog SUBSCRIPTION REMOTE_NUMBER                            new SIPDialogs row, prints its id
//   dialog-full SUBSCRIPTION MONITORED LOCAL_NAME LOCAL_NUMBER REMOTE_NAME REMOTE_NUMBER DIRECT STATE
//               new SIPDialogs row with every field, prints its id
//   dialog-set ID MONITORED LOCAL_NAME LOCAL_NUMBER REMOTE_NAME REMOTE_NUMBER DIRECT STATE
//   dialog-delete ID
//   churn N     N rounds of: a call in, ringing -> talking -> holded, a second call, deletes
//   lock DEVICE_PATH   holds an exclusive lock on the file, prints "locked" and keeps it
//                      until it is killed
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <phone/run_root.h>

#include "database/database.h"
#include "links/send_message_to_modules.h"

namespace {

int holdLock(const char *devicePath)
{
    sqlite3 *db = nullptr;
    std::string path = phone_path(devicePath);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    printf("locked\n");
    fflush(stdout);
    // Nothing was written: the lock goes with the process, when the test ends it.
    for (;;)
        pause();
}

void churn(int rounds)
{
    for (int i = 0; i < rounds; i++) {
        int a = sql_insert_call("1001", 0);
        sql_call_set_status(a, "talking");
        int b = sql_insert_call("1002", 1);
        sql_call_set_status(a, "holded");
        sql_call_set_status(b, "talking");
        sql_delete_call_by_id(a);
        sql_delete_call_by_id(b);
    }
}

// The history id of the last call end sent to the UI program.
int32_t g_reported_history = -1;

int catchCallEnd(const void *payload, uint8_t, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    if (len == 9 && p[0] == 92)
        g_reported_history = static_cast<int32_t>(p[5] | p[6] << 8 | p[7] << 16 | static_cast<uint32_t>(p[8]) << 24);
    return 0;
}

// The end of call id as the SIP program records it: its history row written; that row's id.
int endCall(int id, int reason, const char *extended)
{
    call_end_info end = {};
    end.call_id = static_cast<uint32_t>(id);
    end.clear_reason = static_cast<uint32_t>(reason);
    snprintf(end.extended_reason, sizeof(end.extended_reason), "%s", extended);
    end.report = CALL_END_REPORT_END;
    g_reported_history = -1;
    module_set_send_hook(catchCallEnd);
    const int rc = sql_delete_call(&end);
    sql_history_flush();
    module_set_send_hook(nullptr);
    return rc == 0 ? g_reported_history : -1;
}

// A call as the SIP program records it from start to end; the id of its history row.
int endedCall(const std::string &kind, const char *number, int account, int reason, const char *extended)
{
    const int id = kind == "dialed" ? sql_outgoing_call(number, account, 0) : sql_insert_call(number, account);
    if (id < 0)
        return -1;
    if (kind == "answered" && sql_set_call_talk(id) != 0)
        return -1;
    return endCall(id, reason, extended);
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string op = argv[i];
        auto arg = [&](int k) -> const char * { return i + k < argc ? argv[i + k] : ""; };
        int rc = 0;
        if (op == "call-in") {
            printf("%d\n", sql_insert_call(arg(1), atoi(arg(2))));
            i += 2;
        } else if (op == "call-out") {
            printf("%d\n", sql_outgoing_call(arg(1), atoi(arg(2)), atoi(arg(3))));
            i += 3;
        } else if (op == "status") {
            rc = sql_call_set_status(atoi(arg(1)), arg(2));
            i += 2;
        } else if (op == "talk") {
            rc = sql_set_call_talk(atoi(arg(1)));
            i += 1;
        } else if (op == "name") {
            rc = sql_update_name(atoi(arg(1)), arg(2));
            i += 2;
        } else if (op == "diversion") {
            rc = sql_update_diversion(atoi(arg(1)), arg(2));
            i += 2;
        } else if (op == "history") {
            int id = endedCall(arg(1), arg(2), atoi(arg(3)), atoi(arg(4)), arg(5));
            rc = id < 0 ? 1 : 0;
            printf("%d\n", id);
            i += 5;
        } else if (op == "registration") {
            rc = sql_update_account_registration_status(atoi(arg(1)), arg(2));
            i += 2;
        } else if (op == "end") {
            int id = endCall(atoi(arg(1)), 1, "");
            rc = id < 0 ? 1 : 0;
            printf("%d\n", id);
            i += 1;
        } else if (op == "delete") {
            rc = sql_delete_call_by_id(atoi(arg(1)));
            i += 1;
        } else if (op == "blf") {
            printf("%d\n", sql_insert_blf(atoi(arg(1)), arg(2)));
            i += 2;
        } else if (op == "blf-state") {
            rc = sql_update_blf(atoi(arg(1)), atoi(arg(2)), arg(3), atoi(arg(4)), atoi(arg(5)));
            i += 5;
        } else if (op == "blf-delete") {
            rc = sql_delete_blf(atoi(arg(1)));
            i += 1;
        } else if (op == "dialog") {
            notify_dialog d = {};
            snprintf(d.dialog_id, sizeof(d.dialog_id), "d-%s", arg(2));
            snprintf(d.remote_number, sizeof(d.remote_number), "%s", arg(2));
            d.state = 5;
            rc = sql_insert_notify_dialog(atoi(arg(1)), &d);
            printf("%d\n", d.id);
            i += 2;
        } else if (op == "dialog-full" || op == "dialog-set") {
            notify_dialog d = {};
            const bool insert = op == "dialog-full";
            snprintf(d.dialog_id, sizeof(d.dialog_id), "d-%s-%s", arg(2), arg(4));
            snprintf(d.monitored_number, sizeof(d.monitored_number), "%s", arg(2));
            snprintf(d.local_name, sizeof(d.local_name), "%s", arg(3));
            snprintf(d.local_number, sizeof(d.local_number), "%s", arg(4));
            snprintf(d.remote_name, sizeof(d.remote_name), "%s", arg(5));
            snprintf(d.remote_number, sizeof(d.remote_number), "%s", arg(6));
            d.direct = atoi(arg(7));
            d.state = atoi(arg(8));
            if (insert) {
                rc = sql_insert_notify_dialog(atoi(arg(1)), &d) < 0 ? 1 : 0;
                printf("%d\n", d.id);
            } else {
                d.id = atoi(arg(1));
                rc = sql_update_notify_dialog(&d);
            }
            i += 8;
        } else if (op == "dialog-delete") {
            rc = sql_delete_notify_dialog(atoi(arg(1))) < 0 ? 1 : 0;
            i += 1;
        } else if (op == "churn") {
            churn(atoi(arg(1)));
            i += 1;
        } else if (op == "lock") {
            return holdLock(arg(1));
        } else {
            fprintf(stderr, "ui_voip_rows: unknown operation %s\n", op.c_str());
            return 2;
        }
        if (rc != 0) {
            fprintf(stderr, "ui_voip_rows: %s failed\n", op.c_str());
            return 1;
        }
        fflush(stdout);
    }
    return 0;
}
