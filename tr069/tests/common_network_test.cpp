// The common network objects through the navigator: local DNS, IGMP, routes and the default
// connection, firewall ports, DDNS, QoS, the Wi-Fi client, passwords, GRE and Cellular, and
// the change announcements.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "model/commonNetwork.h"
#include "phone/cloak.h"
#include "config_fixture.h"
#include "nav_get.h"
#include "cwmp/cwmp.h"
#include "model/dm.h"
#include "model/dm_navigator/navigator.h"
#include "model/pattern.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

using namespace tr069_test;

namespace {

// Each test reads a model that build() fills through CommonNetworkInit() from one shared
// configuration, and some also look at the trace written under the run's root directory. The tree
// is global, so build() finalizes the old one before creating the next, and TearDown() finalizes
// the last. The announcement test goes further: it loads the pattern, marks every node with the
// recursive watch_all(), attaches a data model and then passes change notices to
// CommonNetworkUpdate(), whose results it reads from ctx->pending_parameters. Values are read back
// through the navigator, so a notice is checked both as an announcement and as a stored value.
void watch_all(PatternNode *n)
{
    for (; n; n = n->next) {
        n->notification = 1;
        watch_all(n->children);
    }
}

// Node indexes start at 0 and instances at 1, so Route4 is read as Forwarding.5 and Lease0 as
// DomainName.1. The secrets are set to real text on purpose: an empty answer then shows that the
// value is withheld, not that it was never configured.
std::vector<Item> common_config()
{
    // The three firewall rules cover how a port number is derived as end minus start: 1000 to 1010
    // gives 10, the reversed range of Rule1 gives 0, and Rule2 has a start without an end and also
    // gives 0. Its receiver range 80 to 88 gives 8.
    return {{"config.Internet.LocalDNS.Lease0", "Domain", "printer.lan"},
            {"config.Internet.LocalDNS.Lease0", "IPAddress", "192.168.1.50"},
            {"config.IPTV", "IGMPVersion", "3"},
            {"config.IPTV", "RenewSubscriptionInterval", "60"},
            {"config.IPTV", "HttpPort", "4022"},
            {"config.Internet.Routing.Route4", "Enable", "1"},
            {"config.Internet.Routing.Route4", "Name", "office"},
            {"config.Internet.Routing.Route4", "Destination", "10.10.0.0"},
            {"config.Internet.Routing.Route4", "Metric", "5"},
            {"config.Internet.Firewall.Rule0", "SenderPortStart", "1000"},
            {"config.Internet.Firewall.Rule0", "SenderPortEnd", "1010"},
            {"config.Internet.Firewall.Rule1", "SenderPortStart", "1010"},
            {"config.Internet.Firewall.Rule1", "SenderPortEnd", "1000"},
            {"config.Internet.Firewall.Rule2", "SenderPortStart", "1000"},
            {"config.Internet.Firewall.Rule2", "ReceiverPortStart", "80"},
            {"config.Internet.Firewall.Rule2", "ReceiverPortEnd", "88"},
            {"config.Internet.Firewall.Rule2", "TrafficType", "Input"},
            {"config.Internet.DDNS", "Enable", "1"},
            {"config.Internet.DDNS", "Username", "ddns-user"},
            {"config.Internet.DDNS", "Password", "ddns-secret"},
            {"config.Internet.DDNS", "Domain3", "phone.example.org"},
            {"config.Internet.QoS", "QueueType", "WFQ"},
            {"config.Internet.QoS", "Weight5", "40"},
            {"config.Internet.WiFiClient", "SSID", "uplink"},
            {"config.Internet.WiFiClient", "KeyWPA", "wpa-secret"},
            {"config.Internet.Network", "MngVlanID", "12"},
            {"config.System.Passwords", "AdminPassword", "admin-secret"}};
}

// Both the tree and vd_wifi_bands are globals, which is why the fixture sets them up before each
// test and resets them after it.
class CommonNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        // The result is not checked, since the root is shared and the directory may exist from an
        // earlier test.
        mkdir((root + "/dev").c_str(), 0755);
        // Tracing is directed to the console before build() runs; log() reads that console as a
        // file below root.
        trace_configure(1, "Console", "15");
        build(0);
    }
    void TearDown() override
    {
        virtual_cfg_finalize();
        // The band count outlives the test, so the 0 set by SetUp() must not carry over into
        // others.
        vd_wifi_bands = 2;
    }
    // May be called again within a test to start over with another number of bands; the
    // configuration is the same each time.
    void build(int bands)
    {
        config_object *c = configFixture(common_config());
        // The previous tree has to go before a new one is created, as when a test calls build()
        // after SetUp() already did.
        virtual_cfg_finalize();
        virtual_cfg_create();
        // The band count must be set before CommonNetworkInit(): with 0 the tests expect
        // X_WiFiClient.SSID to be empty, with 2 to be uplink.
        vd_wifi_bands = bands;
        CommonNetworkInit(virtual_device->common, c, nullptr);
        // configFixture() leaves the object to its caller, and the tests read the tree, not c.
        free_config_object(c);
    }
    // A fault comes back as text in the same string, such as "fault 9005", so one comparison
    // covers values and failures.
    std::string get(const std::string &path) { return tr069_test::navGet(path, "(none)"); }
    // Reads the whole console again on each call, including lines of earlier reads, so a caller
    // looking for a new message has to remember the size first.
    std::string log() const { return phone_test::readFile(root + "/dev/console"); }
    std::string root;
};

