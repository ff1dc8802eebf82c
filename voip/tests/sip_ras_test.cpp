// Remote supplementary services against real peers: SIPp as the feature-event server (the
// subscription and its reports) and as the feature-code server behind the account's proxy
// address (the service calls); the configuration daemon's tree file shows what was written
// back (eSet) and saved (eSave).
#include "call_fixture.h"
#include "sip_account_tree.h"
#include "sipp_answers.h"

#include "testing/Kamailio.h"

#include "phone/config_object.h"

using namespace call;

namespace {

// node, parameter, value
using setting = std::array<std::string, 3>;

const std::string SS = "SupplementaryServices.";

std::string ss_node(int account, const std::string &group)
{
    return account_node(account) + SS + group;
}

struct SipRemoteServices : ::testing::Test {
    std::unique_ptr<phone> p;
    int server = 0; // feature-event server
    int codes = 0;  // feature-code server (the account's proxy)

    // Accounts 1 (and 3) subscribing at the feature-event server and dialling codes through
    // the feature-code server; the RAS sync is switched on later by the test.
    std::string tree(const std::vector<setting> &extra)
    {
        std::string t = call_tree(p->port);
        for (int a : {1, 3}) {
            const std::string sip = account_node(a) + "SIP.";
            t = tree_set(t, sip + "Common AuthUsername", "100" + std::to_string(a));
            t = tree_set(t, sip + "Proxy.Common ProxyServerMode", "parking");
            t = tree_set(t, sip + "Proxy.ProxyList.Proxy1 ProxyServer", "127.0.0.1:" + std::to_string(codes));
            t = tree_set(t, sip + "Subscriptions Server", "127.0.0.1:" + std::to_string(server));
            t = tree_set(t, sip + "Subscriptions Interval", "60");
            t = tree_set(t, ss_node(a, "NotifyEvents") + " Enable", "true");
        }
        for (const setting &s : extra)
            t = tree_set(t, s[0] + " " + s[1], s[2]);
        return t;
    }

    void start(const std::vector<setting> &extra)
    {
        p = std::make_unique<phone>();
        server = phone_test::freeUdpTcpPort();
        codes = phone_test::freeUdpTcpPort();
        unlink((core_test::root() + "/var/log/voip.trace").c_str()); // no line of an earlier phone
        p->start(tree(extra));
    }

    // The notifier's scenario with its content type, body and tail, written into the run root.
    phone_test::SippRun notifier(const std::string &name, const std::string &type, const std::string &body,
                                 const std::string &tail = "")
    {
        std::string text = phone_test::readFile(SCENARIOS + "ras_notifier.xml");
        text.replace(text.find("%TYPE%"), 6, type);
        text.replace(text.find("%BODY%"), 6, body);
        text.replace(text.find("%TAIL%"), 6, tail);
        std::string path = p->bus.root + "/var/log/" + name + ".xml";
        phone_test::writeFile(path, text);
        phone_test::SippRun run = p->sipp("ras_notifier.xml", name);
        run.scenario = path;
        run.localPort = server;
        run.extra = {};
        return run;
    }

    // The feature-code server taking count service calls.
    phone_test::SippRun code_server(const std::string &name, int count)
    {
        phone_test::SippRun run = p->sipp("service_code.xml", name);
        run.localPort = codes;
        run.extra = {"-m", std::to_string(count)};
        return run;
    }

    // eSet to the configuration daemon, as the web interface would.
    void set_config(const std::vector<setting> &items)
    {
        config_object *obj = create_config_object(0);
        ASSERT_NE(nullptr, obj);
        obj->begin(obj, MODULE_CONFIG, eSet);
        for (const setting &s : items)
            obj->add(obj, s[0].c_str(), s[1].c_str(), s[2].c_str());
        EXPECT_EQ(0, obj->send(obj));
        obj->release(obj);
        free_config_object(obj);
    }

