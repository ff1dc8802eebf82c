// In-process engine tests that write the phone's tables and read the frames the engine sends.
#ifndef VOIP_SIP_DB_FIXTURE_H
#define VOIP_SIP_DB_FIXTURE_H

#include <sqlite3.h>

#include "database/database.h"
#include "links_test_util.h"
#include "sip_sdp_fixture.h"

namespace sdp_test {

// Runs statements on the run root's monitoring database, e.g. to empty its tables between cases.
inline void monitoring_exec(const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(phone_test::rootPath(DB_MONITORING).c_str(), &db);
    sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct DbFixture : Fixture {
    static void SetUpTestSuite()
    {
        Fixture::SetUpTestSuite();
        lay_out_databases();
    }
    void SetUp() override
    {
        Fixture::SetUp();
        capture_start();
    }
};

} // namespace sdp_test

#endif