const std::string IGD = "InternetGatewayDevice.";

}  // namespace

// The counts of 30 do not depend on how many nodes are configured. Unset or out-of-range
// instances, such as Forwarding.4, Forwarding.0 and DomainName.31, read as empty without a fault,
// whereas an unknown parameter name gives fault 9005 or -1 depending on the object.
TEST_F(CommonNetworkTest, ValuesAndFailures)
{
    // An empty log means that the trace is not checked for that row, not that it must stay silent.
    struct Case {
        std::string path, value, log;
    } cases[] = {
        {IGD + "X_LocalDNSServer.DomainNameNumberOfEntries", "30", ""},
        {IGD + "X_LocalDNSServer.DomainName.1.Domain", "printer.lan", ""},
        {IGD + "X_LocalDNSServer.DomainName.31.Domain", "", ""},
        {IGD + "X_LocalDNSServer.DomainName.1.Other", "fault 9005", "[ProcessLocalDnsLease] Incorrect param Other"},
        {IGD + "X_IGMPConfig.IGMPVersion", "3", ""},
        {IGD + "X_IGMPConfig.PossibleIGMPVersions", "2,3", ""},
        {IGD + "X_IGMPConfig.RenewSubscription.Interval", "60", ""},
        {IGD + "X_IGMPConfig.HTTPProxy.Port", "4022", ""},
        {IGD + "X_IGMPConfig.HTTPProxy.Interval", "fault -1", "[ProcessIGMPConfigHttp] Incorrect param Interval"},
        {IGD + "X_IGMPConfig.Other", "fault -1", "[ProcessIGMPConfig] Incorrect param Other"},
        {IGD + "Layer3Forwarding.ForwardingNumberOfEntries", "30", ""},
        {IGD + "Layer3Forwarding.Forwarding.5.X_RouteName", "office", ""},
        {IGD + "Layer3Forwarding.Forwarding.5.DestIPAddress", "10.10.0.0", ""},
        {IGD + "Layer3Forwarding.Forwarding.5.ForwardingMetric", "5", ""},
        {IGD + "Layer3Forwarding.Forwarding.4.X_RouteName", "", ""},
        {IGD + "Layer3Forwarding.Forwarding.0.X_RouteName", "", ""},
        {IGD + "X_Firewall.RuleNumberOfEntries", "30", ""},
        {IGD + "X_Firewall.Rule.1.SourcePortNumber", "10", ""},
        {IGD + "X_Firewall.Rule.2.SourcePortNumber", "0", ""},
        {IGD + "X_Firewall.Rule.3.SourcePortNumber", "0", ""},
        {IGD + "X_Firewall.Rule.3.DestPortNumber", "8", ""},
        {IGD + "X_Firewall.Rule.3.Direction", "Input", ""},
        {IGD + "X_Firewall.Rule.3.PossibleActions", "Accept,Drop", ""},
        {IGD + "X_Firewall.Rule.3.Other", "fault -1", "[ProcessFirewallRule] Incorrect param Other"},
        {IGD + "X_DDNS.UserName", "ddns-user", ""},
        {IGD + "X_DDNS.Password", "", ""},
        {IGD + "X_DDNS.Domain3", "phone.example.org", ""},
        {IGD + "X_QOS.QueueType", "WFQ", ""},
        {IGD + "X_QOS.Weight5", "40", ""},
        {IGD + "X_QOS.PossibleQueueTypes", "STRICT,WFQ", ""},
        {IGD + "X_WiFiClient.SSID", "", ""}, // no radio: no Wi-Fi client record
        {IGD + "X_WiFiClient.SecurityModeSupported", "", ""},
        {IGD + "UserInterface.X_WebUserInfo.AdminPasswd", "", ""},
        {IGD + "UserInterface.X_WebUserInfo.Other", "fault 9005", "[ProcessWebUserInfo] Incorrect param Other"},
        {IGD + "LANConfigSecurity.ConfigPassword", "", ""},
        {IGD + "GRE.TunnelNumberOfEntries", "0", "[GetTunnelItemCnt] Count is 0"},
        {IGD + "GRE.Tunnel.1.Enable", "fault -1", ""},
        {IGD + "GRE.Tunnel.1.Stats.GreBytesSent", "fault -1", ""},
        {IGD + "GRE.Tunnel.0.Enable", "fault -1", "[ProcessGreDevices] Incorrect path"},
        {IGD + "GRE.Tunnel.1.Other", "fault 9005", "[ProcessTunnelConfig] Incorrect param Other"},
        {IGD + "Cellular.InterfaceNumberOfEntries", "0", ""},
        {IGD + "Cellular.Interface.1.IMEI", "fault -1", ""},
        {IGD + "Cellular.Interface.1.USIM.IMSI", "fault -1", ""},
        {IGD + "Cellular.Interface.1.Stats.ModemBytesSent", "fault -1", ""},
        {IGD + "Cellular.AccessPoint.1.APN", "fault -1", ""},
        {IGD + "Cellular.Common.Mode", "fault -1", ""},
        {IGD + "Cellular.Interface.x.IMEI", "fault -1", "[ProcessCellularDevicesInterfaceSection] Incorrect path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The search below starts at this offset, so a message left by an earlier row cannot
        // satisfy this one.
        size_t mark = log().size();
        EXPECT_EQ(c.value, get(c.path));
        if (!c.log.empty()) {
            EXPECT_NE(std::string::npos, log().find(c.log, mark)) << log().substr(mark);
        }
    }
}

// The tree is not rebuilt between the two reads, so the answer has to follow the interface
// directories as they are at the time of the read.
TEST_F(CommonNetworkTest, DefaultConnectionServiceFollowsThePppInterfaces)
{
    // The root is shared with other tests, so leftovers of either interface are removed before the
    // case without PPP is read.
    for (const char *iface : {"ppp0", "ppp1"})
        std::filesystem::remove_all(root + "/sys/class/net/" + iface);
    const std::string path = IGD + "Layer3Forwarding.DefaultConnectionService";
    EXPECT_EQ("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.", get(path));
    // Creating just ppp1 shows that the second interface is enough to switch the answer to the PPP
    // connection.
    std::filesystem::create_directories(root + "/sys/class/net/ppp1");
    phone_test::writeFile(root + "/sys/class/net/ppp1/address", "00:00:00:00:00:00\n");
    EXPECT_EQ("InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1.", get(path));
    // Removed again so that later tests on the shared root start without a PPP interface.
    std::filesystem::remove_all(root + "/sys/class/net/ppp1");
}

TEST_F(CommonNetworkTest, ChangesAreAnnouncedAndSecretsStayEmpty)
{
    // SetUp() built the tree without a radio; the Wi-Fi client values need one with bands.
    build(2);
    EXPECT_EQ("uplink", get(IGD + "X_WiFiClient.SSID"));
    EXPECT_EQ("12", get(IGD + "X_WiFiClient.MngVlanID"));
    EXPECT_EQ("", get(IGD + "X_WiFiClient.KeyWPA"));
    CwmpContext *ctx = cwmp_context_new("lo");
    ctx->pattern_root = pattern_load(phone_test::sourcePath("tr069/pattern/zd400.pattern").c_str());
    // With every node watched, an announcement of a parameter that did not change would show up in
    // the count below.
    watch_all(ctx->pattern_root);
    DataModel *dm = datamodel_new();
    cwmp_set_data_model(ctx, dm);
    // Seven items, each changing one parameter. Moving SenderPortEnd from 1010 to 1020 is
    // announced as SourcePortNumber, the value derived from it.
    config_object *n = configFixture({{"config.Internet.Routing.Route4", "Gateway", "10.10.0.1"},
                                      {"config.Internet.Firewall.Rule0", "SenderPortEnd", "1020"},
                                      {"config.Internet.Firewall.Rule0", "Action", "Drop"},
                                      {"config.Internet.DDNS", "Password", "new-secret"},
                                      {"config.Internet.DDNS", "Service", "ddns2.example.net"},
                                      {"config.Internet.WiFiClient", "KeyWPA", "new-wpa"},
                                      {"config.System.Passwords", "ViewerPassword", "new-viewer"}});
    ASSERT_EQ(0, CommonNetworkUpdate(virtual_device->common, ctx, n));
    free_config_object(n);
    // A copy, so the checks below work on the state after the first notice.
    std::vector<std::string> reported(ctx->pending_parameters.begin(), ctx->pending_parameters.end());
    for (const char *path : {"InternetGatewayDevice.Layer3Forwarding.Forwarding.5.GatewayIPAddress",
                             "InternetGatewayDevice.X_Firewall.Rule.1.SourcePortNumber",
                             "InternetGatewayDevice.X_Firewall.Rule.1.Action",
                             "InternetGatewayDevice.X_DDNS.Password", "InternetGatewayDevice.X_DDNS.ServiceName",
                             "InternetGatewayDevice.X_WiFiClient.KeyWPA",
                             "InternetGatewayDevice.UserInterface.X_WebUserInfo.ViewerPasswd"})
        EXPECT_NE(reported.end(), std::find(reported.begin(), reported.end(), path)) << path;
    // Seven different paths were found above, so a size of seven rules out extra and repeated
    // announcements. Secrets are announced by name although their values read empty.
    EXPECT_EQ(7u, reported.size());

    // Whole nodes again with the same values (a password cloaked anew, a new stored form):
    // nothing changed, nothing is announced.
    char cloaked[256] = "admin-secret";
    // Rewrites the buffer in place, which is why it is larger than the password. The tree was
    // loaded with the plain text, so the same password now arrives in another form and must still
    // count as unchanged.
    ASSERT_EQ(0, encryptConfigurationParameter(1, cloaked, sizeof cloaked));
    // The queue is not cleared after the first notice, so the second one is judged by whether it
    // grows.
    const size_t before = ctx->pending_parameters.size();
    // Mixes values from the initial configuration, such as the name office, with those set by the
    // first notice; both must compare as equal.
    n = configFixture({{"config.Internet.Routing.Route4", "Gateway", "10.10.0.1"},
                       {"config.Internet.Routing.Route4", "Name", "office"},
                       {"config.Internet.Firewall.Rule0", "SenderPortStart", "1000"},
                       {"config.Internet.Firewall.Rule0", "SenderPortEnd", "1020"},
                       {"config.Internet.DDNS", "Password", "new-secret"},
                       {"config.Internet.WiFiClient", "KeyWPA", "new-wpa"},
                       {"config.System.Passwords", "AdminPassword", cloaked},
                       {"config.System.Passwords", "ViewerPassword", "new-viewer"}});
    ASSERT_EQ(0, CommonNetworkUpdate(virtual_device->common, ctx, n));
    free_config_object(n);
    EXPECT_EQ(before, ctx->pending_parameters.size()) << ctx->pending_parameters.front();
    EXPECT_EQ("10.10.0.1", get(IGD + "Layer3Forwarding.Forwarding.5.GatewayIPAddress"));
    // 1020 minus 1000: the start comes from the initial configuration and the end from the first
    // notice.
    EXPECT_EQ("20", get(IGD + "X_Firewall.Rule.1.SourcePortNumber"));
    EXPECT_EQ("ddns2.example.net", get(IGD + "X_DDNS.ServiceName"));
    // Empty is expected for secrets that were configured, such as the admin password, and for
    // those never set here, such as UserPasswd, so a read does not reveal which is the case.
    for (const char *secret : {"X_DDNS.Password", "X_WiFiClient.KeyWPA", "UserInterface.X_WebUserInfo.SuperadminPasswrd",
                               "UserInterface.X_WebUserInfo.AdminPasswd", "UserInterface.X_WebUserInfo.UserPasswd",
                               "UserInterface.X_WebUserInfo.ViewerPasswd", "LANConfigSecurity.ConfigPassword"})
        EXPECT_EQ("", get(IGD + secret)) << secret;
    // The context refers to the data model, so it is released first.
    cwmp_free(ctx);
    free(dm);
}
