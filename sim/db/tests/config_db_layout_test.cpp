// layout.sh: the shared databases with their tables, seed rows and owner-only modes.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <set>
#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

// Runs the layout script on a run root and checks the result from outside, with stat and the
// sqlite3 C API. The fixture tests start from a layout that succeeded and read rows through
// query(), which opens and closes the database on every call, so no connection stays open while
// the script runs again. Rows come back as text and are compared whole. The tests without the
// fixture build their own root, or none, because they need a blocked path, damaged files or a
// missing argument.
class DbLayout : public ::testing::Test {
protected:
    // The fatal assertion keeps a test body from running on a root whose layout failed.
    void SetUp() override { ASSERT_EQ(layout(), 0); }
    // Returns the raw wait status of system(), not the exit code: 0 is success, but an exit code
    // of 1 shows as 256 on Linux.
    int layout()
    {
        std::string cmd = "'" + phone_test::sourcePath("sim/db/layout.sh") + "' '" + root_.path() + "'";
        return system(cmd.c_str());
    }
    // Runs sql on a database of the run root; rows as "a|b|c" texts.
    std::vector<std::string> query(const std::string &db, const std::string &sql)
    {
        std::vector<std::string> rows;
        sqlite3 *h = nullptr;
        // Opening without SQLITE_OPEN_CREATE makes a missing database an error; with it, SQLite
        // would create an empty file and hide that the script had not made one.
        EXPECT_EQ(sqlite3_open_v2(root_.path(db).c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << db;
        char *err = nullptr;
        // sqlite3_exec runs all statements in the text on this one connection and calls back once
        // per result row. The lambda captures nothing, so that it converts to a C function
        // pointer; rows therefore travels through the void pointer.
        int rc = sqlite3_exec(
            h, sql.c_str(),
            [](void *arg, int n, char **vals, char **) {
                std::string row;
                // The separator goes before every column but the first, so the values 200 and
                // ringing give "200|ringing". An SQL NULL and the text 'NULL' look alike here.
                for (int i = 0; i < n; i++)
                    row += (i ? "|" : "") + std::string(vals[i] ? vals[i] : "NULL");
                static_cast<std::vector<std::string> *>(arg)->push_back(row);
                // Any other return value would make sqlite3_exec stop with SQLITE_ABORT.
                return 0;
            },
            &rows, &err);
        EXPECT_EQ(rc, SQLITE_OK) << db << ": " << sql << ": " << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(h);
        return rows;
    }
    std::set<std::string> columns(const std::string &db, const std::string &table)
    {
        std::set<std::string> out;
        for (const std::string &row : query(db, "SELECT name FROM pragma_table_info('" + table + "');"))
            out.insert(row);
        return out;
    }

    phone_test::RunRoot root_{"config_db_layout"};
};

// Paths inside the run root; they need root_.path() in front before they reach the file system.
const char k_mon[] = "/var/lib/databases/monitoring.db";
const char k_blf[] = "/var/lib/databases/monitoring_blf.db";
const char k_console[] = "/var/lib/databases/monitoring_console.db";
const char k_history[] = "/mnt/nand/phone_data/call_history/history.db";

TEST_F(DbLayout, TablesHoldTheColumnsTheProgramsUse)
{
    const struct {
        const char *db;
        const char *table;
        std::vector<std::string> cols;
    } cases[] = {
        {k_mon, "Calls", {"id", "account", "number", "name", "contact_name", "direction", "status", "hiddenCallType",
                          "in_conference", "diversion", "sip_id", "time_create", "time_start_talking",
                          "conf_server_addr", "conf_server_port"}},
        {k_mon, "RTP", {"id", "remote_ip", "local_port", "remote_port", "codec_type", "codec_bitrate", "rtp_pt",
                        "pkt_time", "rfc2833_pt", "dscp", "rtp_direction", "srtp_en", "srtp_cs", "srtp_tx_key",
                        "srtp_rx_key"}},
        {k_mon, "Accounts", {"account_id", "Status", "name", "number", "registration", "registrar",
                             "RegistrationTime", "expires", "proxy"}},
        {k_mon, "Subscriptions", {"Account", "Event", "State", "Number", "Expires"}},
        {k_mon, "Information", {"BoardType", "ActiveImage", "ActiveImageVersion", "FactoryBaseMac",
                                "FactorySerialNumber", "HWRevision", "HWPlatform", "FirmwareVersionBank1",
                                "FirmwareVersionBank2"}},
        {k_mon, "DHCPOptions", {"optId", "Value"}},
        {k_mon, "LLDP", {"Defined", "DSCP"}},
        {k_mon, "NTP", {"NTPServers"}},
        {k_mon, "System", {"TypeInterface", "State"}},
        {k_blf, "BLF", {"call_id", "account", "number", "direct", "state"}},
        {k_blf, "SIPDialogs", {"id", "dialog_id", "subsc_id", "monitored_number", "local_name", "local_number",
                               "remote_name", "remote_number", "direct", "state"}},
        {k_console, "Consoles", {"id", "serial_nmb", "hardware_ver", "display_name", "software_ver",
                                 "bootloader_ver", "state"}},
        {k_history, "HistoryCalls", {"id", "account", "number", "name", "direction", "time_create", "time_start",
                                     "time_end", "type", "reason", "extended_reason", "forward_reason"}},
        {"/var/lib/databases/remotebook.db", "Contacts", {"id", "name", "number", "number2", "number3", "group_id"}},
        {"/mnt/nand/phone_data/phonebook/phonebook.db", "Groups", {"id", "name"}},
        {"/var/lib/databases/bluetooth.db", "BLUETOOTH", {"id", "Name", "Address", "Alias", "RSSI", "Class", "Connected"}},
        {"/etc/certificates/certs.db", "Trusted", {"id", "name", "path", "usage"}},
        {"/var/lib/databases/ldap.db", "Contacts", {"id", "name", "number"}},
        {"/mnt/nand/sounds/sounds.db", "Ringtones", {"name"}},
        {"/mnt/nand/images/images.db", "Images", {"name", "type"}},
    };
    for (const auto &c : cases) {
        std::set<std::string> have = columns(c.db, c.table);
        // Checks one way only: extra columns pass. The names are compared with their case, and the
        // non-fatal check lets one run list every missing column.
        for (const std::string &col : c.cols)
            EXPECT_TRUE(have.count(col)) << c.table << "." << col;
    }
}

TEST_F(DbLayout, OwnerOnlyModes)
{
    for (const char *dir : {"/var/lib/databases", "/mnt/nand/phone_data/call_history", "/etc/certificates",
                            "/mnt/nand/sounds", "/mnt/nand/images"}) {
        struct stat st;
        ASSERT_EQ(stat(root_.path(dir).c_str(), &st), 0) << dir;
        // The mask drops the file type and the set-id and sticky bits, leaving the nine permission
        // bits.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    for (const char *db : {k_mon, k_blf, k_console, k_history}) {
        struct stat st;
        ASSERT_EQ(stat(root_.path(db).c_str(), &st), 0) << db;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << db;
    }
}

TEST_F(DbLayout, RerunKeepsRowsAndSeedsOnce)
{
    // One added row and one changed seed row cover both ways a second run could do harm:
    // recreating the tables would lose the call, and writing the seeds again would undo 'done' or
    // add accounts.
    query(k_mon, "INSERT INTO Calls (account, number, direction, status) VALUES (1, '200', 'incoming', 'ringing');");
    query(k_mon, "UPDATE Accounts SET registration = 'done' WHERE account_id = 2;");
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(query(k_mon, "SELECT number, status FROM Calls;"), std::vector<std::string>{"200|ringing"});
    // The comparison yields 1 or 0, so SUM counts the matching accounts: "8|1" means still eight
    // rows, with the one edit kept.
    EXPECT_EQ(query(k_mon, "SELECT COUNT(*), SUM(registration = 'done') FROM Accounts;"),
              std::vector<std::string>{"8|1"});
    EXPECT_EQ(query(k_mon, "SELECT COUNT(*) FROM Subscriptions;"), std::vector<std::string>{"8"});
    EXPECT_EQ(query(k_console, "SELECT COUNT(*), MIN(state) FROM Consoles;"),
              std::vector<std::string>{"6|Does not connected"});
    EXPECT_EQ(query(k_mon, "SELECT State FROM System WHERE TypeInterface = 'mute';"), std::vector<std::string>{"0"});
}

TEST_F(DbLayout, WritersStatementsRun)
{
    // The stream query of the media engine over rows as the SIP program writes them.
    query(k_mon, "INSERT INTO Calls (account, number, direction, status) VALUES (3, '100', 'outgoing', 'trying');");
    // The id 1 has to match the id the call above received; as the first insert into a fresh Calls
    // table it gets 1, and the join below depends on that.
    query(k_mon, "INSERT OR REPLACE INTO RTP (id, remote_ip, local_port, remote_port, codec_type, rtp_direction) "
                 "VALUES (1, '192.0.2.1', 30000, 40000, 23, 'rxtx');");
    EXPECT_EQ(query(k_mon, "SELECT COUNT(*) as record_count, RTP.local_port, RTP.codec_type, Calls.account "
                           "from RTP JOIN Calls ON RTP.id = Calls.id where RTP.id = 1;"),
              std::vector<std::string>{"1|30000|23|3"});
    // Call ids are never reused, so a finished call's id cannot name a new call.
    query(k_mon, "DELETE FROM Calls WHERE id = 1;");
    query(k_mon, "INSERT INTO Calls (account, number) VALUES (1, '101');");
    // The table was empty before the second insert. A plain integer key would start at 1 again, so
    // 2 shows that the deleted id is remembered.
    EXPECT_EQ(query(k_mon, "SELECT id FROM Calls;"), std::vector<std::string>{"2"});
    // A BLF insert as the SIP program runs it, then its dialog.
    query(k_blf, "BEGIN; INSERT INTO BLF (account, number, direct, state) VALUES (1, '204', 0, 0); COMMIT;");
    // The dialog refers to the subscription by number: subsc_id 1 is the call_id that the BLF
    // insert received.
    query(k_blf, "INSERT INTO SIPDialogs (dialog_id, subsc_id, direct, state) VALUES ('d1', 1, 0, 1);");
    EXPECT_EQ(query(k_blf, "SELECT call_id, number FROM BLF;"), std::vector<std::string>{"1|204"});
    EXPECT_EQ(query(k_history, "SELECT COUNT(*) FROM HistoryCalls;"), std::vector<std::string>{"0"});
}

// A database that cannot be opened fails the layout, and the files before it are still laid out.
TEST(DbLayoutUsage, AFileThatCannotBeOpenedFailsTheLayout)
{
    phone_test::RunRoot root("config_db_layout", {"/var", "/var/lib", "/var/lib/databases"});
    // SQLite cannot open a directory as a database file, which makes the failure independent of
    // permissions and so also works when the tests run as root.
    root.make("/var/lib/databases/monitoring_blf.db"); // a directory where the file goes
    std::string cmd = "'" + phone_test::sourcePath("sim/db/layout.sh") + "' '" + root.path() + "' 2>/dev/null";
    int status = system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    struct stat st;
    // The size check matters because SQLite can leave a file of zero bytes behind when no table is
    // written.
    EXPECT_EQ(0, stat(root.path("/var/lib/databases/monitoring.db").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size > 0);
}

// A file that is no sound database (random bytes, one cut short) is moved aside with its new
// name in the output and laid out anew; an empty file is an empty database and laid out
// without a word.
TEST(DbLayoutUsage, ADamagedDatabaseIsMovedAsideAndLaidOutAnew)
{
    phone_test::RunRoot root("config_db_layout");
    const std::string layout = "'" + phone_test::sourcePath("sim/db/layout.sh") + "' '" + root.path() + "'";
    ASSERT_EQ(0, system(layout.c_str()));
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    const std::string mon = root.path(k_mon), history = root.path(k_history), ldap = root.path("/var/lib/databases/ldap.db");
    // The cut keeps the 100-byte SQLite header intact, so this damage cannot be noticed from the
    // leading magic text alone.
    const std::string cut = phone_test::readFile(history).substr(0, 3000);
    phone_test::writeFile(mon, noise);
    phone_test::writeFile(history, cut);
    phone_test::writeFile(ldap, "");

    const std::string out = root.path("/layout.out");
    ASSERT_EQ(0, system((layout + " >'" + out + "' 2>&1").c_str())) << phone_test::readFile(out);
    const std::string said = phone_test::readFile(out);
    // One line for each of the two damaged files; the emptied ldap.db must add none.
    EXPECT_EQ(2u, phone_test::countOf(said, "\n")) << said;
    for (const auto &damaged : {std::make_pair(mon, noise), std::make_pair(history, cut)}) {
        const size_t at = said.find(damaged.first + " is no sound database (");
        ASSERT_NE(std::string::npos, at) << said;
        const std::string line = "): moved to ";
        const size_t to = said.find(line, at) + line.size();
        // The new name runs from behind "moved to " up to the next semicolon, so it must not
        // contain one itself.
        const std::string aside = said.substr(to, said.find(';', to) - to);
        // rfind with position 0 tests only the start of the string, which makes this a prefix
        // check.
        EXPECT_EQ(0u, aside.rfind(damaged.first + ".damaged-", 0)) << aside;
        // The file moved aside must hold the damaged bytes unchanged, so that whatever is left in
        // it can still be recovered.
        EXPECT_EQ(damaged.second, phone_test::readFile(aside));
    }
    sqlite3 *h = nullptr;
    for (const std::string &db : {mon, history, ldap}) {
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr));
        sqlite3_stmt *st = nullptr;
        // Opening alone does not read the file; preparing a statement loads the schema, so a file
        // that is still damaged shows up here.
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM sqlite_master", -1, &st, nullptr)) << db;
        EXPECT_EQ(SQLITE_ROW, sqlite3_step(st)) << db;
        EXPECT_GT(sqlite3_column_int(st, 0), 0) << db << " has no tables";
        sqlite3_finalize(st);
        sqlite3_close(h);
    }
}

TEST(DbLayoutUsage, NeedsARunRoot)
{
    std::string cmd = "'" + phone_test::sourcePath("sim/db/layout.sh") + "' 2>/dev/null";
    int status = system(cmd.c_str());
    // Exit code 2 marks a wrong call, apart from the 1 of a database that cannot be opened.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