    // The line of a parameter in the daemon's saved tree file.
    bool saved(const setting &s)
    {
        std::string file = phone_test::readFile(p->bus.root + "/etc/config/phone.conf");
        std::string line = s[0] + " " + s[1] + (s[2].empty() ? "" : " " + s[2]) + "\n";
        return file.find(line) != std::string::npos;
    }

    std::string log() { return p->log(); }
};

std::string forwarding(const std::string &type, const std::string &status, const std::string &to)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ForwardingEvent xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\">\n"
           "<device>1001</device>\n"
           "<forwardingType>" + type + "</forwardingType>\n"
           "<forwardStatus>" + status + "</forwardStatus>\n"
           "<forwardTo>" + to + "</forwardTo>\n"
           "</ForwardingEvent>";
}

std::string dnd(const std::string &on)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoNotDisturbEvent xmlns=\"http://www.ecma-international.org/"
           "standards/ecma-323/csta/ed3\"><device>1001</device><doNotDisturbOn>" + on +
           "</doNotDisturbOn></DoNotDisturbEvent>";
}

const std::string FEATURE_EVENT = "application/x-as-feature-event+xml";
const std::string MULTIPART = "multipart/mixed;boundary=unique-boundary-1";

std::string part(const std::string &body)
{
    return "--unique-boundary-1\nContent-Type: " + FEATURE_EVENT + "\n\n" + body + "\n";
}

std::vector<setting> codes_of(int account, const std::string &service, const std::string &on, const std::string &off)
{
    return {{ss_node(account, service), "RemoteOnCode", on}, {ss_node(account, service), "RemoteOffCode", off}};
}

