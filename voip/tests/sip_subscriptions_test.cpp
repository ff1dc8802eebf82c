// BLF keys, message waiting and check-sync against real peers: kamailio as registrar, SIPp as
// subscription server, notifier and check-sync sender; the test plays the UI program
// (module 6) and the provisioning program (module 13) on the real broker.
#include "glue_fixture.h"
#include "sip_account_tree.h"
#include "sipp_answers.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "testing/BusClient.h"
#include "testing/Files.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

using namespace glue;

namespace {

env g_env;
const std::string &g_root = core_test::root();
const std::string SCENARIOS = phone_test::sourcePath("voip/tests/sipp/");

// One entry of IPC 120; a reload flag arrives as {-1, -1, -1}.
struct blf_update {
    int row, direction, state;
    bool operator==(const blf_update &o) const { return row == o.row && direction == o.direction && state == o.state; }
};

std::ostream &operator<<(std::ostream &os, const blf_update &u)
{
    return os << "{" << u.row << "," << u.direction << "," << u.state << "}";
}

// A SIPp run in its own thread, joined by wait().
struct sipp_thread {
    phone_test::SippRun run;
    std::thread thread;
    int rc = -2;
    // Returns once SIPp listens: a request sent to a closed port fails at once.
    void start(int timeout_ms = 40000)
    {
        thread = std::thread([this, timeout_ms] { rc = phone_test::runSipp(run, timeout_ms); });
        EXPECT_TRUE(waitFor([&] { return phone_test::udpPortBound(run.localPort); }, 10000, 20)) << run.name;
    }
    int wait()
    {
        if (thread.joinable())
            thread.join();
        return rc;
    }
    ~sipp_thread() { wait(); }
};

struct SipSubscriptions : ::testing::Test {
    voip_process voip;
    phone_test::Kamailio kamailio;
    // The phone's, kamailio's and SIPp's ports; the kernel may hand out one port twice.
    std::vector<int> ports = phone_test::freeUdpTcpPorts(3);
    int port = ports[0], registrar_port = ports[1], server_port = ports[2];
    int ui = -1, provisioning = -1;
    std::vector<std::vector<uint8_t>> ui_frames; // every frame to the UI so far

    void SetUp() override
    {
        ASSERT_TRUE(kamailio.start(g_root + "/kamailio", "127.0.0.1", registrar_port, {{"1001", "secret"}}))
            << kamailio.log();
    }

    void TearDown() override
    {
        stop(voip.pid);
        g_env.finish();
        kamailio.stop();
    }

    std::string registrar() const { return "127.0.0.1:" + std::to_string(registrar_port); }
    std::string server() const { return "127.0.0.1:" + std::to_string(server_port); }
    std::string log() const { return voip.output() + phone_test::readFile(g_root + "/var/log/voip.trace"); }

    // Account 1 registered at kamailio, its subscriptions at SIPp.
    std::string tree()
    {
        std::string t = register_tree(port, "udp", registrar(), "secret");
        const std::string sub = "config.VoIP.Accounts.Account1.SIP.Subscriptions ";
        t = tree_set(t, sub + "Server", server());
        t = tree_set(t, sub + "Interval", "3");
        t = tree_set(t, sub + "ReSubscribeInterval", "5");
        // In-dialog NOTIFYs with an Event, subscription ones included, are refused without it.
        return tree_set(t, "config.VoIP.Accounts.Account1.SupplementaryServices.NotifyEvents Enable", "true");
    }

    // before_voip runs on the laid-out run root before the SIP program starts.
    void start(const std::string &tree, const std::function<void()> &before_voip = {})
    {
        g_env.bind_sip = false;
        g_env.start(tree, true);
        if (before_voip)
            before_voip();
        ui = g_env.broker.connectModule(MODULE_PHONE);
        provisioning = g_env.broker.connectModule(MODULE_PELLAM);
        ASSERT_GE(ui, 0);
        ASSERT_GE(provisioning, 0);
        voip.notify.reset();
        g_env.start_voip(voip);
        ASSERT_EQ("READY=1", voip.notify->receive(20000)) << log();
    }

    phone_test::SippRun sipp(const std::string &scenario, const std::string &name)
    {
        phone_test::SippRun run;
        run.scenario = SCENARIOS + scenario;
        run.target = "127.0.0.1:" + std::to_string(port);
        run.localPort = server_port;
        run.artefacts = g_root + "/var/log";
        run.name = name;
        return run;
    }

