// The LAN device model through the navigator: fixture trees, fixture kernel files under the
// run root, and the configuration daemon's fresh answers served from a fixture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "config_fixture.h"
#include "nav_get.h"
#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "model/dm_navigator/navigator.h"
#include "model/lanDevice.h"
#include "model/pattern.h"
#include "phone/cloak.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

using namespace tr069_test;

namespace {

// What the configuration daemon answers to a fresh request, and how many were made.
std::vector<Item> daemon_items;
int daemon_requests;

// Stands in for vd_fetch and ignores the path asked for: any request gets the whole of
// daemon_items, so a test lists the nodes it needs before reading.
config_object *fixture_fetch(const char *)
{
    daemon_requests++;
    return configFixture(daemon_items);
}

// Encrypts in place, so the buffer has to hold the result as well; clear text beyond 255
// characters would be cut. The check is an EXPECT because gtest's ASSERT macros need a function
// that returns void.
std::string encrypted(const std::string &clear)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%s", clear.c_str());
    EXPECT_EQ(0, encryptConfigurationParameter(1, buf, sizeof buf));
    return buf;
}

std::vector<Item> lan_config()
{
    return {{"config.Internet.DHCP", "Enable", "1"},
            {"config.Internet.DHCP", "StartAddress", "192.168.1.100"},
            {"config.Internet.DHCP", "AddressCount", "50"},
            {"config.Internet.DHCP", "Expires", "3600"},
            {"config.Internet.Network", "LANIPAddress", "192.168.1.1"},
            {"config.Internet.Network", "LANNetmask", "255.255.255.0"},
            {"config.System.Access", "WebLAN", "1"},
            {"config.System.Access", "WebLANHTTPS", "0"},
            {"config.System.Access", "TelnetLAN", "0"},
            {"config.System.Access", "SSHLAN", "1"},
            {"config.USB.FTP", "LAN", "1"},
            {"config.Internet.MAC", "UseLANMAC", "1"},
            {"config.Internet.MAC", "LANMAC", "02:00:00:00:00:aa"},
            {"config.Internet.MacFilter", "MacFilterMode", "disabled"},
            {"config.Internet.StaticLeases.Lease0", "Enable", "1"},
            {"config.Internet.StaticLeases.Lease0", "MAC", "02:00:00:00:01:01"},
            {"config.Internet.StaticLeases.Lease0", "IPAddress", "192.168.1.20"}};
}

// Differs from LANMAC in lan_config, so a read shows which of the two MACs is in use.
std::vector<Item> lan_monitoring()
{
    return {{"Monitoring.Information", "FactoryLanMac", "5e:0d:2a:00:00:03"}};
}

void watch_all(PatternNode *n)
{
    // Walks the siblings in a loop and the children by recursion; a null node ends either, so
    // leaves and an empty tree need no special case.
    for (; n; n = n->next) {
        n->notification = 1;
        watch_all(n->children);
    }
}

// A context whose pattern tree watches every parameter (passive): each reported change lands
// in its pending parameters.
CwmpContext *watching_context()
{
    // The data model is allocated here and hung on the context. Release the pair with
    // free_watching_context, which frees the model separately.
    CwmpContext *ctx = cwmp_context_new("lo");
    ctx->pattern_root = pattern_load(phone_test::sourcePath("tr069/pattern/zd400.pattern").c_str());
    watch_all(ctx->pattern_root);
    cwmp_set_data_model(ctx, datamodel_new());
    return ctx;
}

void free_watching_context(CwmpContext *ctx)
{
    // Fetched before cwmp_free, since the context can't be read afterwards.
    DataModel *dm = ctx->data_model;
    cwmp_free(ctx);
    free(dm);
}

std::vector<std::string> reported_since(CwmpContext *ctx, size_t before)
{
    // Newest first: the list grows at the front.
    std::vector<std::string> out(ctx->pending_parameters.begin(),
                                 ctx->pending_parameters.begin() + (ctx->pending_parameters.size() - before));
    // Turned round so that callers see the order of reporting. With 2 entries before and 5 now,
    // the first 3 are taken and reversed. Nothing may be removed from the list in between: the
    // unsigned subtraction above would wrap if it had shrunk.
    return std::vector<std::string>(out.rbegin(), out.rend());
}

