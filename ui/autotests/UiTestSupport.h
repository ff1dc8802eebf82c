// Shared helpers of Quillon's tests: the run root's files that the program needs, the
// queue-size check and running a piece of code in a child process.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <phone/cloak.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace ui_test {

// A secret as the configuration stores it: encrypted with the run root's device key, the
// one the program decrypts with. Empty when that fails.
inline std::string encryptedSecret(const std::string &secret)
{
    char buf[1024];
    snprintf(buf, sizeof buf, "%s", secret.c_str());
    return encryptConfigurationParameter(1, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// The menu description that keys the process's queue (ftok needs the file).
inline void makeQueueKeyFile()
{
    phone_test::RunRoot &root = phone_test::RunRoot::shared();
    root.make("/etc/quillon");
    if (!phone_test::fileExists(root.path("/etc/quillon/menu-config.yaml")))
        phone_test::writeFile(root.path("/etc/quillon/menu-config.yaml"), "# queue key\n");
}

// Lays out the status databases (sim/db) and the program's shipped data (ui/data, through
// sim/ui/layout.sh) in the shared run root; false when a layout script fails. A fresh root
// takes a copy of the build's laid-out root, which the same scripts made; the menu file
// replaces the queue key file's stand-in, as the script's copy would.
inline bool layOutRunRoot()
{
    if (phone_test::RunRoot::shared().takeLayout(phone_test::buildPath("ui/autotests/laid-out-root"),
                                                 {"/etc/quillon/menu-config.yaml"}))
        return true;
    const std::string root = phone_test::RunRoot::shared().path();
    for (const char *script : {"/sim/db/layout.sh", "/sim/ui/layout.sh"}) {
        std::string command = "sh '" + phone_test::sourceDir() + script + "' '" + root + "' >/dev/null";
        if (system(command.c_str()) != 0)
            return false;
    }
    return true;
}

// Runs the SIP program's own writer of the shared tables (ui_voip_rows, operations as its
// header lists them); the ids it printed, in order. Empty (with a test failure) when it fails.
inline std::vector<int> voipRows(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{phone_test::buildPath("ui/autotests/ui_voip_rows")};
    argv.insert(argv.end(), args.begin(), args.end());
    phone_test::ChildProcess writer;
    const std::string out = phone_test::rootPath("/tmp/rows.out");
    unlink(out.c_str());
    std::vector<int> ids;
    if (!writer.start(argv, out) || writer.exitCode(60000) != 0) {
        ADD_FAILURE() << "ui_voip_rows failed: " << writer.output();
        return ids;
    }
    std::istringstream text(writer.output());
    for (int id; text >> id;)
        ids.push_back(id);
    return ids;
}

// Statements run directly on a laid-out file of the run root, as another program (the SIP
// program, the converter, the LDAP lookup program) would write it.
inline void sqlOn(const char *devicePath, const std::string &statements)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(phone_test::rootPath(devicePath).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
    char *error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The first column of the first row of a query on a laid-out file; "" without a row.
inline std::string sqliteValue(const char *devicePath, const std::string &query)
{
    sqlite3 *db = nullptr;
    std::string value;
    if (sqlite3_open_v2(phone_test::rootPath(devicePath).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// True when the launcher could not raise the message size (packages above 8 KiB fail).
inline bool smallQueue()
{
    return getenv("QUILLON_TEST_SMALL_QUEUE") != nullptr;
}

// Runs fn in a forked child (a fresh process-wide queue state) and returns its exit code,
// -1 when it died.
inline int inChild(const std::function<int()> &fn)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    if (pid < 0)
        return -1;
    // A signal the test process handles (Qt's SIGCHLD watcher) must not lose the child.
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace ui_test
