/* Reading the monitoring database: read-only, waiting out the writers' short locks. */
#include "phone_status.h"

#include <sqlite3.h>

#include "phone_registrar.h"
#include "phone_tree.h"

namespace {

const int kBusyMs = 5000;

// A NULL column becomes "", since a std::string must not be built from a null pointer. The text
// belongs to SQLite and lasts only until the next step, so the row callbacks copy it into strings.
const char *text(sqlite3_stmt *st, int column)
{
    const unsigned char *t = sqlite3_column_text(st, column);
    return t ? reinterpret_cast<const char *>(t) : "";
}

// Runs a fixed query, calling row for each result row. Returns 0 or -1 with *why.
template <typename Row>
int query(const std::string &root, const char *sql, Row row, std::string *why)
{
    const std::string path = root + "/var/lib/databases/monitoring.db";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        *why = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite can hand back a handle even when opening fails, and it has to be closed too;
        // closing a null one does nothing.
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // A failed prepare skips the loop. Each row sets rc back to SQLITE_OK to go on, so the loop
    // ends with SQLITE_DONE or with an error code.
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        row(st);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
        *why = "cannot read " + path + ": " + sqlite3_errmsg(db);
    // The statement goes before the connection, as sqlite3_close refuses to close while one is
    // left. The error text is taken before both.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

int phone_status_calls(const std::string &root, std::vector<phone_call> *calls, std::string *why)
{
    // The list is emptied first, so calls of an earlier reading do not mix in; after a failure it
    // can hold the rows read until then.
    calls->clear();
    return query(
        root, "SELECT id, direction, number, name, status FROM Calls ORDER BY id;",
        [&](sqlite3_stmt *st) {
            calls->push_back({sqlite3_column_int(st, 0), text(st, 1), text(st, 2), text(st, 3), text(st, 4)});
        },
        why);
}

namespace {

// Whether the account's registrar, by host in its row, is one of the account's registration
// servers in the tree that the run's registrar serves: another registrar on the same host has
// another port.
bool at_run_registrar(const std::string &root, int account, const std::string &host,
                      const phone_run_registrar &registrar)
{
    // Without a registrar or a host nothing can match, which saves reading the tree file.
    if (registrar.socket.empty() || host.empty())
        return false;
    phone_tree_nodes servers;
    std::string why;
    // The dot after the number keeps Account1 from also taking in the nodes of Account10.
    const std::string prefix = "config.VoIP.Accounts.Account" + std::to_string(account) + ".SIP.Proxy.ProxyList.Proxy";
    // An unreadable tree only costs the registrar's note: the reason stays in the local why, and
    // the status is still printed.
    if (phone_tree_read(root, prefix, &servers, &why) != 0)
        return false;
    for (const auto &node : servers) {
        auto it = node.second.find("RegistrationServer");
        if (it == node.second.end())
            continue;
        const std::string &server = it->second;
        const size_t start = server.rfind("sip:", 0) == 0 ? 4 : 0;
        if (server.compare(start, server.find(':', start) - start, host) == 0 &&
            phone_registrar_serves(registrar, server))
            return true;
    }
    return false;
}

}  // namespace

int phone_status_print(FILE *out, const std::string &title, const std::string &root,
                       const phone_run_registrar &registrar, std::string *why)
{
    struct account {
        int id;
        std::string number, registration, registrar;
    };
    std::vector<account> accounts;
    int rc = query(
        root,
        "SELECT account_id, number, registration, registrar FROM Accounts WHERE Status = 'on' ORDER BY account_id;",
        [&](sqlite3_stmt *st) {
            accounts.push_back({sqlite3_column_int(st, 0), text(st, 1), text(st, 2), text(st, 3)});
        },
        why);
    std::string lines;
    // Each account at the run's registrar costs one run of kamcmd, so a registrar that hangs
    // delays the output by about 5 s per account.
    for (const account &a : accounts) {
        lines += "  account " + std::to_string(a.id) + " " + a.number + ": registration " + a.registration;
        if (!a.registrar.empty())
            lines += " at " + a.registrar;
        // The phone's belief can outlive the registrar's memory: both are shown.
        if (!a.number.empty() && at_run_registrar(root, a.id, a.registrar, registrar))
            lines += " (" + phone_registrar_describe(phone_registrar_lookup(registrar.socket, a.number)) + ")";
        lines += "\n";
    }
    std::vector<phone_call> calls;
    // A failure of the accounts query is caught here first, so the calls query does not overwrite
    // its reason in *why.
    if (rc != 0 || phone_status_calls(root, &calls, why) != 0)
        return -1;
    for (const phone_call &c : calls)
        lines += "  call " + std::to_string(c.id) + ": " + c.direction + " " + c.number +
                 (c.name.empty() ? "" : " (" + c.name + ")") + ", " + c.status + "\n";
    if (calls.empty())
        lines += "  no call\n";
    // Printed in one go after both queries have succeeded, so a failure leaves nothing half
    // written on out.
    fprintf(out, "%s %s\n%s", title.c_str(), root.c_str(), lines.c_str());
    return 0;
}