// Loads the LAN part directly with LanDeviceInit, without the rest of the model's start-up.
// Globals are set again for each test, because the device, the fetch function and the radio count
// are shared by the whole program.
class LanModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        mkdir((root + "/dev").c_str(), 0755);
        trace_configure(1, "Console", "15");
        vd_fetch = fixture_fetch;
        daemon_items.clear();
        // Reset before the build, so a request made while loading would also show up in a test
        // that checks the count.
        daemon_requests = 0;
        build(lan_config(), lan_monitoring());
    }
    void TearDown() override
    {
        // Drops the device and leaves the radio count at 2, so that the number chosen by build
        // does not carry over into later tests.
        virtual_cfg_finalize();
        vd_wifi_bands = 2;
    }
    // Builds the device as start-up does, with the given radio count.
    void build(const std::vector<Item> &config, const std::vector<Item> &monitoring, int bands = 0)
    {
        config_object *c = configFixture(config), *m = configFixture(monitoring);
        // Finalize has to come first: virtual_cfg_create keeps a device that already exists, and a
        // second build in a test would then load over the old values. The radio count is set
        // before LanDeviceInit, which builds the radios.
        virtual_cfg_finalize();
        virtual_cfg_create();
        vd_wifi_bands = bands;
        LanDeviceInit(virtual_device->lan, c, m);
        // Both trees are gone once the device is loaded, so later reads depend on what
        // LanDeviceInit took from them and on fresh requests.
        free_config_object(c);
        free_config_object(m);
    }
    // Gives the value, or the text "fault" with its number, so one string comparison covers both
    // outcomes.
    std::string get(const std::string &path) { return tr069_test::navGet(path, ""); }
    void writeDevice(const std::string &device, const std::string &content)
    {
        // The parent directories are created as needed, so tests can name any kernel path without
        // preparing the tree.
        std::filesystem::create_directories(std::filesystem::path(root + device).parent_path());
        phone_test::writeFile(root + device, content);
    }
    // The result of unlink is ignored, as the file may well not exist. Tests use this because
    // files written by earlier ones stay in the shared run root.
    void removeDevice(const std::string &device) { unlink((root + device).c_str()); }

    std::string root;
};

const std::string L1 = "InternetGatewayDevice.LANDevice.1.";
const std::string L2 = "InternetGatewayDevice.LANDevice.2.";

}  // namespace

TEST_F(LanModel, CountsAndValues)
{
    // LAN device 1 carries the DHCP pool, the IP interface and the static leases; device 2 shows 0
    // or empty for these but shares the MAC. An entry beyond the end, such as DHCPStaticAddress.31
    // of 30, reads as empty, except that PreSharedKey.11 is fault 9005. A path with nothing after
    // the object gives -1, an unknown name 9005. AddressCount is a configuration name, not a
    // parameter, so it is refused too.
    struct Case {
        std::string path, value;
    } cases[] = {
        {"InternetGatewayDevice.LANDeviceNumberOfEntries", "2"},
        {L1 + "LANHostConfigManagement.IPInterfaceNumberOfEntries", "1"},
        {L2 + "LANHostConfigManagement.IPInterfaceNumberOfEntries", "0"},
        {L1 + "LANHostConfigManagement.DHCPStaticAddressNumberOfEntries", "30"},
        {L2 + "LANHostConfigManagement.DHCPStaticAddressNumberOfEntries", "0"},
        {"InternetGatewayDevice.LANDevice.3.LANHostConfigManagement.DHCPStaticAddressNumberOfEntries", "0"},
        {L1 + "LANEthernetInterfaceNumberOfEntries", "4"},
        {L2 + "LANEthernetInterfaceConfigNumberOfEntries", "4"},
        {L1 + "WLANConfigurationNumberOfEntries", "0"},
        {"InternetGatewayDevice.LANInterfaces.LANEthernetInterfaceNumberOfEntries", "4"},
        {"InternetGatewayDevice.LANInterfaces.LANWLANConfigurationNumberOfEntries", "0"},
        {L1 + "LANHostConfigManagement.MACAddress", "02:00:00:00:00:aa"},
        {L1 + "LANHostConfigManagement.MinAddress", "192.168.1.100"},
        {L1 + "LANHostConfigManagement.MaxAddress", "192.168.1.149"},
        {L1 + "LANHostConfigManagement.DNSServers", "192.168.1.1"},
        {L1 + "LANHostConfigManagement.SubnetMask", "255.255.255.0"},
        {L1 + "LANHostConfigManagement.DHCPServerConfigurable", "1"},
        {L2 + "LANHostConfigManagement.DHCPServerEnable", "0"},
        {L2 + "LANHostConfigManagement.MACAddress", "02:00:00:00:00:aa"},
        {L2 + "LANHostConfigManagement.MinAddress", ""},
        {L1 + "LANHostConfigManagement.IPInterface.1.IPInterfaceAddressingType", "Static"},
        {L1 + "LANHostConfigManagement.IPInterface.1.IPInterfaceIPAddress", "192.168.1.1"},
        {L1 + "LANHostConfigManagement.IPInterface.1.X_FTPAccessEnable", "1"},
        {L1 + "LANHostConfigManagement.IPInterface.1.X_SSHAccessEnable", "1"},
        {L1 + "LANHostConfigManagement.IPInterface.2.Enable", ""},
        {L1 + "LANHostConfigManagement.DHCPStaticAddress.1.Chaddr", "02:00:00:00:01:01"},
        {L1 + "LANHostConfigManagement.DHCPStaticAddress.2.Yiaddr", ""},
        {L1 + "LANHostConfigManagement.DHCPStaticAddress.31.Yiaddr", ""},
        {L1 + "LANEthernetInterfaceConfig.2.Name", "inet_lan1"},
        {L2 + "LANEthernetInterfaceConfig.4.Name", "stb_lan3"},
        {L1 + "LANEthernetInterfaceConfig.1.MACAddressControlEnable", "0"},
        {L2 + "LANEthernetInterfaceConfig.1.MACAddressControlEnable", ""},
        {L1 + "LANEthernetInterfaceConfig.1.MaxBitRate", "1000"},
        {L1 + "LANEthernetInterfaceConfig.5.Name", ""},
        {L1 + "LANEthernetInterfaceConfig.1.Stats.UnknownProtoPacketsReceived", "0"},
        {L1 + "WLANConfiguration.1.SSID", ""},
        {L1 + "WLANConfiguration.1.BeaconAdvertisementEnabled", "1"},
        {L1 + "WLANConfiguration.1.WEPKey.2.WEPKey", ""},
        {L1 + "WLANConfiguration.1.PreSharedKey.10.PreSharedKey", ""},
        {L1 + "WLANConfiguration.1.PreSharedKey.11.PreSharedKey", "fault 9005"},
        {L1 + "LANHostConfigManagement.", "fault -1"},
        {L1 + "LANHostConfigManagement.Nothing", "fault 9005"},
        {L1 + "LANHostConfigManagement.AddressCount", "fault 9005"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.value, get(c.path));
    }
}