std::vector<setting> operator+(std::vector<setting> a, const std::vector<setting> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Report {
    const char *name;
    int account;
    std::vector<setting> settings;
    std::string content_type, body;
    std::vector<setting> written; // lines the saved tree must hold
    std::vector<setting> kept;    // lines it must still hold
    std::vector<std::string> dialled; // request-URI users at the feature-code server
    std::vector<std::string> logged;
};

// Each report as the server sends it after the RAS sync was switched on: the modes, numbers
// and codes that follow, and what is saved.
TEST_F(SipRemoteServices, ServerReportsAreWrittenBackAndDialled)
{
    const std::string long_number = "4930123456789012345678901234567890"; // 34 digits
    const Report reports[] = {
        {"busy forward on, multipart over several lines", 1, codes_of(1, "CFB", "*90*", "#90#"), MULTIPART,
         part(forwarding("forwardBusy", "true", "2001")) + "--unique-boundary-1--",
         {{ss_node(1, "CFB"), "Enable", "true"}, {ss_node(1, "CFB"), "Number", "2001"}},
         {},
         {"*90*2001"},
         {"service: CFB, user defined mode: Disabled, server returned mode: Remote"}},
        {"busy forward on without an off code", 1, codes_of(1, "CFB", "*90*", ""), FEATURE_EVENT,
         forwarding("forwardBusy", "true", "2001"),
         {{ss_node(1, "CFB"), "Enable", "true"}, {ss_node(1, "CFB"), "Number", "2001"}},
         {},
         {},
         {"server returned mode: Local"}},
        {"do-not-disturb off while remote", 1,
         codes_of(1, "DND", "*78", "*79") + std::vector<setting>{{ss_node(1, "DND"), "Enable", "true"}},
         FEATURE_EVENT, dnd("false"),
         {{ss_node(1, "DND"), "Enable", "false"}},
         {},
         {"*79"},
         {"service: DND, user defined mode: Remote, server returned mode: Disabled"}},
        {"multipart whose second part has no document", 1, codes_of(1, "CFB", "*90*", "#90#"), MULTIPART,
         part(forwarding("forwardBusy", "true", "2001")) + "--unique-boundary-1\nContent-Type: " + FEATURE_EVENT +
             "\nContent-Length: 0\n\n--unique-boundary-1--",
         {},
         {{ss_node(1, "CFB"), "Enable", "false"}, {ss_node(1, "CFB"), "Number", ""}},
         {},
         {"feature-event part without a document"}},
        // Refused, the number leaves a forward without one: no forward, and no on code dialled.
        {"a forward number that would break a header", 1, codes_of(1, "CFU", "*72*", "#72#"), FEATURE_EVENT,
         forwarding("forwardImmediate", "true", "&lt;sip:2001@evil&gt;"),
         {},
         {{ss_node(1, "CFU"), "Enable", "false"}, {ss_node(1, "CFU"), "Number", ""}},
         {},
         {"CFU forward number from the server refused", "CFU on without a number, taken as off"}},
        {"an unconditional forward on without a number", 1, {}, FEATURE_EVENT,
         forwarding("forwardImmediate", "true", ""),
         {},
         {{ss_node(1, "CFU"), "Enable", "false"}, {ss_node(1, "CFU"), "Number", ""}},
         {},
         {"CFU on without a number, taken as off"}},
        {"a forward number longer than 29 characters", 1, codes_of(1, "CFU", "*72*", "#72#"), FEATURE_EVENT,
         forwarding("forwardImmediate", "true", long_number),
         {{ss_node(1, "CFU"), "Number", long_number}},
         {},
         {"*72*" + long_number},
         {}},
        {"a report for account 3", 3,
         codes_of(3, "CFB", "*90*", "#90#") + codes_of(1, "CFB", "*90*", "#90#") +
             std::vector<setting>{{account_node(3) + "Common", "Enable", "true"},
                                  {account_node(3) + "Common", "Number", "1003"}},
         FEATURE_EVENT, forwarding("forwardBusy", "true", "3001"),
         {{ss_node(3, "CFB"), "Enable", "true"}, {ss_node(3, "CFB"), "Number", "3001"}},
         {{ss_node(1, "CFB"), "Enable", "false"}, {ss_node(1, "CFB"), "Number", ""}},
         {"*90*3001"},
         {}},
    };
    int n = 0;
    for (const Report &r : reports) {
        SCOPED_TRACE(r.name);
        std::string tag = "ras" + std::to_string(++n);
        start(r.settings);
        phone_test::SippRun events = notifier(tag + "-events", r.content_type, r.body);
        auto events_done = phone::start_listening_sipp(events, 20000);
        phone_test::SippRun dial = code_server(tag + "-codes", (int)r.dialled.size());
        std::future<int> dial_done;
        if (!r.dialled.empty())
            dial_done = phone::start_listening_sipp(dial, 20000);
        set_config({{ss_node(r.account, "Common"), "RASSyncEnable", "true"}});
        ASSERT_EQ(0, events_done.get()) << phone_test::sippLogs(events) << log();
        if (!r.dialled.empty()) {
            EXPECT_EQ(0, dial_done.get()) << phone_test::sippLogs(dial) << log();
            std::string invites = p->sipp_messages(dial);
            for (const std::string &user : r.dialled)
                EXPECT_NE(std::string::npos, invites.find("INVITE sip:" + user + "@")) << user << "\n" << invites;
        }
        for (const setting &s : r.written)
            EXPECT_TRUE(waitFor([&] { return saved(s); }, 5000, 50)) << s[0] << " " << s[1] << " " << s[2];
        // The NOTIFY is answered before it is applied: its lines mark that it was.
        for (const std::string &text : r.logged)
            EXPECT_TRUE(waitFor([&] { return log().find(text) != std::string::npos; }, 5000, 50))
                << text << "\n" << log();
        for (const setting &s : r.kept)
            EXPECT_TRUE(saved(s)) << s[0] << " " << s[1] << " " << s[2];
        std::string l = log();
        if (r.dialled.empty()) {
            EXPECT_EQ(std::string::npos, l.find("sendVASRemoteCode(): account:")) << l;
        }
        EXPECT_FALSE(sipp_answers::answered_twice(l)) << l;
        p.reset();
    }
}

// A DND switched on at the phone while the subscription runs: its on code is dialled and the
// server hears of it in a SUBSCRIBE whose body is the XML declaration and the action.
TEST_F(SipRemoteServices, LocalDoNotDisturbIsPushedToTheServer)
{
    start(codes_of(1, "DND", "*78", "*79"));
    std::string tail = phone_test::readFile(SCENARIOS + "ras_dnd_push.xml");
    phone_test::SippRun events = notifier("ras-push-events", FEATURE_EVENT, forwarding("forwardImmediate", "false", ""),
                                          tail);
    auto events_done = phone::start_listening_sipp(events, 20000);
    phone_test::SippRun dial = code_server("ras-push-codes", 1);
    auto dial_done = phone::start_listening_sipp(dial, 20000);
    set_config({{ss_node(1, "Common"), "RASSyncEnable", "true"}});
    ASSERT_TRUE(waitFor([&] { return log().find("configuration not updated: nothing to update") != std::string::npos; },
                        10000, 50))
        << log();
    set_config({{ss_node(1, "DND"), "Enable", "true"}});
    ASSERT_EQ(0, events_done.get()) << phone_test::sippLogs(events) << log();
    EXPECT_EQ(0, dial_done.get()) << phone_test::sippLogs(dial) << log();
    EXPECT_NE(std::string::npos, p->sipp_messages(dial).find("INVITE sip:*78@"));
    std::string messages = p->sipp_messages(events);
    EXPECT_NE(std::string::npos,
              messages.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SetDoNotDisturb><doNotDisturbOn>true"
                            "</doNotDisturbOn></SetDoNotDisturb>"))
        << messages;
    EXPECT_EQ(2u, phone_test::countOf(messages, "SUBSCRIBE sip:")) << "one SUBSCRIBE, one push";
}

