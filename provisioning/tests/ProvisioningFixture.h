// Shared set-up of Pellam's in-process tests: the run root with the status databases, the
// outside commands first on PATH (recording wget and tftp, the reboot stand-in), and SQL on
// monitoring.db.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace pellam_test {

inline void prepareRunRoot()
{
    const std::string root = phone_test::RunRoot::shared().path();
    ASSERT_TRUE(phone_test::runCommand({"sh", phone_test::sourcePath("sim/db/layout.sh"), root}));
    static bool pathSet = false;
    if (!pathSet) {
        std::string path = phone_test::sourcePath("provisioning/tests/bin") + ":" +
                           phone_test::sourcePath("sim/bin") + ":" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        pathSet = true;
    }
}

// Runs statements on the run root's monitoring.db.
inline void monitoringSql(const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(phone_test::rootPath("/var/lib/databases/monitoring.db").c_str(), &db));
    sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
    char *error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << text << "\n" << sql;
}

// The first column of the first row a query on the run root's monitoring.db answers.
inline std::string monitoringValue(const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string value;
    if (sqlite3_open(phone_test::rootPath("/var/lib/databases/monitoring.db").c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_exec(
            db, sql.c_str(),
            [](void *out, int, char **values, char **) {
                *static_cast<std::string *>(out) = values[0] ? values[0] : "";
                return 1;
            },
            &value, nullptr);
    }
    sqlite3_close(db);
    return value;
}

// size bytes that are no text (a NUL first, control characters throughout), the same each run.
inline std::string junkBytes(size_t size)
{
    std::string junk(size, '\0');
    for (size_t i = 0; i < size; ++i)
        junk[i] = static_cast<char>((i * 7919 + i / 13) % 256);
    return junk;
}

// The argument vectors an outside command recorded (one JSON array per line), then forgets them.
inline std::string takeRecorded(const std::string &command)
{
    const std::string path = phone_test::rootPath("/tmp/" + command + ".log");
    std::string text = phone_test::readFile(path);
    std::remove(path.c_str());
    return text;
}

}  // namespace pellam_test