TEST_F(LanModel, MaxAddressOfThePool)
{
    struct Case {
        const char *start, *count, *max;
    } cases[] = {
        {"192.168.1.100", "50", "192.168.1.149"},
        {"192.168.1.100", nullptr, ""},
        {"192.168.1.100", "", ""},
        {"192.168.1.100", "x", ""},
        {"192.168.1.100", "0", ""},
        {"192.168.1.250", "10", "192.168.2.3"},
        {"255.255.255.250", "6", "255.255.255.255"},
        {"255.255.255.250", "7", ""},
        {"192.168.1", "5", ""},
        {"192.168.1.300", "5", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + (c.count ? c.count : "(none)"));
        std::vector<Item> config = {{"config.Internet.DHCP", "StartAddress", c.start}};
        // A null count leaves the item out altogether, which is a different input from an item
        // with an empty value.
        if (c.count)
            config.push_back({"config.Internet.DHCP", "AddressCount", c.count});
        // The pool is replaced by a full rebuild, so nothing from the previous case can show
        // through.
        build(config, lan_monitoring());
        EXPECT_EQ(c.max, get(L1 + "LANHostConfigManagement.MaxAddress"));
    }
}

TEST_F(LanModel, PortStatusAndCounters)
{
    // Port 1 must have no status file here; another test may have left one. A missing file reads
    // as Down and as not enabled.
    removeDevice("/proc/sys/net/port-stats/p1/status");
    writeDevice("/proc/sys/net/port-stats/p2/status", "UP\n");
    // Larger than 32 bits can hold, so the counter must stay 64-bit all the way to the text that
    // is served.
    writeDevice("/proc/sys/net/port-stats/p3/tx_bytes", "123456789012\n");
    writeDevice("/proc/sys/net/port-stats/p3/tx_errors", "7\n");
    writeDevice("/proc/sys/net/port-stats/p3/rx_errors", "3\n");
    // The files have to be in place before this call, which loads them into the device for the
    // reads below.
    LanStatsRefresh(virtual_device->lan);
    EXPECT_EQ("Down", get(L1 + "LANEthernetInterfaceConfig.1.Status"));
    EXPECT_EQ("0", get(L1 + "LANEthernetInterfaceConfig.1.Enable"));
    // The line end of the file is stripped, but the driver's spelling is kept: "UP" is not turned
    // into "Up".
    EXPECT_EQ("UP", get(L1 + "LANEthernetInterfaceConfig.2.Status"));
    EXPECT_EQ("1", get(L1 + "LANEthernetInterfaceConfig.2.Enable"));
    EXPECT_EQ("123456789012", get(L1 + "LANEthernetInterfaceConfig.3.Stats.BytesSent"));
    // Both LAN devices show the same physical port, so their counters must agree.
    EXPECT_EQ(get(L1 + "LANEthernetInterfaceConfig.3.Stats.BytesSent"),
              get(L2 + "LANEthernetInterfaceConfig.3.Stats.BytesSent"));
    // The driver's tx_errors serves as both ErrorsSent and DiscardPacketsSent, and rx_errors
    // likewise supplies DiscardPacketsReceived.
    EXPECT_EQ("7", get(L1 + "LANEthernetInterfaceConfig.3.Stats.DiscardPacketsSent"));
    EXPECT_EQ(get(L1 + "LANEthernetInterfaceConfig.3.Stats.ErrorsSent"),
              get(L1 + "LANEthernetInterfaceConfig.3.Stats.DiscardPacketsSent"));
    EXPECT_EQ("3", get(L1 + "LANEthernetInterfaceConfig.3.Stats.DiscardPacketsReceived"));
}

