// Call fixture: one phone (broker, configuration daemon, network daemon, VoIP) in the test's
// run root, the test playing the UI program (module 6) and the media engine (module 7) with
// every frame they get recorded, the pbx side as a task the program leaves unbound ("net"),
// SIPp as the far end, and readers of the Calls, RTP and history tables.
#ifndef VOIP_CALL_FIXTURE_H
#define VOIP_CALL_FIXTURE_H

#include "glue_fixture.h"

#include <algorithm>
#include <future>

#include "testing/BusRecorder.h"
#include "testing/Files.h"
#include "testing/ItcRelay.h"
#include "testing/Ports.h"
#include "testing/Sipp.h"

namespace call {

using namespace glue;

const std::string SCENARIOS = phone_test::sourcePath("voip/tests/sipp/");

// Key events of IPC 80 (the UI program's numbering).
enum key { KEY_DIGIT = 0, KEY_HOLD = 3, KEY_ANSWER = 6, KEY_MAKE_CALL = 7, KEY_END_CALL = 8 };

// The default tree with every account on one local SIP port, no registration, account 1
// numbered 1001; the SIP program's trace in "voip.trace".
inline std::string call_tree(int port)
{
    std::string tree = default_tree();
    for (int a = 1; a <= 8; a++)
        tree = tree_set(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                        std::to_string(port));
    return tree_set(tree, "config.Trace.Common Mode", "voip.trace");
}

// "config.VoIP.Accounts.AccountN." for account n (1-based).
inline std::string account_node(int n)
{
    return "config.VoIP.Accounts.Account" + std::to_string(n) + ".";
}

// call_tree with account 1 calling through the proxy on a loopback port (parking mode).
inline std::string proxied_tree(int port, int proxy)
{
    const std::string acc = account_node(1) + "SIP.";
    std::string tree = tree_set(call_tree(port), acc + "Proxy.Common ProxyServerMode", "parking");
    return tree_set(tree, acc + "Proxy.ProxyList.Proxy1 ProxyServer", "127.0.0.1:" + std::to_string(proxy));
}

struct phone {
    env bus;
    voip_process voip;
    phone_test::BusRecorder ui{MODULE_PHONE};
    phone_test::BusRecorder media{MODULE_MEDIA};
    std::unique_ptr<phone_test::ItcRelay> net;
    int port = phone_test::freeUdpTcpPort(); // the phone's SIP port (UDP and TCP)

    // Starts the phone on tree (call_tree(port) when empty) and waits until it is ready.
    void start(std::string tree = "")
    {
        if (tree.empty())
            tree = call_tree(port);
        bus.bind_sip = false;
        // libparley is this process's link to the configuration daemon only: the UI and media
        // slots belong to the recorders.
        bus.bus_module = MODULE_CLI;
        bus.bus_socket = "/var/run/cli.sock";
        bus.start(tree, true);
        static const std::vector<uint8_t> ui_groups = {0x80, 0x8A, 0x89, 0x85, 0x8B, 0x81, 0x96, 0x97, 0xFE};
        ASSERT_TRUE(ui.start(bus.broker.socketPath(MODULE_PHONE), ui_groups));
        ASSERT_TRUE(media.start(bus.broker.socketPath(MODULE_MEDIA)));
        net = std::make_unique<phone_test::ItcRelay>(bus.root, "net");
        voip.notify.reset();
        bus.start_voip(voip, net->env());
        ASSERT_EQ("READY=1", voip.notify->receive(20000)) << log();
    }

    void stop()
    {
        stop_pid(voip.pid);
        ui.stop();
        media.stop();
        net.reset();
        bus.finish();
    }

    ~phone() { stop(); }

    static void stop_pid(pid_t &pid) { voip_fixture::stop(pid); }

    // The program's output and its SIP trace.
    std::string log() const { return voip.output() + phone_test::readFile(bus.root + "/var/log/voip.trace"); }

    // --- the UI program ---

