/* The peer's calls: the SIP program reads an outgoing call's number from the Calls row the UI
 * program wrote, and takes the UI's key events (eKeyPhone) by call id. */
#include "phone_peer.h"

#include <sqlite3.h>

#include <vector>

#include "phone/parley.h"
#include "phone_bus.h"
#include "phone_status.h"

const char phone_peer_folder[] = "/peer";

namespace {

const uint8_t kKeyPhone = 80;
enum { kMakeCall = 7, kEndCall = 8 };
// The UI program's key events have this fixed size whatever they carry.
const size_t kKeyPhoneBytes = 530;
const int kBusyMs = 5000;

std::vector<uint8_t> key_phone(uint32_t event, int32_t callId)
{
    std::vector<uint8_t> p(kKeyPhoneBytes, 0);
    p[0] = kKeyPhone;
    for (int i = 0; i < 4; i++) {
        p[1 + i] = static_cast<uint8_t>((event >> (8 * i)) & 0xff);
        p[5 + i] = static_cast<uint8_t>((static_cast<uint32_t>(callId) >> (8 * i)) & 0xff);
    }
    return p;
}

// Runs one statement on the run root's monitoring database after bind(statement) has bound
// its parameters. The last inserted row id, or -1 with *why.
template <typename Bind>
long long exec_calls(const std::string &root, const char *sql, Bind bind, std::string *why)
{
    const std::string path = root + "/var/lib/databases/monitoring.db";
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    long long id = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyMs);
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && bind(st) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(db);
    }
    if (id < 0)
        *why = "cannot write the calls of " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_finalize(st);
    sqlite3_close(db);
    return id;
}

}  // namespace

int phone_peer_call(const std::string &peerRoot, const std::string &number, std::string *why)
{
    if (phone_bus_open(peerRoot, MODULE_PHONE, why) != 0)
        return -1;
    // The outgoing call's row from account 1, as the UI program writes it.
    const long long id = exec_calls(
        peerRoot, "INSERT INTO Calls (account, number, direction, status) VALUES (1, ?1, 'outgoing', 'trying');",
        [&](sqlite3_stmt *st) { return sqlite3_bind_text(st, 1, number.c_str(), -1, SQLITE_TRANSIENT); }, why);
    int rc = id > 0 ? 0 : -1;
    if (rc == 0 && phone_bus_send(MODULE_VOIP, key_phone(kMakeCall, static_cast<int32_t>(id))) != 0) {
        *why = "cannot send the call to the peer's SIP program";
        std::string ignored;
        exec_calls(peerRoot, "DELETE FROM Calls WHERE id = ?1;",
                   [&](sqlite3_stmt *st) { return sqlite3_bind_int64(st, 1, id); }, &ignored);
        rc = -1;
    }
    phone_bus_close();
    return rc;
}

int phone_peer_hangup(const std::string &peerRoot, std::string *why)
{
    if (phone_bus_open(peerRoot, MODULE_PHONE, why) != 0)
        return -1;
    std::vector<phone_call> calls;
    int rc = phone_status_calls(peerRoot, &calls, why);
    if (rc == 0 && calls.empty()) {
        *why = "the peer has no call";
        rc = -1;
    }
    for (size_t i = 0; rc == 0 && i < calls.size(); i++) {
        if (phone_bus_send(MODULE_VOIP, key_phone(kEndCall, calls[i].id)) != 0) {
            *why = "cannot send the hang-up to the peer's SIP program";
            rc = -1;
        }
    }
    phone_bus_close();
    return rc;
}