TEST_F(LanModel, HostsAreAskedAfreshAtEachRead)
{
    // Leases count from 0 and hosts from 1, so Lease2 is Host.3. The number of hosts is taken from
    // Count: it reads 3 although a single lease is described.
    daemon_items = {{"Monitoring.Network.DHCP.General", "Count", "3"},
                    {"Monitoring.Network.DHCP.Lease2", "IPAddress", "192.168.1.102"},
                    {"Monitoring.Network.DHCP.Lease2", "MACAddress", "02:00:00:00:02:02"},
                    {"Monitoring.Network.DHCP.Lease2", "ExpiredTime", "1200"},
                    {"Monitoring.Network.DHCP.Lease2", "Hostname", "desk"},
                    {"Monitoring.Network.DHCP.Lease2", "ConnectionType", "wired"}};
    EXPECT_EQ("3", get(L2 + "Hosts.HostNumberOfEntries"));
    EXPECT_EQ("192.168.1.102", get(L1 + "Hosts.Host.3.IPAddress"));
    EXPECT_EQ("1200", get(L1 + "Hosts.Host.3.LeaseTimeRemaining"));
    EXPECT_EQ("desk", get(L1 + "Hosts.Host.3.HostName"));
    // A wired lease points at the first Ethernet port. The absent lease further down, which has no
    // connection type, points at the first radio.
    EXPECT_EQ("InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1.", get(L1 + "Hosts.Host.3.Layer2Interface"));
    // One request for each of the five reads above. This also shows that building the device made
    // none and that no answer is reused.
    EXPECT_EQ(5, daemon_requests);
    // An absent lease: empty values besides the fixed ones.
    struct Case {
        // Host.4 lies beyond the count of 3, yet its fixed parameters still answer. A caller must
        // go by HostNumberOfEntries to know whether a host exists.
        const char *name, *value;
    } absent[] = {{"IPAddress", ""}, {"AddressSource", "DHCP"}, {"InterfaceType", "Ethernet"}, {"Active", "1"},
                  {"Layer2Interface", "InternetGatewayDevice.LANDevice.1.WLANConfiguration.1."}};
    for (const Case &c : absent)
        EXPECT_EQ(c.value, get(L1 + "Hosts.Host.4." + c.name)) << c.name;
    // Host 0 is empty even for Active, which has a fixed value in the other entries.
    EXPECT_EQ("", get(L1 + "Hosts.Host.0.Active"));
    EXPECT_EQ("fault 9005", get(L1 + "Hosts.Host.1.Other"));
    EXPECT_EQ("fault -1", get(L1 + "Hosts.Host.1"));
}