// A full re-initialisation switches a server-run service off (its off code) and on again
// once the account is registered anew (its on code with the forward number).
TEST_F(SipRemoteServices, FullReinitialisationSwitchesServicesOffAndOnAgain)
{
    p = std::make_unique<phone>();
    int registrar = phone_test::freeUdpTcpPort();
    codes = phone_test::freeUdpTcpPort();
    phone_test::Kamailio kamailio;
    ASSERT_TRUE(kamailio.start(core_test::root() + "/kamailio", "127.0.0.1", registrar, {{"1001", "secret"}}))
        << kamailio.log();
    std::string t = register_tree(p->port, "udp", "127.0.0.1:" + std::to_string(registrar), "secret");
    t = tree_set(t, account_node(1) + "SIP.Proxy.ProxyList.Proxy1 ProxyServer", "127.0.0.1:" + std::to_string(codes));
    for (const setting &s : codes_of(1, "CFU", "*21*", "#21#") +
                                std::vector<setting>{{ss_node(1, "CFU"), "Enable", "true"},
                                                     {ss_node(1, "CFU"), "Number", "300"}})
        t = tree_set(t, s[0] + " " + s[1], s[2]);
    // Registered at start: the pending on code; then off for the restart and on again.
    phone_test::SippRun dial = code_server("ras-reinit-codes", 3);
    auto dial_done = phone::start_listening_sipp(dial, 40000);
    unlink((core_test::root() + "/var/log/voip.trace").c_str());
    p->start(t);
    ASSERT_TRUE(waitFor([&] { return log().find("URI: *21*300") != std::string::npos; }, 15000)) << log();
    set_config({{"config.Network.QoS", "RTP", "34"}});
    ASSERT_EQ(0, dial_done.get()) << phone_test::sippLogs(dial) << log();
    std::string invites = p->sipp_messages(dial);
    size_t on = invites.find("INVITE sip:*21*300@");
    size_t off = invites.find("INVITE sip:#21#@");
    if (off == std::string::npos)
        off = invites.find("INVITE sip:%2321%23@");
    size_t on_again = on == std::string::npos ? on : invites.find("INVITE sip:*21*300@", on + 1);
    ASSERT_NE(std::string::npos, on) << invites;
    ASSERT_NE(std::string::npos, off) << invites;
    ASSERT_NE(std::string::npos, on_again) << invites;
    EXPECT_LT(on, off);
    EXPECT_LT(off, on_again);
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("Need full reinit")) << l;
}

}  // namespace
