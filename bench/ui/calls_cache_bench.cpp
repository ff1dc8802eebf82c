// The calls cache's reload (the whole Calls table read per SIP event) on tables of 1, 4 and
// 16 rows, beside a direct sqlite3 open, select and close of the same table in the same run.
// Usage: quillon_calls_cache_bench [reloads]
#include <sqlite3.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <phone/sundry.h>

#include "calls/CallsCacheList.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

// The steady clock has an arbitrary origin, so only differences between two readings mean
// anything.
double nowUs()
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Called by sqlite3_exec once per row; a non-zero return would abort the select.
int countRow(void *arg, int, char **, char **)
{
    ++*static_cast<int *>(arg);
    return 0;
}

// Opening and closing inside the loop makes each pass pay for a fresh connection, including
// reading the schema again. Returns the mean per pass.
double directRead(const std::string &file, int reloads)
{
    double start = nowUs();
    for (int i = 0; i < reloads; i++) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        int rows = 0;
        sqlite3_exec(db, "SELECT * FROM Calls;", countRow, &rows, nullptr);
        sqlite3_close(db);
    }
    return (nowUs() - start) / reloads;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int reloads = argc > 1 ? atoi(argv[1]) : 2000;
    // Text that is not a number becomes 0 in atoi; at least one reload keeps the averages from
    // dividing by zero.
    if (reloads < 1)
        reloads = 1;
    logSetLevel(LOG_FLAG_ERROR);
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    std::string layout = "sh '" + phone_test::sourcePath("sim/db/layout.sh") + "' '" + root.path() + "'";
    if (system(layout.c_str()) != 0)
        return 1;
    const std::string file = root.path("/var/lib/databases/monitoring.db");

    printf("reload of the Calls table, %d reloads each\n", reloads);
    printf("%6s %16s %16s %8s\n", "rows", "CallsCacheList", "direct sqlite3", "ratio");
    // Carried over between table sizes, so each step inserts only the difference: 1 row, then 3,
    // then 12.
    int rows = 0;
    for (int want : {1, 4, 16}) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        for (; rows < want; rows++)
            sqlite3_exec(db, "INSERT INTO Calls (account, number, direction, status) VALUES (1, '100', 'incoming', "
                             "'ringing');",
                         nullptr, nullptr, nullptr);
        sqlite3_close(db);

        // Fetched before the clock starts, so constructing the singleton is not timed; all three
        // sizes use the same instance.
        CallsCacheList &cache = CallsCacheList::getInstance();
        double start = nowUs();
        for (int i = 0; i < reloads; i++)
            cache.update();
        double ours = (nowUs() - start) / reloads;
        double direct = directRead(file, reloads);
        // A ratio above 1 means the cache's reload takes longer than the direct read.
        printf("%6d %13.1f us %13.1f us %7.2fx\n", want, ours, direct, ours / direct);
    }
    return 0;
}