TEST_F(LanModel, MacChangesFollowUseLanMac)
{
    CwmpContext *ctx = watching_context();
    config_object *mon = configFixture(lan_monitoring());
    // Sends one change notification and returns just the paths that it caused to be reported, in
    // order. The items hold the changed values alone; the factory MAC comes from the monitoring
    // tree passed alongside.
    auto notify = [&](const std::vector<Item> &items) {
        size_t before = ctx->pending_parameters.size();
        config_object *n = configFixture(items);
        LanDeviceUpdate(virtual_device->lan, ctx, n, mon);
        free_config_object(n);
        return reported_since(ctx, before);
    };
    // Clearing UseLANMAC swaps LANMAC for the factory MAC, and the new address shows under both
    // LAN devices, down to their Ethernet ports.
    std::vector<std::string> reported = notify({{"config.Internet.MAC", "UseLANMAC", "0"}});
    EXPECT_EQ("5e:0d:2a:00:00:03", get(L1 + "LANHostConfigManagement.MACAddress"));
    EXPECT_EQ("5e:0d:2a:00:00:03", get(L2 + "LANEthernetInterfaceConfig.2.MACAddress"));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ("InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.MACAddress", reported[0]);
    // LANMAC alone while the factory MAC is in use changes nothing.
    EXPECT_TRUE(notify({{"config.Internet.MAC", "LANMAC", "02:00:00:00:00:bb"}}).empty());
    EXPECT_EQ("5e:0d:2a:00:00:03", get(L1 + "LANHostConfigManagement.MACAddress"));

    reported = notify({{"config.Internet.DHCP", "AddressCount", "10"}, {"config.Internet.Network", "LANIPAddress", "10.0.0.1"}});
    EXPECT_EQ("192.168.1.109", get(L1 + "LANHostConfigManagement.MaxAddress"));
    EXPECT_EQ("10.0.0.1", get(L1 + "LANHostConfigManagement.IPRouters"));
    // Derived parameters must be reported as well: MaxAddress has no configuration item of its own
    // and changes through the count. The order of the reports is left open here.
    for (const char *path : {"InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.MaxAddress",
                             "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.IPInterface.1.IPInterfaceIPAddress"})
        EXPECT_NE(reported.end(), std::find(reported.begin(), reported.end(), path)) << path;
    reported = notify({{"config.Internet.StaticLeases.Lease4", "MAC", "02:00:00:00:05:05"}});
    EXPECT_EQ("02:00:00:00:05:05", get(L1 + "LANHostConfigManagement.DHCPStaticAddress.5.Chaddr"));
    // Exactly one path: the lease's other parameters did not change and must not be announced.
    EXPECT_EQ(std::vector<std::string>{"InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.DHCPStaticAddress.5.Chaddr"},
              reported);
    // The notify lambda uses this tree by reference, so it is freed after the last notification.
    free_config_object(mon);
    free_watching_context(ctx);
}

// The full build has no radio; a device that keeps two behaves as below.
class WlanModel : public LanModel {
protected:
    void SetUp() override
    {
        LanModel::SetUp();
        // Replaces the device from the base SetUp, which has no radios. Two things are needed to
        // get them: a radio count of 2 and IsWiFiAvailable in the monitoring tree.
        build(radioConfig("WPA2", "TKIP", "80211bgn", ""), {{"Monitoring.Information", "IsWiFiAvailable", "1"}}, 2);
    }
    std::vector<Item> radioConfig(const std::string &security, const std::string &wpa, const std::string &mode,
                                  const std::string &wep, const std::string &bonding = "20",
                                  const std::string &sideband = "Lower")
    {
        std::vector<Item> items;
        // Both radios get the same settings apart from the SSID, so a test may read a mapping from
        // either one.
        for (const char *node : {"config.Internet.WiFi", "config.Internet.WiFi5G"}) {
            items.push_back({node, "Enable", "1"});
            // "config.Internet.WiFi" is 20 characters long, so index 20 is its end mark for the
            // first node and '5' for the second. This yields net-2 and net-5; a renamed node would
            // break the test.
            items.push_back({node, "SSID", std::string("net-") + (node[20] ? "5" : "2")});
            items.push_back({node, "HideAPMode", "0"});
            items.push_back({node, "Channel", "6"});
            items.push_back({node, "SecurityMode", security});
            items.push_back({node, "WPAEncryptionMode", wpa});
            items.push_back({node, "WorkMode", mode});
            items.push_back({node, "KeyWPA", encrypted("passphrase-1")});
            // An absent WEP key stays an empty string instead of becoming the encrypted form of
            // one, so the model sees that no key is set.
            items.push_back({node, "KeyWEP", wep.empty() ? "" : encrypted(wep)});
            items.push_back({node, "ChannelBonding", bonding});
            items.push_back({node, "ControlSideband", sideband});
        }
        return items;
    }
    const std::string W1 = L1 + "WLANConfiguration.1.";
    const std::string W2 = L1 + "WLANConfiguration.2.";
};

