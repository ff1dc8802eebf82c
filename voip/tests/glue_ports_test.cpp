// Port task helpers, key-event names, the msg_set_rtp_port handler, calls on the program's
// behalf, and the DHCP options 120 and 15 read from a laid-out monitoring database.
#include "glue_fixture.h"

#include "core/app.h"
#include "init_config/init_config.h"
#include "net/net_status.h"
#include "core/pbx_ports.h"
#include "links/process_key_phone.h"
#include "links/send_message_to_modules.h"
#include "testing/Files.h"

using namespace glue;

// Runs the port-task helpers inside the test process and watches them from three sides: records
// queued on a bound "sip" task, frames handed to the module send hook, and text added to a
// captured log. The suite binds the tasks and installs the hook once; before each test the default
// configuration is loaded again and the queue and captured frames are emptied. Tests set the
// program's global profiles and accounts directly, and the DHCP tests rewrite an SQLite file
// before calling the code that reads it.
static const std::string &g_root = core_test::root();

namespace {

std::string g_log;
itc_task g_sip = ITC_TASK_INIT("sip");

// Held wherever g_sent is touched: in the send hook, in SetUp and in the test that searches the
// frames.
std::mutex g_sent_mutex;
std::vector<std::vector<uint8_t>> g_sent;

// Puts the destination in front of the payload, so payload byte n is found at index n + 1 of a
// stored frame.
int capture(const void *payload, uint8_t dst, uint32_t len)
{
    std::lock_guard<std::mutex> lock(g_sent_mutex);
    const uint8_t *p = (const uint8_t *)payload;
    std::vector<uint8_t> f(p, p + len);
    f.insert(f.begin(), dst);
    g_sent.push_back(f);
    return 0;
}

// Empties the queue without waiting. Each element is one whole datagram, so the number of elements
// is the number of messages sent.
std::vector<std::vector<uint8_t>> sip_received()
{
    std::vector<std::vector<uint8_t>> got;
    uint8_t buf[ITC_MSG_MAX];
    ssize_t n;
    // Senders of this process have finished: whatever was sent is queued already.
    while ((n = recv(g_sip.sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        got.emplace_back(buf, buf + n);
    return got;
}

// The statement goes to sqlite3 as one argument, so several statements separated by semicolons run
// in one call.
bool sql(const std::string &statement)
{
    return run({"sqlite3", g_root + "/var/lib/databases/monitoring.db", statement}) == 0;
}

struct GluePorts : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Has to come before the first sql() call: the tests delete from and insert into
        // DHCPOptions but do not create the table themselves.
        ASSERT_EQ(0, run({"sh", phone_test::sourcePath("sim/db/layout.sh"), g_root}));
        g_log = core_test::capture_log("glue_ports.log");
        ASSERT_EQ(0, itc_task_init(&g_sip));
        // pbx_task belongs to the program and may be bound already; a name cannot be bound twice,
        // so it is initialised only while it has no socket.
        if (pbx_task.sock < 0) {
            ASSERT_EQ(0, itc_task_init(&pbx_task));
        }
        module_set_send_hook(capture);
    }
    static void TearDownTestSuite()
    {
        module_set_send_hook(nullptr);
        itc_task_close(&g_sip);
        itc_task_close(&pbx_task);
    }
    void SetUp() override
    {
        load_default_config();
        // The result is dropped on purpose: leftovers of an earlier test would upset the exact
        // message counts checked later.
        sip_received();
        std::lock_guard<std::mutex> lock(g_sent_mutex);
        g_sent.clear();
    }
    // The present size of the log serves as a search offset, so logged_since() ignores lines
    // written before the mark.
    size_t log_mark() const { return phone_test::readFile(g_log).size(); }
    bool logged_since(size_t mark, const std::string &line) const
    {
        return phone_test::readFile(g_log).find(line, mark) != std::string::npos;
    }
};

}  // namespace

// An explicit port wins; a missing port or port 0 becomes 5060 for UDP and 5061 for TLS. Text
// without "@" yields a user alone and leaves host and port as the caller set them.
TEST_F(GluePorts, NumberSplitter)
{
    struct Case {
        const char *text;
        int transport;
        const char *user, *host;
        int port;
    } cases[] = {
        {"201@10.0.0.5:5070", TRANSPORT_UDP, "201", "10.0.0.5", 5070},
        {"201@10.0.0.5", TRANSPORT_UDP, "201", "10.0.0.5", 5060},
        {"201@10.0.0.5", TRANSPORT_TLS, "201", "10.0.0.5", 5061},
        {"201@pbx.example:0", TRANSPORT_UDP, "201", "pbx.example", 5060},
        {"201", TRANSPORT_TLS, "201", "untouched", -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        profiles[3].Transport = c.transport;
        char text[64], untouched[] = "untouched";
        snprintf(text, sizeof text, "%s", c.text);
        // Host and port start with values no case would produce by parsing, so the last case can
        // tell "not written" from "written as empty".
        char *user = nullptr, *host = untouched;
        int port = -7;
        split_user_host_port(3, text, &user, &host, &port);
        EXPECT_STREQ(c.user, user);
        EXPECT_STREQ(c.host, host);
        EXPECT_EQ(c.port, port);
    }
}

TEST_F(GluePorts, LinesNamesAndRtpPorts)
{
    int kind = -1;
    ASSERT_NE(nullptr, pbx_get_line(1, nullptr));
    // 17 is 2 * 8 + 1, which gives the same line as 1 with kind 2. 24 and -1 lie just outside the
    // accepted numbers and give null.
    EXPECT_EQ(pbx_get_line(1, nullptr), pbx_get_line(17, &kind));
    EXPECT_EQ(2, kind);
    EXPECT_EQ(nullptr, pbx_get_line(24, nullptr));
    EXPECT_EQ(nullptr, pbx_get_line(-1, nullptr));

    char name[32];
    EXPECT_STREQ("kpeKeyDigit", getStringKpe(name, sizeof name, 0));
    EXPECT_STREQ("kpeConsoleEvent", getStringKpe(name, sizeof name, 18));
    // 18 is the last event with a name, so 19 checks the first value past the end.
    EXPECT_STREQ("kpeUnknown", getStringKpe(name, sizeof name, 19));

    // RTP conventionally takes an even port and leaves the next odd one to RTCP: 10001 moves up to
    // 10002, while 10000 stays.
    struct { int line, port, next; } rtp[] = {{0, 10001, 10002}, {1, 10000, 10000}, {7, 30001, 30002}};
    for (const auto &r : rtp) {
        itc_set_rtp_port_msg m = {msg_set_rtp_port, r.line, r.port};
        on_set_rtp_port(&m);
        EXPECT_EQ(r.next, sip_get_next_rtp_port(r.line)) << r.port;
    }

    // The object's own address serves as a recognisable non-null user agent; the test compares it
    // and does not dereference it.
    sip_iport with_ua = {5062, 0, 0, (void *)&with_ua}, without_ua = {5060, 0, 0, nullptr};
    sip_iport *saved[2] = {profiles[2].iport, profiles[3].iport};
    profiles[2].iport = &without_ua;
    profiles[3].iport = &with_ua;
    EXPECT_EQ((void *)&with_ua, get_nua_by_port(5062, 1));
    EXPECT_EQ(nullptr, get_nua_by_port(0, 1)) << "5060 has no user agent";
    EXPECT_EQ(nullptr, get_nua_by_port(5070, 0));
    // The profiles are global and would otherwise keep pointers to locals of this test.
    profiles[2].iport = saved[0];
    profiles[3].iport = saved[1];
}

TEST_F(GluePorts, ClockJumps)
{
    accounts[0].reg_status.registered_since = 5000;
    accounts[4].reg_status.registered_since = 7000;
    size_t mark = log_mark();
    check_timeshift(100000, 186400); // a day forward
    EXPECT_FALSE(logged_since(mark, "Detected timeshift"));
    EXPECT_EQ(5000, accounts[0].reg_status.registered_since);

    // The step of -10 is added to each registration time that is set: 5000 becomes 4990 and 7000
    // becomes 6990. Zero means not registered and must not turn into -10.
    check_timeshift(100000, 99990); // ten seconds back
    EXPECT_TRUE(logged_since(mark, "Detected timeshift"));
    EXPECT_EQ(4990, accounts[0].reg_status.registered_since);
    EXPECT_EQ(6990, accounts[4].reg_status.registered_since);
    EXPECT_EQ(0, accounts[1].reg_status.registered_since) << "never registered: unchanged";
}

TEST_F(GluePorts, CallOnTheProgramsBehalf)
{
    ASSERT_EQ(0, create_outgoing_call(2, "*21*300#", 0));
    auto got = sip_received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(msg_call, i32_at(got[0], 0));
    uint32_t call_id = (uint32_t)i32_at(got[0], 4);
    EXPECT_GT(call_id, 0u);
    EXPECT_EQ(0, got[0][9]) << "service-call flag";
    std::lock_guard<std::mutex> lock(g_sent_mutex);
    int invites = 0;
    // With the destination at index 0, the message id is at 1, the call id at 2 to 5 and the line
    // at 6. The call id must equal the one in the "sip" record, which ties both messages to the
    // same call.
    for (const auto &f : g_sent)
        if (f[0] == MODULE_PHONE && f[1] == eCallSendInvite && f[6] == 2 && (uint32_t)i32_at(f, 2) == call_id)
            invites++;
    EXPECT_EQ(1, invites) << "the UI program hears of the call";
}

// Option 120 fills the first profile's server entries; option 15 the empty domains.
TEST_F(GluePorts, DhcpOption120)
{
    // In the table, result 1 goes with registrars taken from the option and outbound mode switched
    // on. A configured registrar gives 0 and stays, yet the proxy entry is still filled from the
    // option.
    struct Case {
        const char *what;
        const char *option;       // nullptr: no row
        const char *registrar0;   // configured in entry 0
        int outbound;
        int result;
        std::vector<std::string> registrars, proxies;
        int outbound_after, proxy_count;
    } cases[] = {
        {"two servers, none configured", "10.1.1.1 10.1.1.2", "", 0, 1,
         {"10.1.1.1", "10.1.1.2", "", "", ""}, {"10.1.1.1", "10.1.1.2", "", "", ""}, 1, 2},
        {"a configured registrar is kept", "10.1.1.1", "10.9.9.9", 0, 0,
         {"10.9.9.9", "", "", "", ""}, {"10.1.1.1", "", "", "", ""}, 0, 0},
        {"six addresses fill five entries", "10.1.1.1 10.1.1.2 10.1.1.3 10.1.1.4 10.1.1.5 10.1.1.6", "", 0, 1,
         {"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"},
         {"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5"}, 1, 5},
        {"no option stored", nullptr, "10.9.9.9", 0, 0, {"10.9.9.9", "", "", "", ""}, {"", "", "", "", ""}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case has filled profile 0, so each case needs fresh defaults before its own
        // registrar is set.
        load_default_config();
        sip_profile &p = profiles[0];
        snprintf(p.servers[0].RegistrationServer, sizeof p.servers[0].RegistrationServer, "%s", c.registrar0);
        p.OutboundMode = c.outbound;
        ASSERT_TRUE(sql("DELETE FROM DHCPOptions"));
        if (c.option) {
            ASSERT_TRUE(sql(std::string("INSERT INTO DHCPOptions(optId, Value) VALUES (120, '") + c.option + "')"));
        }
        EXPECT_EQ(c.result, dhcp_load_option_120(0));
        // The expected lists are indexed up to VOIP_PROXIES, so each must hold at least that many
        // strings, empty ones included.
        for (int i = 0; i < VOIP_PROXIES; i++) {
            EXPECT_EQ(c.registrars[i], p.servers[i].RegistrationServer) << i;
            EXPECT_EQ(c.proxies[i], p.servers[i].ProxyServer) << i;
        }
        EXPECT_EQ(c.outbound_after, p.OutboundMode);
        if (c.result) {
            EXPECT_EQ(c.proxy_count, p.proxy_count);
            EXPECT_EQ(c.proxy_count, p.dhcp_server_count);
            EXPECT_EQ(0, p.current_server);
        }
    }

    // Servers taken from the option, then the option emptied: restart with the configured ones.
    load_default_config();
    ASSERT_TRUE(sql("DELETE FROM DHCPOptions; INSERT INTO DHCPOptions(optId, Value) VALUES (120, '10.1.1.1')"));
    EXPECT_EQ(1, dhcp_load_option_120(0));
    // The configuration is not reloaded between the two loads: the second must find a profile
    // still holding the option's server, since losing that server is what raises the stop flag.
    ASSERT_TRUE(sql("UPDATE DHCPOptions SET Value='' WHERE optId=120"));
    EXPECT_EQ(0, dhcp_load_option_120(0));
    EXPECT_EQ(1, stop_flag.load());
    // The flag is global; left set, it would look like a stop request to later tests.
    stop_flag.store(0);
}

TEST_F(GluePorts, DhcpNoticeOfTheDomain)
{
    ASSERT_TRUE(sql("DELETE FROM DHCPOptions; INSERT INTO DHCPOptions(optId, Value) VALUES (15, 'dhcp.example')"));
    snprintf(profiles[1].Domain, sizeof profiles[1].Domain, "own.example");
    // Byte 0 is the message id and byte 6 the changed flag of option 15. Byte 16, the flag of
    // option 120, stays 0, so this notice reports the domain alone.
    std::vector<uint8_t> notice(17, 0);
    notice[0] = 142;
    notice[6] = 1;
    processDhcpOptionsChanged(notice.data(), (uint32_t)notice.size());
    EXPECT_STREQ("dhcp.example", profiles[0].Domain);
    EXPECT_STREQ("own.example", profiles[1].Domain);
    EXPECT_STREQ("dhcp.example", profiles[7].Domain);
    auto got = sip_received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(msg_restart, i32_at(got[0], 0));
    EXPECT_EQ(1, i32_at(got[0], 8)) << "lines mask: account 1";
    EXPECT_EQ(2, i32_at(got[0], 12));
    sql("DELETE FROM DHCPOptions");
}