    // IPC 80 with key event ev for call_id; second: the second call id, digit or flag field.
    bool key(int ev, int32_t call_id, int32_t second = 0)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(ev).i32(call_id).i32(second).pad_to(530).bytes);
    }

    // The Calls row of an outgoing call as the UI program inserts it: its id, or -1.
    int insert_outgoing_call(const std::string &number, int account = 1)
    {
        std::string id = query("monitoring.db",
                               "INSERT INTO Calls (account, number, direction, status) VALUES (" +
                                   std::to_string(account) + ", '" + number +
                                   "', 'outgoing', 'trying'); SELECT last_insert_rowid();");
        return id.empty() ? -1 : std::stoi(id);
    }

    // Waits for IPC cmd to the UI (recorded at index >= from): its payload, empty on time-out.
    std::vector<uint8_t> ui_wait(uint8_t cmd, int timeout_ms = 10000, size_t from = 0)
    {
        std::vector<uint8_t> p;
        ui.waitCommand(cmd, &p, timeout_ms, from);
        return p;
    }

    std::vector<uint8_t> media_wait(uint8_t cmd, int timeout_ms = 10000, size_t from = 0)
    {
        std::vector<uint8_t> p;
        media.waitCommand(cmd, &p, timeout_ms, from);
        return p;
    }

    // Position of the first recorded IPC cmd in a recorder, -1 when none.
    static int index_of(const phone_test::BusRecorder &r, uint8_t cmd)
    {
        std::vector<uint8_t> c = r.commands();
        for (size_t i = 0; i < c.size(); i++)
            if (c[i] == cmd)
                return (int)i;
        return -1;
    }

    // --- the pbx side: records sent as task "net" ---

    bool to_sip(const std::vector<uint8_t> &record) { return net->send("sip", record); }

    // msg_clear for call_id with a clear reason.
    bool send_clear(uint32_t call_id, int32_t cause, int32_t extra = 0)
    {
        itc_clear_msg m = {};
        m.type = msg_clear;
        m.call_id = call_id;
        m.cause = cause;
        m.extra = extra;
        const uint8_t *b = (const uint8_t *)&m;
        return to_sip(std::vector<uint8_t>(b, b + sizeof m));
    }

    // A record of the pbx side for call_id (type, call id, port, then the fields).
    template <typename T> bool send_record(const T &m)
    {
        const uint8_t *b = (const uint8_t *)&m;
        return to_sip(std::vector<uint8_t>(b, b + sizeof m));
    }

    // msg_sscc_number for call_id: the engine sends it to the peer as an sscc INFO (scenarios
    // wait for one to know the test is ready).
    bool send_sscc(uint32_t call_id, const std::string &text)
    {
        itc_sscc_number_msg m = {};
        m.type = msg_sscc_number;
        m.call_id = call_id;
        snprintf(m.text, sizeof m.text, "%s", text.c_str());
        return send_record(m);
    }

    // --- the shared databases ---

    // The text sqlite3 prints for statement on a database of the run root ("monitoring.db",
    // "history.db"), trailing newline removed.
    std::string query(const std::string &db_name, const std::string &statement)
    {
        std::string path = db_name == "history.db" ? bus.root + "/mnt/nand/phone_data/call_history/history.db"
                                                   : bus.db(db_name.c_str());
        std::string out = bus.root + "/var/log/sqlite.out";
        phone_test::ChildProcess q;
        // The program writes these files too: wait for its locks as it waits for ours.
        q.start({"sqlite3", "-cmd", ".timeout 2000", path, statement}, out);
        q.exitCode(kCommandLimitMs);
        std::string v = phone_test::readFile(out);
        unlink(out.c_str());
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
            v.pop_back();
        return v;
    }

    // One column of a Calls row; empty when the row does not exist.
    std::string call_column(int call_id, const std::string &column)
    {
        return query("monitoring.db", "SELECT " + column + " FROM Calls WHERE id = " + std::to_string(call_id) + ";");
    }

    int calls_count() { return std::stoi("0" + query("monitoring.db", "SELECT count(*) FROM Calls;")); }

    // Columns of the newest history row, '|'-separated; empty when there is none.
    std::string last_history(const std::string &columns)
    {
        return query("history.db", "SELECT " + columns + " FROM HistoryCalls ORDER BY id DESC LIMIT 1;");
    }

    // --- SIPp ---

    // A run of scenario (a file of voip/tests/sipp/) against the phone, calling user; its logs
    // go to the run root's log folder under name. header: the scenario's one extra header line.
    phone_test::SippRun sipp(const std::string &scenario, const std::string &name = "sipp",
                             const std::string &header = "X-Fixture: 1", const std::string &user = "1001")
    {
        phone_test::SippRun run;
        run.scenario = SCENARIOS + scenario;
        run.target = "127.0.0.1:" + std::to_string(port);
        // The test's run root, known before the phone starts (bus.root is set by the start).
        run.artefacts = core_test::root() + "/var/log";
        run.name = name;
        run.extra = {"-s", user, "-key", "headers", header};
        // The offer of the caller scenarios: G.711 both ways and telephone-event.
        set_keys(run, {{"formats", "0 8 101"},
                       {"a1", "a=rtpmap:0 PCMU/8000"},
                       {"a2", "a=rtpmap:8 PCMA/8000"},
                       {"a3", "a=rtpmap:101 telephone-event/8000"}});
        return run;
    }

    // SIPp listening on port proxy (the address of proxied_tree) as the callee of our calls.
    phone_test::SippRun callee(const std::string &scenario, int proxy)
    {
        phone_test::SippRun run = sipp(scenario, "callee");
        run.localPort = proxy;
        run.extra = {};
        return run;
    }

    // The UI program inserts the row of a call to number on account 1 and presses make-call:
    // the row id, or -1.
    int dial(const std::string &number)
    {
        int id = insert_outgoing_call(number);
        if (id > 0 && !key(KEY_MAKE_CALL, id))
            return -1;
        return id;
    }

    // Sets scenario keywords of a run, replacing an earlier value.
    static void set_keys(phone_test::SippRun &run, const std::vector<std::pair<std::string, std::string>> &keys)
    {
        for (const auto &k : keys) {
            bool set = false;
            for (size_t i = 0; i + 2 < run.extra.size() && !set; i++)
                if (run.extra[i] == "-key" && run.extra[i + 1] == k.first) {
                    run.extra[i + 2] = k.second;
                    set = true;
                }
            if (!set)
                run.extra.insert(run.extra.end(), {"-key", k.first, k.second});
        }
    }

    // Starts run in the background: the future gives SIPp's exit code.
    // A scenario's bound only tells a hang: on a loaded machine a scenario whose steps the
    // test waits on one by one takes longer than any one of them.
    static constexpr int kScenarioLimitMs = 120000;

    static std::future<int> start_sipp(const phone_test::SippRun &run, int timeout_ms = kScenarioLimitMs)
    {
        return std::async(std::launch::async, [run, timeout_ms] { return phone_test::runSipp(run, timeout_ms); });
    }

    // Starts run in the background once it listens on its local port, so that no request of
    // the phone meets a closed port.
    static std::future<int> start_listening_sipp(const phone_test::SippRun &run, int timeout_ms = kScenarioLimitMs)
    {
        std::future<int> f = start_sipp(run, timeout_ms);
        EXPECT_TRUE(phone_test::waitFor([&] { return phone_test::udpPortBound(run.localPort); }, 10000, 20))
            << run.name << " does not listen";
        return f;
    }

    std::string sipp_messages(const phone_test::SippRun &run)
    {
        return phone_test::readFile(run.artefacts + "/" + run.name + ".messages");
    }
};

// Little-endian reads of recorded payloads.
inline uint32_t u32_at(const std::vector<uint8_t> &p, size_t off)
{
    return (uint32_t)i32_at(p, off);
}

}  // namespace call

#endif