TEST_F(WlanModel, MappingsAndSecrets)
{
    // Unknown input is handled differently per column: an unknown security or work mode gives an
    // empty value, while an unknown WPA encryption mode falls back to TKIPandAESEncryption.
    struct Case {
        const char *security, *wpa, *mode, *beacon, *wpa_modes, *standard;
    } cases[] = {
        {"Off", "AES", "80211b", "None", "AESEncryption", "b"},
        {"WEP", "TKIP", "80211bg", "Basic", "TKIPEncryption", "g"},
        {"WPA", "x", "80211n", "WPA", "TKIPandAESEncryption", "n-only"},
        {"WPA2", "AES", "80211a", "11i", "AESEncryption", "a-only"},
        {"WPA/WPA2", "AES", "80211anac", "WPAand11i", "AESEncryption", "ac"},
        {"Other", "AES", "80211z", "", "AESEncryption", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.security);
        build(radioConfig(c.security, c.wpa, c.mode, ""), {{"Monitoring.Information", "IsWiFiAvailable", "1"}}, 2);
        EXPECT_EQ(c.beacon, get(W1 + "BeaconType"));
        EXPECT_EQ(c.wpa_modes, get(W2 + "IEEE11iEncryptionModes"));
        EXPECT_EQ(c.standard, get(W1 + "Standard"));
        EXPECT_EQ(c.mode, get(W1 + "X_80211Mode"));
        // The passphrase is configured for both radios, yet it must read as empty, as must the WPS
        // password.
        EXPECT_EQ("", get(W1 + "KeyPassphrase"));
        EXPECT_EQ("", get(W1 + "WPS.DevicePassword"));
    }
    EXPECT_EQ("2", get(L1 + "WLANConfigurationNumberOfEntries"));
    // Interface numbers run opposite to the entries: entry 2, the 5 GHz radio, is wlan0, and entry
    // 1 is wlan1.
    EXPECT_EQ("wlan0", get(W2 + "Name"));
    EXPECT_EQ("5", get(W2 + "X_Band"));
    EXPECT_EQ("", get(L1 + "WLANConfiguration.3.SSID"));
    // Without Wi-Fi in the Monitoring tree no radio is built.
    build(radioConfig("WPA2", "AES", "80211n", ""), lan_monitoring(), 2);
    EXPECT_EQ("0", get(L1 + "WLANConfigurationNumberOfEntries"));
}

// Both radios under both LAN devices, then the eight switch ports, as bridge interfaces.
TEST_F(WlanModel, RadiosAndPortsAreBridgeInterfaces)
{
    const std::string A = "InternetGatewayDevice.Layer2Bridging.AvailableInterface.";
    // Two radios under each of two LAN devices make 4 entries, and 4 ports under each make 8,
    // hence 12.
    EXPECT_EQ("12", get("InternetGatewayDevice.Layer2Bridging.AvailableInterfaceNumberOfEntries")) << "the LAN load alone";
    // Entries 1 to 4 go radio by radio, switching the LAN device first; the ports follow from 5 to
    // 12. Keys are independent of that order: entry 1 has key 16 but entry 5 has key 12. The
    // references end without a dot, unlike the Layer2Interface of a host.
    struct Case {
        int entry;
        const char *key, *reference;
    } cases[] = {
        {1, "16", "InternetGatewayDevice.LANDevice.1.WLANConfiguration.1"},
        {2, "22", "InternetGatewayDevice.LANDevice.2.WLANConfiguration.1"},
        {3, "17", "InternetGatewayDevice.LANDevice.1.WLANConfiguration.2"},
        {4, "23", "InternetGatewayDevice.LANDevice.2.WLANConfiguration.2"},
        {5, "12", "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1"},
        {12, "21", "InternetGatewayDevice.LANDevice.2.LANEthernetInterfaceConfig.4"},
    };
    for (const Case &c : cases) {
        const std::string e = A + std::to_string(c.entry) + ".";
        EXPECT_EQ(c.key, get(e + "AvailableInterfaceKey")) << c.entry;
        EXPECT_EQ("LANInterface", get(e + "InterfaceType")) << c.entry;
        EXPECT_EQ(c.reference, get(e + "InterfaceReference")) << c.entry;
    }
}