    // Reads what reached fd until done() holds or timeout_ms passed; UI frames are kept.
    std::vector<std::vector<uint8_t>> read_frames(int fd, int timeout_ms,
                                                  const std::function<bool(const std::vector<uint8_t> &)> &done)
    {
        std::vector<std::vector<uint8_t>> got;
        auto end = clock::now() + std::chrono::milliseconds(timeout_ms);
        while (clock::now() < end) {
            phone_test::BusFrame f;
            if (!phone_test::recvFrame(fd, &f, 100))
                continue;
            got.push_back(f.payload);
            if (fd == ui)
                ui_frames.push_back(f.payload);
            if (done(f.payload))
                break;
        }
        return got;
    }

    // One parameter of a phone key changed through the configuration daemon.
    static void set_key(const std::string &key, const char *param, const std::string &value)
    {
        config_object *obj = create_config_object(0);
        obj->begin(obj, MODULE_CONFIG, eSet);
        obj->add(obj, ("config.UserInterface.Buttons." + key).c_str(), param, value.c_str());
        obj->send(obj);
        free_config_object(obj);
    }

    // True when an IPC 149 reaches provisioning within timeout_ms.
    bool check_sync_sent(int timeout_ms)
    {
        auto got = read_frames(provisioning, timeout_ms, [](const std::vector<uint8_t> &p) { return p[0] == 149; });
        return !got.empty() && got.back()[0] == 149;
    }

    std::vector<blf_update> blf_updates() const
    {
        std::vector<blf_update> out;
        for (const auto &p : ui_frames) {
            if (p.size() < 4 || p[0] != 120)
                continue;
            if (p[1])
                out.push_back({-1, -1, -1});
            int n = p[2] | p[3] << 8;
            for (int i = 0; i < n && 4 + 6 * i + 6 <= (int)p.size(); i++)
                out.push_back({i32_at(p, 4 + 6 * i), p[4 + 6 * i + 4], p[4 + 6 * i + 5]});
        }
        return out;
    }

    void message_waiting(const char *scenario);

    std::string query(const char *db, const std::string &sql)
    {
        std::string out = g_root + "/var/log/sqlite.out";
        phone_test::ChildProcess q;
        q.start({"sqlite3", "-cmd", ".timeout 3000", g_env.db(db), sql}, out);
        q.exitCode(kCommandLimitMs);
        std::string v = phone_test::readFile(out);
        unlink(out.c_str());
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
            v.pop_back();
        return v;
    }
};

}  // namespace

