// A service state reported by the SIP server is written back to the configuration daemon; the
// daemon's notice of that write must read back as the same mode, or the phone would dial the
// feature codes again and the server and the phone would switch the service back and forth.
#include "voip_fixture.h"

#include "init_config/init_config.h"
#include "testing/Files.h"

using namespace voip_fixture;

static const std::string &g_root = core_test::root();

namespace {

environment g_env;

// Account index 2: the written node must be Account3.
const int k_account = 2;
const std::string k_base = "config.VoIP.Accounts.Account3.SupplementaryServices";

struct ConfigLoadServerEcho : ::testing::Test {
    static void SetUpTestSuite()
    {
        g_env.start(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
        core_test::capture_log("vas_echo.log");
        load_default_config();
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

void apply_notice(const frame &f)
{
    config_object *obj = create_config_object(0);
    processNotify(obj, f.payload.data(), (uint32_t)f.payload.size());
    free_config_object(obj);
}

// Sets parameters as a user would and applies the notice that comes back.
bool user_change(const std::vector<std::array<std::string, 3>> &items)
{
    config_object *obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    for (const auto &it : items)
        obj->add(obj, it[0].c_str(), it[1].c_str(), it[2].c_str());
    obj->send(obj);
    free_config_object(obj);
    frame f;
    if (!g_env.next_frame(eNotify, &f, 3000))
        return false;
    apply_notice(f);
    return true;
}

// What the engine does with a server report for one service: eSet with the new mode (and the
// reported forward number), pending actions cleared around it, then eSave.
void server_write_back(int service, int mode, const char *number)
{
    config_object *obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    clearVASRemoteActions(k_account);
    int changed = 0;
    setVASModeFromServer(k_account, service, obj, mode);
    if (number)
        updateVASNumber(k_account, service, number, obj, &changed);
    clearVASRemoteActions(k_account);
    obj->send(obj);
    free_config_object(obj);
    obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSave);
    obj->send(obj);
    free_config_object(obj);
}

void expect_nothing_pending()
{
    for (int s = 0; s < VOIP_SERVICES; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(0, getVASRemoteAction(k_account, s));
    }
    EXPECT_EQ(0, get_reinit_flag(REINIT_VAS));
    EXPECT_EQ(0, get_reinit_flag(REINIT_FULL));
    EXPECT_EQ(0, get_reinit_flag(REINIT_LINES));
}

}  // namespace

TEST_F(ConfigLoadServerEcho, WrittenModeReadsBackUnchanged)
{
    struct Case {
        const char *what;
        int service;
        const char *group;
        const char *enable;    // user's Enable before the report
        const char *number;    // forward number, nullptr for DND and CLIR
        const char *on, *off;  // feature codes
        int before;            // mode after the user's setting
        int server;            // mode the engine writes for the report
        const char *saved;     // Enable text the daemon saves
    } cases[] = {
        {"CLIR switched on at the server", VAS_CLIR, "CLIR", "false", nullptr, "*31#", "#31#", VAS_DISABLED, VAS_REMOTE, "true"},
        {"CFU switched off at the server", VAS_CFU, "CFU", "true", "300", "*21*", "#21#", VAS_REMOTE, VAS_DISABLED, "false"},
        {"DND switched on at the server", VAS_DND, "DND", "false", nullptr, "*26#", "#26#", VAS_DISABLED, VAS_REMOTE, "true"},
        {"DND switched off at the server", VAS_DND, "DND", "true", nullptr, "*27#", "#27#", VAS_REMOTE, VAS_DISABLED, "false"},
        {"CFB on without codes stays local", VAS_CFB, "CFB", "false", "2001", "", "", VAS_DISABLED, VAS_LOCAL, "true"},
    };
    ASSERT_TRUE(user_change({{k_base + ".Common", "RASSyncEnable", "true"}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string node = k_base + "." + c.group;
        std::vector<std::array<std::string, 3>> items = {
            {node, "Enable", c.enable},
            {node, "RemoteOnCode", c.on},
            {node, "RemoteOffCode", c.off},
        };
        if (c.number)
            items.push_back({node, "Number", c.number});
        ASSERT_TRUE(user_change(items));
        ASSERT_EQ(c.before, getVASMode(k_account, c.service));

        g_env.drain_frames();
        server_write_back(c.service, c.server, c.number);
        EXPECT_EQ(c.server, getVASMode(k_account, c.service)) << "stored at once";
        frame f;
        ASSERT_TRUE(g_env.next_frame(eNotify, &f, 3000));
        apply_notice(f);
        EXPECT_EQ(c.server, getVASMode(k_account, c.service)) << "after the echo";
        expect_nothing_pending();
        std::string line = node + " Enable " + c.saved + "\n";
        EXPECT_TRUE(waitFor([&] {
            return phone_test::readFile(g_root + "/etc/config/phone.conf").find(line) != std::string::npos;
        }, 3000)) << "saved: " << line;

        // The same notice again (a repeated save, a second subscriber's echo) changes nothing.
        apply_notice(f);
        EXPECT_EQ(c.server, getVASMode(k_account, c.service)) << "after a second echo";
        expect_nothing_pending();

        // The server reporting the same state again writes the same texts: the daemon sees no
        // change and sends no further notice.
        server_write_back(c.service, c.server, c.number);
        EXPECT_FALSE(g_env.next_frame(eNotify, &f, 500)) << "no notice for an unchanged value";
        EXPECT_EQ(c.server, getVASMode(k_account, c.service));
    }
}
