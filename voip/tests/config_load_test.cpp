// Configuration load and change notices against the configuration daemon: a full answer
// fills the records; each notice sets exactly its re-initialisation flags and sends its
// inter-task messages (seen on the test's "sip" task).
#include "voip_fixture.h"

#include <sqlite3.h>

#include "database/database.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "core/mapped_ports.h"
#include "net/net_status.h"
#include "testing/Files.h"

using namespace voip_fixture;

static const std::string &g_root = core_test::root();

namespace {

environment g_env;

struct ConfigLoad : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Two lines: the second line's notices and rows are among the cases.
        g_env.start(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")) +
                    "\nconfig.VoIP.Accounts.Account2.Common Enable true\n");
        core_test::capture_log("config_load.log");
        load_default_config();
        snprintf(voip_cfg.conn.iface, sizeof voip_cfg.conn.iface, "lo");
        request_config();
        frame f;
        ASSERT_TRUE(g_env.next_frame(eResponse, &f, 5000));
        config_object *obj = create_config_object(0);
        processResponse(obj, f.payload.data(), (uint32_t)f.payload.size());
        free_config_object(obj);
    }
    static void TearDownTestSuite() { g_env.finish(); }
    void SetUp() override
    {
        g_env.drain_frames();
        g_env.drain_sip();
    }
};

int32_t i32(const std::vector<uint8_t> &m, int off)
{
    int32_t v;
    memcpy(&v, m.data() + off, 4);
    return v;
}

// Sets parameters through the daemon and applies the notice that comes back.
bool apply_change(const std::vector<std::array<const char *, 3>> &items)
{
    config_object *obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    for (const auto &it : items)
        obj->add(obj, it[0], it[1], it[2]);
    obj->send(obj);
    free_config_object(obj);
    frame f;
    if (!g_env.next_frame(eNotify, &f, 3000))
        return false;
    obj = create_config_object(0);
    processNotify(obj, f.payload.data(), (uint32_t)f.payload.size());
    free_config_object(obj);
    return true;
}

const std::string &monitoring_db()
{
    static const std::string path = g_root + "/var/lib/databases/monitoring.db";
    return path;
}