TEST_F(WlanModel, WepEncryptionLevelByKeyLength)
{
    // The level follows from the key's length. 5 characters of 8 bits or 10 hex digits of 4 bits
    // make 40 bits; 13 characters or 26 hex digits make 104. Other lengths, such as the 7 of
    // "abcdefg", give an empty level.
    struct Case {
        const char *key, *level;
    } cases[] = {{"abcde", "40-bit"},
                 {"0123456789", "40-bit"},
                 {"abcdefghijklm", "104-bit"},
                 {"0123456789abcdef0123456789", "104-bit"},
                 {"abcdefg", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        build(radioConfig("WEP", "AES", "80211bg", c.key), {{"Monitoring.Information", "IsWiFiAvailable", "1"}}, 2);
        EXPECT_EQ(c.level, get(W1 + "WEPEncryptionLevel"));
        EXPECT_EQ("WEPEncryption", get(W1 + "BasicEncryptionModes"));
        EXPECT_EQ("", get(W1 + "WEPKey.1.WEPKey"));
    }
    // The key itself is a valid 40-bit one, but the security mode is not WEP, so the level reads
    // Disabled.
    build(radioConfig("WPA2", "AES", "80211bg", "abcde"), {{"Monitoring.Information", "IsWiFiAvailable", "1"}}, 2);
    EXPECT_EQ("Disabled", get(W1 + "WEPEncryptionLevel"));
}

TEST_F(WlanModel, ChannelsAndDriverFiles)
{
    // Entry 1 reads the files of wlan1 and entry 2 those of wlan0. The channel in the driver's
    // file takes precedence: 11 is served although 6 is configured.
    writeDevice("/proc/wlan1/mib_rf", "dot11RFEntry\n  dot11channel: 11\n");
    removeDevice("/proc/wlan0/mib_rf");
    writeDevice("/sys/class/net/wlan1/address", "02:11:22:33:44:55\n");
    EXPECT_EQ("11", get(W1 + "Channel"));
    EXPECT_EQ("6", get(W2 + "Channel")); // no driver file: the configured channel
    EXPECT_EQ("02:11:22:33:44:55", get(W1 + "BSSID"));
    EXPECT_EQ("", get(W2 + "BSSID"));

    // With 40, Lower adds the next channel and Upper the previous one, in any letter case: 6 gives
    // "6,7" or "5,6". Neighbours come from the band's channel list, so 116 pairs with 136; at an
    // end of the list the channel stands alone. 80 names the whole group of four that holds the
    // channel: 44 gives "36,40,44,48". A channel that fits no pair or group, 14 or 165 here, gives
    // an empty value.
    struct Case {
        const char *bonding, *sideband;
        int radio;
        const char *channel, *in_use;
    } cases[] = {
        {"20", "Lower", 1, "6", "6"},
        {"40", "Lower", 1, "6", "6,7"},
        {"40", "upper", 1, "6", "5,6"},
        {"40", "Upper", 1, "1", "1"},
        {"40", "Lower", 1, "13", "13"},
        {"40", "Lower", 2, "161", "161"},
        {"40", "Upper", 2, "36", "36"},
        {"40", "Lower", 2, "116", "116,136"},
        {"40", "Lower", 1, "14", ""},
        {"80", "Lower", 2, "44", "36,40,44,48"},
        {"80", "Lower", 2, "140", "116,136,140,149"},
        {"80", "Lower", 2, "165", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bonding) + " " + c.sideband + " " + c.channel);
        // Bonding and sideband belong to the configuration, so each case needs a new build.
        build(radioConfig("WPA2", "AES", "80211n", "", c.bonding, c.sideband),
              {{"Monitoring.Information", "IsWiFiAvailable", "1"}}, 2);
        // The channel comes from the daemon's fresh answer, under a separate node for each radio,
        // and not from the configured 6.
        daemon_items = {{c.radio == 1 ? "Monitoring.Network.WiFi.AccessPoint" : "Monitoring.Network.WiFi.AccessPoint5G",
                         "Channel", c.channel}};
        EXPECT_EQ(c.in_use, get(L1 + "WLANConfiguration." + std::to_string(c.radio) + ".ChannelsInUse"));
    }
}