// Two keys watch 2001 on account 1: one SUBSCRIBE and one BLF row. The notifier's documents
// become the key's state for the UI, its dialogs rows and pickup notices; a version gap makes
// the phone refresh; an ended subscription is renewed at once, and only after a pause when the
// server ends it again within the re-subscribe interval (the second end here).
TEST_F(SipSubscriptions, BlfKeyFollowsTheNotifierAndRenewsWithAPause)
{
    std::string t = tree();
    for (const char *key : {"F5", "F6"}) {
        t = tree_set(t, std::string("config.UserInterface.Buttons.") + key + " Function", "BLF");
        t = tree_set(t, std::string("config.UserInterface.Buttons.") + key + " Params", "Account=1,Number=2001");
    }
    t = tree_set(t, "config.Features.Pickup.Notification Enable", "true");
    // Each dialog the phone makes runs the whole scenario; the third one only comes after the
    // pause that follows the second end within the re-subscribe interval.
    sipp_thread notifier{sipp("blf_notifier.xml", "sipp-blf"), {}};
    notifier.run.extra = {"-m", "3"};
    notifier.start(60000);
    start(t);
    read_frames(ui, 20000, [&](const std::vector<uint8_t> &) { return blf_updates().size() >= 1; });
    ASSERT_EQ(0, notifier.wait()) << phone_test::sippLogs(notifier.run) << log();
    read_frames(ui, 300, [](const std::vector<uint8_t> &) { return false; });
    EXPECT_EQ("0", query("monitoring_blf.db", "SELECT count(*) FROM SIPDialogs;"));
    std::string l = log();
    // The stack answers every NOTIFY of the subscriptions; the engine adds no second answer.
    EXPECT_FALSE(sipp_answers::answered_twice(l)) << l;
    EXPECT_GE(phone_test::countOf(l, "next SUBSCRIBE in"), 1u) << l;
    // The second key took the first one's subscription: one SUBSCRIBE until the first end.
    std::string first_dialog = l.substr(0, l.find("NOTIFY substate terminated"));
    EXPECT_EQ(1u, phone_test::countOf(first_dialog, "start blf subscription for number 2001")) << l;

    std::vector<blf_update> updates;
    bool reloaded = false;
    for (const blf_update &u : blf_updates()) {
        if (u.row == -1)
            reloaded = true;
        else
            updates.push_back(u);
    }
    EXPECT_TRUE(reloaded) << "the ended subscription's row was deleted";
    ASSERT_GE(updates.size(), 3u);
    int row = updates[0].row;
    EXPECT_GT(row, 0);
    EXPECT_EQ(std::vector<blf_update>({{row, 1, 5}, {row, 0, 1}, {row, 0, 0}}),
              std::vector<blf_update>(updates.begin(), updates.begin() + 3))
        << "confirmed beats early and gives its direction; no dialog is 1; an ended subscription 0";

    // Pickup notices: each dialog as it came, then state 1 as each ended.
    std::vector<std::pair<int, int>> notices;
    for (const auto &p : ui_frames)
        if (p.size() == 6 && p[0] == 161 && i32_at(p, 1) > 0) // -1: the start's "all rows"
            notices.push_back({i32_at(p, 1), p[5]});
    std::string shown;
    for (const auto &n : notices)
        shown += std::to_string(n.first) + ":" + std::to_string(n.second) + " ";
    ASSERT_GE(notices.size(), 4u) << shown;
    EXPECT_EQ(4, notices[0].second);
    EXPECT_EQ(5, notices[1].second);
    EXPECT_EQ(std::make_pair(notices[0].first, 1), notices[2]);
    EXPECT_EQ(std::make_pair(notices[1].first, 1), notices[3]);
    EXPECT_NE(std::string::npos, l.find("user identity number: 12345678"));
    EXPECT_NE(std::string::npos, l.find("need restart subscription"));
}

// A server that no longer knows the subscription (481 to a refresh) gets a new one at once,
// and the next one only after a pause when that happens again within the re-subscribe
// interval.
TEST_F(SipSubscriptions, ForgottenSubscriptionIsRenewedWithAPause)
{
    std::string t = tree();
    t = tree_set(t, "config.UserInterface.Buttons.F5 Function", "BLF");
    t = tree_set(t, "config.UserInterface.Buttons.F5 Params", "Account=1,Number=2001");
    sipp_thread server{sipp("blf_refused.xml", "sipp-blf-refused"), {}};
    server.run.extra = {"-m", "3"};
    server.start(60000);
    start(t);
    ASSERT_EQ(0, server.wait()) << phone_test::sippLogs(server.run) << log();
    std::string l = log();
    // The pause comes between the second and the third dialog.
    size_t pause = l.find("next SUBSCRIBE in");
    ASSERT_NE(std::string::npos, pause) << l;
    EXPECT_EQ(2u, phone_test::countOf(l.substr(0, pause), "start blf subscription for number 2001")) << l;
}