// Rows of a statement on the run root's monitoring database, columns joined by '|'.
std::string monitoring(const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(monitoring_db().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(
            db, sql.c_str(),
            [](void *arg, int n, char **v, char **) {
                std::string *o = static_cast<std::string *>(arg);
                for (int i = 0; i < n; i++)
                    *o += std::string(i ? "|" : (o->empty() ? "" : "\n")) + (v[i] ? v[i] : "<null>");
                return 0;
            },
            &out, nullptr);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST_F(ConfigLoad, FullAnswerFillsEveryRecord)
{
    EXPECT_EQ(2, get_net_init_state());
    EXPECT_STREQ("1001", accounts[0].Number);
    EXPECT_STREQ("Line 2", accounts[1].Name);
    EXPECT_EQ(1, accounts[0].enabled);
    EXPECT_EQ(1, accounts[1].enabled);
    EXPECT_EQ(0, accounts[0].registration_enabled);
    EXPECT_EQ(5061, accounts[1].user_agent_port);
    EXPECT_EQ(5061, profiles[1].iport->port);
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(n, accounts[n].profile);
        EXPECT_EQ(&call_features_records[n], accounts[n].call_features);
        EXPECT_EQ(2, codecs[n].dtmf_method);
        EXPECT_EQ(-1, codecs[n].codec_block_first);
        EXPECT_EQ(30000, voip_cfg.rtp_range[n].min);
        EXPECT_EQ(500, profiles[n].TimerT1);
    }
    EXPECT_EQ(0, codecs[0].order[ORDER_G711U]);
    EXPECT_EQ(1, codecs[0].order[ORDER_G711A]);
    EXPECT_EQ(2, codecs[0].order[ORDER_G722]);
    EXPECT_EQ(3, codecs[0].order[ORDER_G729]);
    EXPECT_EQ(101, codecs[0].rfc2833_pt);
    EXPECT_EQ(1, codecs[0].rtcp_enabled);
    EXPECT_STREQ("AES_CM_128_HMAC_SHA1_80", accounts[0].crypto_suite1);
    EXPECT_EQ(46, voip_cfg.rtp_dscp);
    EXPECT_EQ(1, current_account);
    EXPECT_EQ(0, get_reinit_flag(REINIT_BLF)) << "cleared after the full read";
    EXPECT_STREQ("127.0.0.1", voip_cfg.signalling_address);
    EXPECT_STREQ("127.0.0.1", profiles[0].PublicIPAddress);
}

// Each notice: the flags it leaves and the messages "sip" receives.
TEST_F(ConfigLoad, NoticesSetTheirFlagsAndMessages)
{
    const char *a2 = "config.VoIP.Accounts.Account2";
    std::string a2sip = std::string(a2) + ".SIP.Common";
    std::string a1cfu = "config.VoIP.Accounts.Account1.SupplementaryServices.CFU";
    std::string a1rtp = "config.VoIP.Accounts.Account1.RTP.Common";
    const std::vector<std::pair<int, uint32_t>> full_restart = {
        {msg_set_rtp_port, 0}, {msg_set_rtp_port, 1}, {msg_set_rtp_port, 2}, {msg_set_rtp_port, 3},
        {msg_set_rtp_port, 4}, {msg_set_rtp_port, 5}, {msg_set_rtp_port, 6}, {msg_set_rtp_port, 7},
        {msg_restart, 0}, {msg_restart, 0}};
    struct Case {
        const char *what;
        std::vector<std::array<const char *, 3>> items;
        int full, lines, blf, vas;
        std::vector<std::pair<int, uint32_t>> messages; // type and mask/mode word
    } cases[] = {
        {"trace only", {{"config.Trace.VoIP", "Debug", "true"}}, 0, 0, 0, 0, {}},
        {"timer of account 2", {{a2sip.c_str(), "TimerT1", "600"}}, 0, 2, 0, 0, {{msg_restart, 2}}},
        {"transport of account 2", {{a2sip.c_str(), "Transport", "tcp"}}, -1, 0, 0, 0, full_restart},
        {"QoS", {{"config.Network.QoS", "RTP", "34"}}, 1, 0, 0, 0, full_restart},
        {"BLF key", {{"config.UserInterface.Buttons.F7", "Function", "BLF"},
                     {"config.UserInterface.Buttons.F7", "Params", "Account=1,Number=204"}},
         0, 0, 0, 0, {{msg_restartBLF, 0}}},
        {"CFU on the server", {{a1cfu.c_str(), "Enable", "true"}, {a1cfu.c_str(), "Number", "300"},
                               {a1cfu.c_str(), "RemoteOnCode", "*21*"}, {a1cfu.c_str(), "RemoteOffCode", "#21#"}},
         0, 0, 0, 0, {{msg_ras_event, 0}}},
        // CFU runs on the server since the row before: switched off and marked to go on again.
        {"RTP range", {{a1rtp.c_str(), "LocalPortMin", "32000"}}, 1, 0, 0, 1, full_restart},
        {"network settings", {{"config.VoIP.Network", "Mode", "x"}}, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart_countdown = 0;
        sip_set_restart_in_progress(0);
        ASSERT_TRUE(apply_change(c.items));
        EXPECT_EQ(c.full, get_reinit_flag(REINIT_FULL));
        EXPECT_EQ(c.lines, get_reinit_flag(REINIT_LINES));
        EXPECT_EQ(c.blf, get_reinit_flag(REINIT_BLF));
        EXPECT_EQ(c.vas, get_reinit_flag(REINIT_VAS));
        auto got = g_env.sip_messages(300);
        ASSERT_EQ(c.messages.size(), got.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(c.messages[i].first, i32(got[i], 0));
            if (c.messages[i].first == msg_restart && c.full == 0) {
                EXPECT_EQ(c.messages[i].second, (uint32_t)i32(got[i], 8));
            }
            if (c.messages[i].first == msg_set_rtp_port) {
                EXPECT_EQ((int)c.messages[i].second, i32(got[i], 4));
            }
        }
    }
    EXPECT_EQ(50, restart_countdown) << "network settings restart the program";
    EXPECT_EQ(600, profiles[1].TimerT1);
    EXPECT_EQ(TRANSPORT_TCP, profiles[1].Transport);
    EXPECT_EQ(34, voip_cfg.rtp_dscp);
    EXPECT_EQ(VAS_REMOTE, getVASMode(0, VAS_CFU));
    EXPECT_EQ(1, blf_entries[2].is_blf);
    EXPECT_EQ(0, profiles[0].rtp_statistics) << "no change of its own switch";
    restart_countdown = 0;

    ASSERT_TRUE(apply_change({{a1rtp.c_str(), "RTPStatistics", "true"}}));
    EXPECT_EQ(1, profiles[0].rtp_statistics);
}

// A full re-initialisation marks a SIP restart that only a running engine ends: the next one
// must neither wait for it for ever nor leave the bus unserved.
TEST_F(ConfigLoad, FullReinitIsNeverStuckBehindARestart)
{
    sip_set_restart_in_progress(0);
    for (const char *dscp : {"26", "10"}) {
        SCOPED_TRACE(dscp);
        ASSERT_TRUE(apply_change({{"config.Network.QoS", "RTP", dscp}}));
        EXPECT_EQ(atoi(dscp), voip_cfg.rtp_dscp);
        auto got = g_env.sip_messages(300);
        ASSERT_EQ(10u, got.size());
        EXPECT_EQ(msg_restart, i32(got[9], 0));
    }

    // The wait itself: it ends when the engine clears the mark, and at its limit when not.
    std::string log = core_test::capture_log("config_load_wait.log");
    sip_set_restart_in_progress(1);
    EXPECT_EQ(-1, sip_restart_wait(300));
    EXPECT_EQ(1u, phone_test::countOf(phone_test::readFile(log),
                                      "sip_restart is still in progress after 300 ms: reinit goes on"));
    std::thread engine([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sip_set_restart_in_progress(0);
    });
    EXPECT_EQ(0, sip_restart_wait(60000));
    engine.join();
}

// A notice rewrites an account's status row only where it changes what the row holds, and the
// row then reads as it did when every notice rewrote it. A trigger counts the writes. Only this
// test has the database: the other notices here then take the same paths as ever.
TEST_F(ConfigLoad, AccountRowsAreWrittenOnlyWhenANoticeChangesThem)
{
    std::string schema = "sqlite3 " + monitoring_db() + " < " + phone_test::sourcePath("sim/db/monitoring.sql");
    ASSERT_EQ(0, system(schema.c_str()));
    monitoring("CREATE TABLE row_writes (account INTEGER);"
               "CREATE TRIGGER row_written AFTER UPDATE ON Accounts BEGIN "
               "INSERT INTO row_writes VALUES (new.account_id); END;");
    const char *timer2 = "config.VoIP.Accounts.Account2.SIP.Common";
    const char *proxy1 = "config.VoIP.Accounts.Account2.SIP.Proxy.ProxyList.Proxy1";
    // The first notice writes every row, as the program's start does.
    ASSERT_TRUE(apply_change({{timer2, "TimerT1", "650"}}));
    EXPECT_EQ("8", monitoring("SELECT count(DISTINCT account) FROM row_writes;"));
    struct Case {
        const char *what;
        std::function<void()> before; // another writer of the row, as the registration
        std::vector<std::array<const char *, 3>> items;
        const char *writes;           // accounts written, in order
        const char *row;              // account 2's proxy, registrar, registration, time, expires
    } cases[] = {
        {"a timer", nullptr, {{timer2, "TimerT1", "700"}}, "", "||off|NULL|0"},
        {"account 2's proxy", nullptr, {{proxy1, "ProxyServer", "10.0.0.9"}}, "2", "10.0.0.9||off|NULL|0"},
        {"a registrar, so the account registers", nullptr, {{proxy1, "RegistrationServer", "10.0.0.8"}}, "2",
         "10.0.0.9|10.0.0.8|off|NULL|0"},
        {"registered, then no registrar",
         [] {
             sql_update_account_registration_status(1, "done");
             sql_update_account_registration_time(1, "10.0.0.8", "2026-01-02 03:04:05", 1800);
         },
         {{proxy1, "RegistrationServer", ""}}, "2|2|2", "10.0.0.9||off|NULL|0"},
        {"a timer again", nullptr, {{timer2, "TimerT1", "800"}}, "", "10.0.0.9||off|NULL|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        monitoring("DELETE FROM row_writes;");
        ASSERT_TRUE(apply_change(c.items));
        std::string writes = monitoring("SELECT group_concat(account, '|') FROM row_writes;");
        EXPECT_EQ(c.writes, writes == "<null>" ? "" : writes);
        EXPECT_EQ(c.row, monitoring("SELECT proxy, registrar, registration, RegistrationTime, expires "
                                    "FROM Accounts WHERE account_id = 2;"));
    }
    unlink(monitoring_db().c_str());
}
