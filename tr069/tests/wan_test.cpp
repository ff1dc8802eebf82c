// The WAN device model through the navigator: main access by WANMode and BridgeMode, port
// mappings, the VoIP connection device, DHCP values from the held Monitoring tree, counters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "config_fixture.h"
#include "nav_get.h"
#include "model/dm_navigator/navigator.h"
#include "phone/cloak.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"
#include "model/wanDevice.h"

using namespace tr069_test;

namespace {

std::vector<Item> held_items;

config_object *held_fetch(const char *)
{
    return configFixture(held_items);
}

const std::string W1 = "InternetGatewayDevice.WANDevice.1.";
const std::string CD1 = W1 + "WANConnectionDevice.1.";
const std::string CD2 = W1 + "WANConnectionDevice.2.";

std::vector<Item> wan_config(const std::string &mode, const std::string &bridge)
{
    char user[64] = "ppp-user";
    encryptConfigurationParameter(1, user, sizeof user);
    return {{"config.Internet.Network", "WANMode", mode},
            {"config.Internet.Network", "BridgeMode", bridge},
            {"config.Internet.Network", "WANIPAddress", "203.0.113.5"},
            {"config.Internet.Network", "WANNetmask", "255.255.255.0"},
            {"config.Internet.Network", "BridgeIPAddress", "198.51.100.7"},
            {"config.Internet.Network", "BridgeNetmask", "255.255.0.0"},
            {"config.Internet.Network", "DefaultGateway", "203.0.113.1"},
            {"config.Internet.Network", "PrimaryDNS", "10.0.0.1"},
            {"config.Internet.Network", "SecondaryDNS", "10.0.0.2"},
            {"config.Internet.Network", "NATEnable", "1"},
            {"config.Internet.Network", "PPPoEUsername", user},
            {"config.Internet.Network", "PPPoEPassword", "ppp-secret"},
            {"config.Internet.Network", "PPPoEMTU", "1492"},
            {"config.Internet.Network", "PPPoEServiceName", "isp"},
            {"config.Internet.Network", "PPTPServer", "vpn.example.net"},
            {"config.Internet.Network", "AccelerateTraffic", "Ethernet"},
            {"config.Internet.Network", "VPNPrimaryProtocol", "DHCP"},
            {"config.Internet.MAC", "UseWANMAC", "0"},
            {"config.VoIP.Network", "Protocol", "static"},
            {"config.VoIP.Network", "IPAddress", "172.16.0.9"},
            {"config.VoIP.Network", "PrimaryDNS", "172.16.0.1"},
            {"config.System.Access", "WebWAN", "1"},
            {"config.System.Access", "WebVoIP", "0"},
            {"config.Internet.NAT.Rule0", "Enable", "1"},
            {"config.Internet.NAT.Rule0", "Name", "web"},
            {"config.Internet.NAT.Rule1", "Enable", "0"},
            {"config.Internet.NAT.Rule1", "Name", "off"},
            {"config.Internet.NAT.Rule2", "Enable", "1"},
            {"config.Internet.NAT.Rule2", "Name", "sip"},
            {"config.Internet.NAT.Rule2", "WANPortStart", "5060"},
            {"config.Internet.NAT.Rule2", "Protocol", "UDP"}};
}

class WanModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        mkdir((root + "/dev").c_str(), 0755);
        trace_configure(1, "Console", "15");
        build(wan_config("DHCP", "0"));
    }
    void TearDown() override { virtual_cfg_finalize(); }
    void build(std::vector<Item> config, const std::vector<Item> &extra = {})
    {
        config.insert(config.end(), extra.begin(), extra.end());
        config_object *c = configFixture(config);
        config_object *m = configFixture({{"Monitoring.Information", "FactoryBaseMac", "5e:0d:2a:00:00:01"}});
        virtual_cfg_finalize();
        virtual_cfg_create();
        WanDeviceInit(virtual_device->wan, c, m);
        free_config_object(c);
        free_config_object(m);
    }
    std::string get(const std::string &path) { return tr069_test::navGet(path, "(none)"); }
    std::string root;
};

}  // namespace