// Key settings changed through the configuration daemon: a key that leaves a shared
// subscription hands it over without an un-SUBSCRIBE and subscribes its new number; keys that
// stop being BLF end their subscriptions with Expires 0, their rows go and the UI reloads.
TEST_F(SipSubscriptions, KeySettingsChangesRestartTheSubscriptions)
{
    // No refresh within the test: each dialog's second SUBSCRIBE must be its end, however
    // long the loaded machine takes between the settings changes.
    std::string t = tree_set(tree(), "config.VoIP.Accounts.Account1.SIP.Subscriptions Interval", "3600");
    for (const char *key : {"F5", "F6"}) {
        t = tree_set(t, std::string("config.UserInterface.Buttons.") + key + " Function", "BLF");
        t = tree_set(t, std::string("config.UserInterface.Buttons.") + key + " Params", "Account=1,Number=2001");
    }
    sipp_thread server{sipp("blf_accept.xml", "sipp-blf-accept"), {}};
    server.run.extra = {"-m", "2"}; // one run per dialog: 2001, then 2003
    server.start(40000);
    start(t);
    auto rows = [&] { return query("monitoring_blf.db", "SELECT number FROM BLF ORDER BY number;"); };
    ASSERT_TRUE(waitFor([&] { return rows() == "2001"; }, 15000, 100)) << log();

    set_key("F6", "Params", "Account=1,Number=2003");
    ASSERT_TRUE(waitFor([&] { return rows() == "2001\n2003"; }, 10000, 100)) << log();

    size_t before = ui_frames.size();
    set_key("F5", "Function", "");
    set_key("F6", "Function", "");
    EXPECT_EQ(0, server.wait()) << phone_test::sippLogs(server.run) << log();
    std::string messages = phone_test::readFile(server.run.artefacts + "/" + server.run.name + ".messages");
    // One SUBSCRIBE per number; each dialog ended once, toward the server's Contact.
    EXPECT_EQ(1u, phone_test::countOf(messages, "SUBSCRIBE sip:2001@"));
    EXPECT_EQ(1u, phone_test::countOf(messages, "SUBSCRIBE sip:2003@"));
    EXPECT_EQ(2u, phone_test::countOf(messages, "SUBSCRIBE sip:blf@")) << messages;
    EXPECT_TRUE(waitFor([&] { return rows().empty(); }, 10000, 100)) << log();
    read_frames(ui, 2000, [&](const std::vector<uint8_t> &) {
        for (size_t i = before; i < ui_frames.size(); i++)
            if (ui_frames[i][0] == 120 && ui_frames[i].size() >= 2 && ui_frames[i][1] == 1)
                return true;
        return false;
    });
    bool reload = false;
    for (size_t i = before; i < ui_frames.size(); i++)
        reload |= ui_frames[i][0] == 120 && ui_frames[i].size() >= 2 && ui_frames[i][1] == 1;
    EXPECT_TRUE(reload) << "the UI reloads its BLF table";
}

// Message waiting with the server running scenario: the summary reaches the UI, a body of
// another type does not; the Subscriptions row follows the subscription until the server
// refuses its refresh.
void SipSubscriptions::message_waiting(const char *scenario)
{
    std::string t = tree_set(tree(), "config.VoIP.Accounts.Account1.SIP.Subscriptions EnableMWI", "true");
    sipp_thread notifier{sipp(scenario, "sipp-mwi"), {}};
    notifier.start();
    // The row is Active only between the server's 200 and its refusal of the refresh, about a
    // second: every state written is kept, so a slow look does not miss it.
    start(t, [&] {
        query("monitoring.db", "CREATE TABLE StatesSeen(State TEXT); "
                               "CREATE TRIGGER keep_state AFTER UPDATE OF State ON Subscriptions WHEN new.Account = 1 "
                               "BEGIN INSERT INTO StatesSeen VALUES(new.State); END;");
    });
    auto got = read_frames(ui, 20000, [](const std::vector<uint8_t> &p) { return p[0] == 117; });
    ASSERT_FALSE(got.empty());
    const std::vector<uint8_t> &mwi = got.back();
    ASSERT_EQ(117, mwi[0]) << log();
    ASSERT_GE(mwi.size(), 22u);
    EXPECT_EQ(0, mwi[1]);
    EXPECT_EQ(std::vector<int>({1, 2, 8, 1, 2}),
              std::vector<int>({i32_at(mwi, 2), i32_at(mwi, 6), i32_at(mwi, 10), i32_at(mwi, 14), i32_at(mwi, 18)}));
    EXPECT_TRUE(waitFor([&] {
        return query("monitoring.db", "SELECT count(*) FROM StatesSeen WHERE State = 'Active';") != "0";
    }, 5000, 50)) << log();
    ASSERT_EQ(0, notifier.wait()) << phone_test::sippLogs(notifier.run) << log();
    // Both NOTIFYs belong to the subscription: the stack answers each once (the text/plain one
    // too), and the engine's answer does not follow as a second one.
    std::string trace = phone_test::readFile(notifier.run.artefacts + "/" + notifier.run.name + ".messages");
    EXPECT_EQ((std::vector<std::string>{"1 NOTIFY 200", "2 NOTIFY 200"}), sipp_answers::final_answers(trace, "NOTIFY"))
        << trace;
    EXPECT_FALSE(sipp_answers::answered_twice(log())) << log();
    EXPECT_TRUE(waitFor([&] {
        return query("monitoring.db", "SELECT State || '|' || Number || '|' || Expires FROM Subscriptions "
                                      "WHERE Account = 1;") == "Not subscribe||0";
    }, 10000, 100)) << log();
    read_frames(ui, 300, [](const std::vector<uint8_t> &) { return false; });
    int summaries = 0;
    for (const auto &p : ui_frames)
        summaries += p[0] == 117;
    EXPECT_EQ(1, summaries) << "the text/plain body reached the UI";
    EXPECT_NE(std::string::npos, log().find("sip content type: text/plain is unknown"));
}

