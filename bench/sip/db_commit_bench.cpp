// What one open-execute-close write to the call table costs under each journal mode and
// synchronous setting, beside an open-execute-close read of the same row as the baseline
// (no commit at all), and what batching three writes per open or per commit would save.
// A copy of the monitoring schema in a scratch directory of TMPDIR, so the file system is
// the one the tests and run.sh put their run roots on.
//
//   sip_db_commit_bench [--writes N]    N writes per setting and repeat (default 200)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/ProcessStats.h"

using phone_test::median;

namespace {

struct Setting {
    const char *name;
    const char *persistent;  // run once on the file (WAL is kept in the file)
    const char *per_open;    // run on every connection
    bool no_checkpoint_on_close;
    int statements = 1;           // writes per open, each its own commit unless one_transaction
    bool one_transaction = false;
};

const Setting kSettings[] = {
    {"read only (baseline)", "PRAGMA journal_mode=DELETE", "", false},
    {"DELETE journal, FULL (default)", "PRAGMA journal_mode=DELETE", "", false},
    {"DELETE journal, NORMAL", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=NORMAL", false},
    {"TRUNCATE journal, NORMAL", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=NORMAL", false},
    {"PERSIST journal, NORMAL", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=NORMAL", false},
    {"DELETE journal, OFF", "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF", false},
    {"TRUNCATE journal, OFF", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=OFF", false},
    {"PERSIST journal, OFF", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=OFF", false},
    {"PERSIST, OFF, 3 writes per open", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=OFF",
     false, 3},
    {"PERSIST, OFF, 3 writes per commit", "PRAGMA journal_mode=DELETE",
     "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=OFF", false, 3, true},
    {"WAL, FULL", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", false},
    {"WAL, NORMAL", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", false},
    {"WAL, NORMAL, no checkpoint on close", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", true},
};

bool exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
    sqlite3_free(err);
    return false;
}

// One open-execute-close as the SIP program does it; microseconds, or -1.
double once(const std::string &path, const Setting &s, bool write, int n)
{
    auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    if (s.no_checkpoint_on_close)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    bool ok = (!*s.per_open || exec(db, s.per_open)) && exec(db, "PRAGMA foreign_keys = ON");
    ok = ok && (!s.one_transaction || exec(db, "BEGIN"));
    const char *sql = write ? "UPDATE Calls SET status = ?1 WHERE id = 1;" : "SELECT status FROM Calls WHERE id = 1;";
    const std::string status = (n % 2) ? "ringing" : "talking";
    for (int k = 0; ok && k < s.statements; k++) {
        sqlite3_stmt *st = nullptr;
        ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
        if (ok && write)
            sqlite3_bind_text(st, 1, status.c_str(), -1, SQLITE_TRANSIENT);
        if (ok) {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
            ok = rc == SQLITE_DONE;
        }
        sqlite3_finalize(st);
    }
    ok = ok && (!s.one_transaction || exec(db, "COMMIT"));
    sqlite3_close(db);
    if (!ok)
        return -1;
    // Per statement, so batched settings compare with one statement per open.
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / s.statements;
}

}  // namespace

int main(int argc, char **argv)
{
    int writes = 200;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--writes") && i + 1 < argc)
            writes = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--writes N]\n", argv[0]);
            return 2;
        }
    }
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/db-commit-XXXXXX";
    if (!mkdtemp(&dir[0]))
        return 1;
    const std::string schema = phone_test::readFile(phone_test::sourcePath("sim/db/monitoring.sql"));

    std::printf("load average at start %s\n", phone_test::loadAverage().c_str());
    std::printf("open-execute-close of one row of monitoring.db's Calls, %d per setting, 3 repeats, "
                "settings interleaved; microseconds per statement (median of each repeat: min/median/max)\n",
                writes);
    const size_t count = sizeof kSettings / sizeof kSettings[0];
    std::vector<std::vector<double>> medians(count), all(count);
    for (int repeat = 0; repeat < 3; repeat++) {
        for (size_t k = 0; k < count; k++) {
            const Setting &s = kSettings[k];
            const std::string path = dir + "/monitoring-" + std::to_string(k) + ".db";
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                unlink((path + suffix).c_str());
            sqlite3 *db = nullptr;
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !exec(db, schema.c_str()) || !exec(db, s.persistent) ||
                !exec(db, "INSERT INTO Calls (status) VALUES ('ringing');")) {
                sqlite3_close(db);
                return 1;
            }
            sqlite3_close(db);
            std::vector<double> t;
            for (int n = 0; n < writes; n++) {
                double us = once(path, s, k != 0, n);
                if (us < 0) {
                    std::fprintf(stderr, "%s failed\n", s.name);
                    return 1;
                }
                t.push_back(us);
            }
            medians[k].push_back(median(t));
            all[k].insert(all[k].end(), t.begin(), t.end());
        }
    }
    const double base = median(medians[0]);
    for (size_t k = 0; k < count; k++) {
        auto &m = medians[k];
        std::sort(m.begin(), m.end());
        auto &a = all[k];
        std::sort(a.begin(), a.end());
        std::printf("  %-38s %8.0f %8.0f %8.0f us  %6.1fx the read, p95 of all %6.0f us\n", kSettings[k].name, m[0],
                    m[1], m[2], m[1] / base, a[a.size() * 95 / 100]);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