TEST_F(WanModel, MainAccessByModeAndBridge)
{
    struct Case {
        const char *mode, *bridge;
        const char *connections, *ip_count, *ppp_count, *type, *addressing, *address;
    } cases[] = {
        {"Static", "0", "2", "1", "0", "IP_Routed", "Static", "203.0.113.5"},
        {"static", "1", "2", "1", "0", "IP_Bridged", "Static", "198.51.100.7"},
        {"DHCP", "", "2", "1", "0", "IP_Routed", "DHCP", ""},
        {"DHCP", "1", "2", "1", "0", "IP_Bridged", "DHCP", ""},
        {"pppoe", "0", "2", "1", "1", "IP_Routed", "DHCP", ""},
        {"PPPoE", "1", "2", "1", "1", "IP_Routed", "DHCP", ""},
        {"PPTP", "0", "2", "1", "1", "IP_Routed", "DHCP", ""},
        {"L2TP", "0", "2", "1", "1", "IP_Routed", "DHCP", ""},
        // No main access: the VoIP connection device alone, numbered 1.
        {"PPTP", "1", "1", "1", "0", "IP_Routed", "static", "172.16.0.9"},
        {"LTE", "0", "1", "1", "0", "IP_Routed", "static", "172.16.0.9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " bridge " + c.bridge);
        build(wan_config(c.mode, c.bridge));
        EXPECT_EQ(c.connections, get(W1 + "WANConnectionNumberOfEntries"));
        EXPECT_EQ(c.connections, get(W1 + "WANConnectionDeviceNumberOfEntries"));
        EXPECT_EQ(c.ip_count, get(CD1 + "WANIPConnectionNumberOfEntries"));
        EXPECT_EQ(c.ppp_count, get(CD1 + "WANPPPConnectionNumberOfEntries"));
        EXPECT_EQ(c.type, get(CD1 + "WANIPConnection.1.ConnectionType"));
        EXPECT_EQ(c.addressing, get(CD1 + "WANIPConnection.1.AddressingType"));
        if (std::string(c.addressing) != "DHCP") {
            EXPECT_EQ(c.address, get(CD1 + "WANIPConnection.1.ExternalIPAddress"));
        }
        EXPECT_EQ("0", get(W1 + "WANConnectionDevice.3.WANIPConnectionNumberOfEntries"));
    }
    EXPECT_EQ(wan_voip_conn_device(virtual_device->wan), 1);
}

TEST_F(WanModel, PppConnectionAndItsIpLink)
{
    build(wan_config("pppoe", "0"));
    struct Case {
        std::string path, value;
    } cases[] = {
        {CD1 + "WANPPPConnection.1.TransportType", "PPPoE"},
        {CD1 + "WANPPPConnection.1.ConnectionType", "PPPoE_Relay"},
        {CD1 + "WANPPPConnection.1.Username", "ppp-user"},
        {CD1 + "WANPPPConnection.1.Password", ""},
        {CD1 + "WANPPPConnection.1.X_MaxMTUSize", "1492"},
        {CD1 + "WANPPPConnection.1.PPPoEServiceName", "isp"},
        {CD1 + "WANPPPConnection.1.X_AccelerateTrafficType", "IPoE"},
        {CD1 + "WANPPPConnection.1.X_ConnectionMode", "Wired"},
        {CD1 + "WANPPPConnection.1.PortMappingNumberOfEntries", "2"},
        {CD1 + "WANPPPConnection.2.PortMappingNumberOfEntries", "0"},
        {CD1 + "WANPPPConnection.2.Username", ""},
        {CD1 + "WANPPPConnection.1.Nothing", "fault 9005"},
        {CD1 + "WANIPConnection.1.NATEnabled", "0"},
        {CD1 + "WANIPConnection.1.X_HTTPAccessEnable", "1"},
        {CD2 + "WANIPConnection.1.ExternalIPAddress", "172.16.0.9"},
        {CD2 + "WANIPConnection.1.DNSServers", "172.16.0.1"},
        {CD2 + "WANIPConnection.1.X_HTTPAccessEnable", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, get(c.path)) << c.path;
    build(wan_config("PPTP", "0"));
    EXPECT_EQ("vpn.example.net", get(CD1 + "WANPPPConnection.1.X_VPNServer"));
    EXPECT_EQ("PPTP", get(CD1 + "WANPPPConnection.1.TransportType"));
}

TEST_F(WanModel, PortMappingsOfEnabledRules)
{
    build(wan_config("Static", "0"));
    EXPECT_EQ("2", get(CD1 + "WANIPConnection.1.PortMappingNumberOfEntries"));
    EXPECT_EQ("web", get(CD1 + "WANIPConnection.1.PortMapping.1.PortMappingDescription"));
    EXPECT_EQ("sip", get(CD1 + "WANIPConnection.1.PortMapping.2.PortMappingDescription"));
    EXPECT_EQ("5060", get(CD1 + "WANIPConnection.1.PortMapping.2.ExternalPort"));
    EXPECT_EQ("UDP", get(CD1 + "WANIPConnection.1.PortMapping.2.PortMappingProtocol"));
    EXPECT_EQ("0", get(CD1 + "WANIPConnection.1.PortMapping.2.PortMappingLeaseDuration"));
    EXPECT_EQ("", get(CD1 + "WANIPConnection.1.PortMapping.3.PortMappingDescription"));
    EXPECT_EQ("0", get(CD2 + "WANIPConnection.1.PortMappingNumberOfEntries"));
    size_t mark = phone_test::readFile(root + "/dev/console").size();
    EXPECT_EQ("(none)", get(CD2 + "WANIPConnection.1.PortMapping.1.PortMappingDescription"));
    EXPECT_NE(std::string::npos, phone_test::readFile(root + "/dev/console")
                                     .find("[ProcessPortMappingRule] PortMapping supported for WANConnection #1 but number is 2", mark));
}

TEST_F(WanModel, DnsServersAndDeviceTwo)
{
    build(wan_config("Static", "0"));
    EXPECT_EQ("10.0.0.1,10.0.0.2", get(CD1 + "WANIPConnection.1.DNSServers"));
    build(wan_config("Static", "0"), {{"config.Internet.Network", "SecondaryDNS", ""}});
    // The later item of the same name wins in the fixture.
    EXPECT_EQ("10.0.0.1", get(CD1 + "WANIPConnection.1.DNSServers"));
    EXPECT_EQ("5e:0d:2a:00:00:01", get(W1 + "WANEthernetInterfaceConfig.MACAddress"));
    EXPECT_EQ("5e:0d:2a:00:00:01", get(CD1 + "WANIPConnection.1.MACAddress"));
    EXPECT_EQ("0", get("InternetGatewayDevice.WANDevice.2.WANConnectionNumberOfEntries"));
    EXPECT_EQ("", get("InternetGatewayDevice.WANDevice.2.WANEthernetInterfaceConfig.MACAddress"));
    EXPECT_EQ("0", get("InternetGatewayDevice.WANDevice.3.WANConnectionNumberOfEntries"));
    EXPECT_EQ("2", get("InternetGatewayDevice.WANDeviceNumberOfEntries"));
    EXPECT_EQ("fault -1", get(W1 + "WANConnectionDevice.1"));
    EXPECT_EQ("fault 9005", get(W1 + "Other"));
}

TEST_F(WanModel, RipRule)
{
    struct Case {
        std::vector<Item> ripd;
        const char *rx;
    } cases[] = {
        {{}, "off"},
        {{{"config.Internet.Ripd", "Enable", "0"}, {"config.Internet.Ripd", "EthernetWanSendVersion", "2"}}, "off"},
        {{{"config.Internet.Ripd", "Enable", "1"}, {"config.Internet.Ripd", "EthernetWan", "0"}}, "off"},
        {{{"config.Internet.Ripd", "Enable", "1"}, {"config.Internet.Ripd", "EthernetWanSendVersion", "1"}}, "RIPv1"},
        {{{"config.Internet.Ripd", "Enable", "1"}, {"config.Internet.Ripd", "EthernetWanSendVersion", "3"}}, "RIPv2"},
        {{{"config.Internet.Ripd", "Enable", "1"}, {"config.Internet.Ripd", "EthernetWanSendVersion", "4"}}, ""},
    };
    for (const Case &c : cases) {
        build(wan_config("Static", "0"), c.ripd);
        EXPECT_EQ(c.rx, get(CD1 + "WANIPConnection.1.RouteProtocolRx"));
        EXPECT_EQ("", get(CD2 + "WANIPConnection.1.RouteProtocolRx"));
    }
    // The PPP connection's IP link falls back to the PPP connection's send version.
    build(wan_config("pppoe", "0"), {{"config.Internet.Ripd", "Enable", "1"},
                                     {"config.Internet.Ripd", "EthernetWanSendVersion", "1"}});
    EXPECT_EQ("RIPv1", get(CD1 + "WANPPPConnection.1.RouteProtocolRx"));
    EXPECT_EQ("RIPv1", get(CD1 + "WANIPConnection.1.RouteProtocolRx"));
}

TEST_F(WanModel, DhcpValuesFromTheHeldMonitoringTree)
{
    // The held tree is what the GetParameterValues handler fetched; set it directly here.
    struct Case {
        const char *mode;
        std::string path;
        const char *value;
    } cases[] = {
        {"DHCP", CD1 + "WANIPConnection.1.ExternalIPAddress", "198.18.0.10"},
        {"DHCP", CD1 + "WANIPConnection.1.DNSServers", "198.18.0.53"},
        {"pppoe", CD1 + "WANIPConnection.1.ExternalIPAddress", "198.18.1.10"},
        {"pppoe", CD1 + "WANIPConnection.1.DefaultGateway", "198.18.1.1"},
        {"pppoe", CD1 + "WANPPPConnection.1.ExternalIPAddress", "198.18.0.10"},
        {"DHCP", CD2 + "WANIPConnection.1.SubnetMask", "255.255.254.0"},
    };
    std::vector<Item> monitoring = {{"Monitoring.Network.WANStatus", "WANIPAddress", "198.18.0.10"},
                                    {"Monitoring.Network.WANStatus", "WANDNSServers", "198.18.0.53"},
                                    {"Monitoring.Network.WANSecondAccessStatus", "WANSecondAccessIPAddress", "198.18.1.10"},
                                    {"Monitoring.Network.WANSecondAccessStatus", "DefaultGateway", "198.18.1.1"},
                                    {"Monitoring.Network.VoipStatus", "SubnetMask", "255.255.254.0"},
                                    {"Monitoring.Network.ManagementStatus", "ManagementIPAddress", "198.18.2.10"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<Item> cfg = wan_config(c.mode, "0");
        if (c.path.rfind(CD2, 0) == 0)
            cfg.push_back({"config.VoIP.Network", "Protocol", "DHCP"});
        build(cfg);
        EXPECT_EQ("", get(c.path)); // no held tree: empty
        held_items = monitoring;
        config_object *(*saved)(const char *) = vd_fetch;
        vd_fetch = held_fetch;
        virtual_cfg_ReadMonitoring();
        vd_fetch = saved;
        EXPECT_EQ(c.value, get(c.path));
        virtual_cfg_FreeMonitoring();
    }
}

TEST_F(WanModel, CountersAfterOneRefresh)
{
    std::filesystem::create_directories(root + "/sys/class/net/eth1/statistics");
    std::filesystem::create_directories(root + "/sys/class/net/ppp0/statistics");
    phone_test::writeFile(root + "/sys/class/net/eth1/statistics/tx_bytes", "987654\n");
    phone_test::writeFile(root + "/sys/class/net/ppp0/statistics/tx_bytes", "4321\n");
    WanStatsRefresh(virtual_device->wan); // DHCP: no PPP connection, its counters stay 0
    EXPECT_EQ("987654", get(CD1 + "WANIPConnection.1.Stats.EthernetBytesSent"));
    EXPECT_EQ(get(W1 + "WANCommonInterfaceConfig.TotalBytesSent"), get(CD1 + "WANIPConnection.1.Stats.EthernetBytesSent"));
    EXPECT_EQ("0", get(CD1 + "WANPPPConnection.1.Stats.EthernetBytesSent"));
    build(wan_config("pppoe", "0"));
    WanStatsRefresh(virtual_device->wan);
    EXPECT_EQ("4321", get(CD1 + "WANPPPConnection.1.Stats.EthernetBytesSent"));
    EXPECT_EQ("fault 9005", get(CD1 + "WANPPPConnection.1.Stats.BytesSent"));
}