TEST_F(SipSubscriptions, MessageWaitingReachesTheUiAndItsRowFollowsTheSubscription)
{
    message_waiting("mwi_notifier.xml");
}

// The server may notify before it answers the SUBSCRIBE: that first summary is not lost.
TEST_F(SipSubscriptions, MessageWaitingNotifiedBeforeTheSubscribeIsAnswered)
{
    message_waiting("mwi_notify_first.xml");
}

// check-sync from the registrar's address is taken and its Event decides the flags; from any
// other address it is refused; every out-of-dialog handle goes after its answer.
TEST_F(SipSubscriptions, CheckSyncOnlyFromTheAccountsServers)
{
    start(tree_set(tree(), "config.System.Autoprovision.Common UseCheckSync", "true"));
    ASSERT_TRUE(waitFor([&] { return log().find("successfully registered") != std::string::npos; }, 15000)) << log();
    struct Case {
        const char *event;
        std::vector<uint8_t> flags;
    } cases[] = {
        {"check-sync", {1, 1, 0}},
        {"check-sync;reboot=true", {1, 1, 1}},
        {"check-sync;reboot=false", {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        phone_test::SippRun run = sipp("check_sync_200.xml", "sipp-check-sync");
        run.localPort = 0;
        run.extra = {"-set", "event", c.event};
        ASSERT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << log();
        auto got = read_frames(provisioning, 5000, [](const std::vector<uint8_t> &p) { return p[0] == 149; });
        ASSERT_FALSE(got.empty());
        ASSERT_GE(got.back().size(), 4u);
        EXPECT_EQ(c.flags, std::vector<uint8_t>(got.back().begin() + 1, got.back().begin() + 4));
    }

    phone_test::SippRun stranger = sipp("check_sync_403.xml", "sipp-stranger");
    stranger.localPort = 0;
    stranger.localAddress = "127.0.0.2";
    stranger.extra = {"-set", "event", "check-sync;reboot=true"};
    EXPECT_EQ(0, phone_test::runSipp(stranger, 15000)) << phone_test::sippLogs(stranger) << log();
    EXPECT_FALSE(check_sync_sent(300)) << "no IPC 149 for a stranger";
    EXPECT_NE(std::string::npos, log().find("check-sync from 127.0.0.2 refused"));

    phone_test::SippRun many = sipp("check_sync_200.xml", "sipp-many");
    many.localPort = 0;
    many.extra = {"-set", "event", "check-sync", "-m", "100", "-r", "50"};
    ASSERT_EQ(0, phone_test::runSipp(many, 60000)) << phone_test::sippLogs(many) << log();
    std::string l = log();
    size_t last = l.rfind("out-of-dialog NOTIFY handles open: ");
    ASSERT_NE(std::string::npos, last);
    EXPECT_EQ("0", l.substr(last + strlen("out-of-dialog NOTIFY handles open: "), 1));
}

// With check-sync off the server still gets its 200, but nothing reaches provisioning.
TEST_F(SipSubscriptions, CheckSyncOffIsAnsweredAndIgnored)
{
    start(tree());
    ASSERT_TRUE(waitFor([&] { return log().find("successfully registered") != std::string::npos; }, 15000)) << log();
    phone_test::SippRun run = sipp("check_sync_200.xml", "sipp-check-sync-off");
    run.localPort = 0;
    run.extra = {"-set", "event", "check-sync;reboot=true"};
    ASSERT_EQ(0, phone_test::runSipp(run, 15000)) << phone_test::sippLogs(run) << log();
    EXPECT_FALSE(check_sync_sent(300));
}