TEST_F(WlanModel, AssociationsByBandAndSsid)
{
    // With Count 4 the clients 0 to 3 are looked at, so Client4 is left out although it matches,
    // and the gap at Client3 is harmless. TotalAssociations goes by band alone: clients 0 and 2
    // make 2 on the first radio. The AssociatedDevice table also requires the radio's own SSID,
    // which drops the guest client.
    daemon_items = {{"Monitoring.Network.WiFi.Clients.General", "Count", "4"},
                    {"Monitoring.Network.WiFi.Clients.Client0", "FrequencyBand", "2.4"},
                    {"Monitoring.Network.WiFi.Clients.Client0", "SSID", "guest"},
                    {"Monitoring.Network.WiFi.Clients.Client0", "MACAddress", "02:00:00:00:00:01"},
                    {"Monitoring.Network.WiFi.Clients.Client1", "FrequencyBand", "5"},
                    {"Monitoring.Network.WiFi.Clients.Client1", "SSID", "net-5"},
                    {"Monitoring.Network.WiFi.Clients.Client2", "FrequencyBand", "2.4"},
                    {"Monitoring.Network.WiFi.Clients.Client2", "SSID", "net-2"},
                    {"Monitoring.Network.WiFi.Clients.Client2", "MACAddress", "02:00:00:00:00:03"},
                    {"Monitoring.Network.WiFi.Clients.Client2", "IPAddress", "192.168.1.103"},
                    {"Monitoring.Network.WiFi.Clients.Client4", "FrequencyBand", "2.4"},
                    {"Monitoring.Network.WiFi.Clients.Client4", "SSID", "net-2"}};
    EXPECT_EQ("2", get(W1 + "TotalAssociations"));
    EXPECT_EQ("1", get(W2 + "TotalAssociations"));
    EXPECT_EQ("1", get(W1 + "AssociatedDeviceNumberOfEntries"));
    // Entries are numbered by match, not by client number: Client2 is the first match and
    // therefore entry 1.
    EXPECT_EQ("02:00:00:00:00:03", get(W1 + "AssociatedDevice.1.AssociatedDeviceMACAddress"));
    EXPECT_EQ("192.168.1.103", get(W1 + "AssociatedDevice.1.AssociatedDeviceIPAddress"));
    EXPECT_EQ("1", get(W1 + "AssociatedDevice.1.AssociatedDeviceAuthenticationState"));
    // The authentication state is 1 for an associated device, but empty past the last one.
    EXPECT_EQ("", get(W1 + "AssociatedDevice.2.AssociatedDeviceAuthenticationState"));
    EXPECT_EQ("0", get(L1 + "WLANConfiguration.3.AssociatedDeviceNumberOfEntries"));
}

TEST_F(WlanModel, RadioChangesAreReported)
{
    CwmpContext *ctx = watching_context();
    // One item can touch several parameters: HideAPMode changes X_HideSSID and
    // SSIDAdvertisementEnabled, and Channel "Auto" changes Channel and AutoChannelEnable.
    config_object *n = configFixture({{"config.Internet.WiFi", "HideAPMode", "1"},
                                      {"config.Internet.WiFi", "Channel", "Auto"},
                                      {"config.Internet.WiFi", "KeyWEP", encrypted("abcdefghijklm")},
                                      {"config.Internet.WiFi", "SecurityMode", "WEP"}});
    // No monitoring tree is passed; these changes concern the radios and need none.
    LanDeviceUpdate(virtual_device->lan, ctx, n, nullptr);
    free_config_object(n);
    std::vector<std::string> expected = {W1 + "X_HideSSID", W1 + "SSIDAdvertisementEnabled", W1 + "BeaconType",
                                         W1 + "Channel", W1 + "AutoChannelEnable", W1 + "WEPKey.1.WEPKey"};
    std::vector<std::string> reported = reported_since(ctx, 0);
    for (const std::string &path : expected)
        EXPECT_NE(reported.end(), std::find(reported.begin(), reported.end(), path)) << path;
    // The inverse of HideAPMode: hiding the network turns the advertisement off.
    EXPECT_EQ("0", get(W1 + "SSIDAdvertisementEnabled"));
    EXPECT_EQ("1", get(W1 + "AutoChannelEnable"));
    // The key has 13 characters, and the security mode became WEP in the same notification; under
    // the former WPA2 this would read Disabled.
    EXPECT_EQ("104-bit", get(W1 + "WEPEncryptionLevel"));
    // A changed key is reported by its path, but its value still reads as empty.
    EXPECT_EQ("", get(W1 + "WEPKey.1.WEPKey"));

    // The same key cloaked anew and the same values: nothing is announced.
    const size_t before = ctx->pending_parameters.size();
    // The key must be compared in clear: its encrypted text may differ between two calls for the
    // same key, and comparing that would announce a change that did not happen.
    n = configFixture({{"config.Internet.WiFi", "HideAPMode", "1"},
                       {"config.Internet.WiFi", "Channel", "Auto"},
                       {"config.Internet.WiFi", "KeyWEP", encrypted("abcdefghijklm")},
                       {"config.Internet.WiFi", "SecurityMode", "WEP"}});
    LanDeviceUpdate(virtual_device->lan, ctx, n, nullptr);
    free_config_object(n);
    // New reports go to the front of the list, so on failure the message names the latest path
    // that was wrongly announced.
    EXPECT_EQ(before, ctx->pending_parameters.size()) << ctx->pending_parameters.front();
    free_watching_context(ctx);
}
