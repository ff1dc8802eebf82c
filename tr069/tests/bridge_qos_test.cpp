// Layer2Bridging and QueueManagement in-process: values through the navigator over fixture
// trees, and the bridges' announcements of notified network settings.
#include <gtest/gtest.h>

#include "model_fixture.h"

using namespace tr069_test;

namespace {

// Two of the tests are tables of a fixture configuration, a parameter path, the expected value and
// the expected fault; check() builds the tree for each row and reads the path through get(). The
// third marks some parameters for notification, feeds change notices to virtual_cfg_update() and
// compares ctx->pending_parameters with the expected list. That queue has to be emptied after the
// tree is built and before the notice is applied, or it could hold more than the notice's own
// announcements.
const char B[] = "InternetGatewayDevice.Layer2Bridging.";
const char Q[] = "InternetGatewayDevice.QueueManagement.";
// The same monitoring item goes into each build, so the rows differ by their configuration alone.
const std::vector<Item> no_monitoring = {{"Monitoring.Information", "Uptime", "1"}};

struct Case {
    std::vector<Item> config;
    std::string path;
    const char *value;
    int fault;
};

class BridgeQosTest : public ModelTest {
protected:
    // The expectations are non-fatal, so a failing row does not stop the rows after it. Row paths
    // are appended to prefix as they are, so prefix must end in a dot.
    void check(const std::vector<Case> &cases, const char *prefix)
    {
        for (const Case &c : cases) {
            // Building inside the loop gives each row a tree of its own items rather than that of
            // the row before.
            build(c.config, no_monitoring);
            // No row expects -1, so a get() that leaves fault unwritten fails the comparison
            // instead of passing as 0.
            int fault = -1;
            // The label carries just the first item, and config[0] is read only when the list is
            // not empty. A failing row with WANVlanEnable=1 and WANVlanID=100 is reported with
            // WANVlanEnable=1.
            std::string what = c.path + (c.config.empty() ? "" : " with " + c.config[0].param + "=" + c.config[0].value);
            EXPECT_EQ(c.value, get(prefix + c.path, &fault)) << what;
            EXPECT_EQ(c.fault, fault) << what;
        }
    }
};

// The number i is the zero-based index in the node name, not the instance number of the entry: the
// tests expect rule 0 as Classification.1, but rules 2 and 5 as Classification.1 and
// Classification.2.
std::vector<Item> rule(int i, const std::vector<std::pair<std::string, std::string>> &keys)
{
    // Enable is set for every rule made here, so rule(5, {}) is an enabled rule with no type.
    std::vector<Item> items = {{"config.Internet.QoSRules.QoSRule" + std::to_string(i), "Enable", "1"}};
    for (const auto &k : keys)
        items.push_back({"config.Internet.QoSRules.QoSRule" + std::to_string(i), k.first, k.second});
    return items;
}

// Lets one row hold several rules. The left list is taken by value and extended, so the caller's
// lists stay as they were.
std::vector<Item> operator+(std::vector<Item> a, const std::vector<Item> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Ports 1, 2 and 3 of bridge 1 are expected to follow the ConnectionMode values Wired, LTE and
// WiFiClient, and the LocalPort settings come after them, so Port2 is seen as port 6. A VLAN id
// reads 0 while its VLAN is off, even with 100 or 42 configured.
TEST_F(BridgeQosTest, Bridges)
{
    const char net[] = "config.Internet.Network", local[] = "config.Internet.LocalPort", voip[] = "config.VoIP.Network";
    // Interface keys are not instance numbers: entry 1 has key 12, entry 8 key 21, entry 9 key 1
    // and entry 10 key 6. Port 1 refers to the WAN entry by its key, 1. A path that stops at an
    // object, such as Bridge.1, expects 9005 like an unknown name.
    check({{{{net, "ConnectionMode", "WiFiClient"}}, "Bridge.1.Port.3.PortEnable", "1", 0},
           {{{net, "ConnectionMode", "WiFiClient"}}, "Bridge.1.Port.1.PortEnable", "0", 0},
           {{{net, "ConnectionMode", "WiFiClient"}}, "Bridge.1.Port.2.PortEnable", "0", 0},
           {{{net, "ConnectionMode", "LTE"}}, "Bridge.1.Port.2.PortEnable", "1", 0},
           {{{net, "ConnectionMode", "Wired"}}, "Bridge.1.Port.1.PortEnable", "1", 0},
           {{{net, "ConnectionMode", "Wired"}}, "Bridge.1.Port.1.PortInterface", "1", 0},
           {{{local, "Port2", "Internet"}, {local, "Port2Mode", "tagged"}}, "Bridge.1.Port.6.PortEnable", "1", 0},
           {{{local, "Port2", "Internet"}, {local, "Port2Mode", "tagged"}}, "Bridge.1.Port.6.AcceptableFrameTypes",
            "AdmitOnlyVLANTagged", 0},
           {{{local, "Port2", "LAN"}}, "Bridge.1.Port.6.PortEnable", "0", 0},
           {{}, "Bridge.1.Port.7.PortInterface", "15", 0},
           {{}, "Bridge.1.Port.2.PortState", "Forwarding", 0},
           {{{net, "WANVlanEnable", "1"}, {net, "WANVlanID", "100"}}, "Bridge.1.VLANID", "100", 0},
           {{{net, "WANVlanEnable", "1"}, {net, "WANVlanID", "100"}}, "Bridge.1.Port.1.AcceptableFrameTypes",
            "AdmitOnlyVLANTagged", 0},
           {{{net, "WANVlanEnable", "0"}, {net, "WANVlanID", "100"}}, "Bridge.1.VLAN.1.VLANID", "0", 0},
           {{{voip, "UseInternetConfig", "1"}}, "Bridge.2.BridgeEnable", "0", 0},
           {{{voip, "UseInternetConfig", "0"}}, "Bridge.2.VLAN.1.VLANEnable", "1", 0},
           {{{voip, "UseVlan", "0"}, {voip, "VlanID", "42"}}, "Bridge.2.VLANID", "0", 0},
           {{{voip, "UseVlan", "1"}, {voip, "VlanID", "42"}}, "Bridge.2.VLANID", "42", 0},
           {{}, "Bridge.2.BridgeName", "VoIP", 0},
           {{}, "Bridge.1.BridgeStandard", "802.1Q", 0},
           {{}, "Bridge.2.BridgeKey", "2", 0},
           {{}, "BridgeNumberOfEntries", "2", 0},
           {{}, "Bridge.1.PortNumberOfEntries", "7", 0},
           {{}, "Bridge.2.PortNumberOfEntries", "1", 0},
           {{}, "Bridge.1.VLANNumberOfEntries", "1", 0},
           {{}, "FilterNumberOfEntries", "0", 0},
           {{}, "MarkingNumberOfEntries", "0", 0},
           // The LAN ports of both devices, then the WAN connection and the VoIP connection device.
           {{}, "AvailableInterfaceNumberOfEntries", "10", 0},
           {{}, "AvailableInterface.1.InterfaceType", "LANInterface", 0},
           {{}, "AvailableInterface.1.AvailableInterfaceKey", "12", 0},
           {{}, "AvailableInterface.1.InterfaceReference", "InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.1", 0},
           {{}, "AvailableInterface.8.AvailableInterfaceKey", "21", 0},
           {{}, "AvailableInterface.8.InterfaceReference", "InternetGatewayDevice.LANDevice.2.LANEthernetInterfaceConfig.4", 0},
           {{}, "AvailableInterface.9.InterfaceType", "WANInterface", 0},
           {{}, "AvailableInterface.9.AvailableInterfaceKey", "1", 0},
           {{}, "AvailableInterface.10.AvailableInterfaceKey", "6", 0},
           {{{net, "WANMode", "DHCP"}}, "AvailableInterface.10.InterfaceReference",
            "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.2", 0},
           // Without a main access the VoIP device is number 1, and its entry says so.
           {{{net, "WANMode", "PPTP"}, {net, "BridgeMode", "1"}}, "AvailableInterface.10.InterfaceReference",
            "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1", 0},
           {{}, "AvailableInterface.11.InterfaceType", "", 0},
           {{}, "Bridge.3.BridgeName", "", 0},
           {{}, "Bridge.9.PortNumberOfEntries", "0", 0},
           {{}, "Bridge.1.Port.8.PortEnable", "", 0},
           {{}, "Filter.1.FilterKey", "", 0},
           {{}, "Bridge.1.Port.1.Nothing", "", 9005},
           {{}, "Bridge.1", "", 9005},
           {{}, "Marking.1.Nothing", "", 9005}},
          B);
}

// The tree holds nothing but Port0=LAN before a notice, so each expected list is the difference
// the notice makes to the defaults. WiFiClient announces ports 2 and 3 because port 2 is the
// enabled one by default; the mode Other leaves it enabled and announces nothing.
TEST_F(BridgeQosTest, BridgeAnnouncements)
{
    const std::string b1 = std::string(B) + "Bridge.1.", b2 = std::string(B) + "Bridge.2.";
    // A path without a pattern node is skipped rather than dereferenced. The marks are set once,
    // before the loop, and have to outlast each build() in it.
    for (const std::string &p :
         {b1 + "VLANID", b1 + "X_VLANPriority", b1 + "Port.1.PortEnable", b1 + "Port.2.PortEnable",
          b1 + "Port.3.PortEnable", b1 + "Port.4.PortEnable", b1 + "Port.4.AcceptableFrameTypes", b2 + "BridgeEnable",
          b2 + "VLANID"})
        if (PatternNode *n = pattern_node_of(ctx, p.c_str()))
            n->notification = 1;
    const char net[] = "config.Internet.Network", local[] = "config.Internet.LocalPort", voip[] = "config.VoIP.Network";
    // In the first VoIP notice BridgeEnable is queued before VLANID, so it stands last. The id
    // changes from 0 to 9 there because UseVlan is 1; with UseVlan 0 the same id still reads 0 and
    // the list is empty.
    struct {
        std::vector<Item> notice;
        std::vector<std::string> announced; // newest first
    } cases[] = {
        // A notice carries whole nodes: only a value that changed is announced.
        {{{local, "Port0", "LAN"}}, {}},
        {{{local, "Port0", "Internet"}}, {b1 + "Port.4.PortEnable"}},
        {{{local, "Port0Mode", "Tagged"}}, {b1 + "Port.4.AcceptableFrameTypes"}},
        {{{net, "ConnectionMode", "WiFiClient"}}, {b1 + "Port.3.PortEnable", b1 + "Port.2.PortEnable"}},
        {{{net, "ConnectionMode", "Other"}}, {}},
        {{{net, "WANVlanEnable", "1"}, {net, "WANVlanID", "100"}}, {b1 + "VLANID"}},
        {{{net, "WANVlanEnable", "0"}, {net, "WANVlanID", "100"}}, {}}, // VLAN off already
        {{{net, "WANVlanID", "7"}}, {}},                                  // VLAN off: the id waits
        {{{net, "WANVlanPriority", "5"}}, {b1 + "X_VLANPriority"}},
        {{{voip, "UseInternetConfig", "1"}, {voip, "UseVlan", "1"}, {voip, "VlanID", "9"}},
         {b2 + "VLANID", b2 + "BridgeEnable"}},
        {{{voip, "UseInternetConfig", "0"}, {voip, "UseVlan", "0"}, {voip, "VlanID", "9"}}, {}},
    };
    for (const auto &c : cases) {
        // With Port0 at LAN, a notice of Internet switches port 4 on, while a notice of LAN is no
        // change.
        build({{local, "Port0", "LAN"}}, no_monitoring);
        // Entries from the case before, or from the build, would otherwise show up in the
        // comparison.
        ctx->pending_parameters.clear();
        config_object *n = configFixture(c.notice);
        virtual_cfg_update(ctx, n, nullptr);
        free_config_object(n);
        // Comparing whole vectors checks length and order too, so an extra or repeated
        // announcement also fails.
        EXPECT_EQ(c.announced, std::vector<std::string>(ctx->pending_parameters.begin(), ctx->pending_parameters.end()))
            << c.notice[0].param << "=" << c.notice[0].value;
    }
}

// Queue instances count from 1 but keys and weights from 0: Queue.6 has key 5, and Weight2 is read
// at Queue.3. The top-level Enable is expected as 1 with an enabled rule, and as 0 with no rules
// or with just a disabled one.
TEST_F(BridgeQosTest, Queues)
{
    const std::vector<Item> ip = rule(0, {{"Type", "IP"}, {"StartIP", "192.168.1.10"}, {"EndIP", "192.168.1.200"}});
    // The text 5060:5070 is expected to split into port 5060 and range maximum 5070, and UDP to
    // read as its protocol number 17. A single port such as 80 has a range maximum of -1. The type
    // is written port here and Port in the rows below; both must work.
    const std::vector<Item> port = rule(0, {{"Type", "port"}, {"Protocol", "UDP"}, {"Port", "5060:5070"}});
    // Input that cannot be parsed is expected to give a neutral value without a fault: not-an-ip
    // has an empty mask and exclude 0, 80x has port -1 and exclude 0, and the protocol sctp reads
    // -1.
    check({{{}, "Enable", "0", 0},
           {{}, "ClassificationNumberOfEntries", "0", 0},
           {{}, "QueueNumberOfEntries", "6", 0},
           {{}, "MaxClassificationEntries", "8", 0},
           {{}, "DefaultQueue", "-1", 0},
           {{}, "Queue.6.QueueKey", "5", 0},
           {{}, "Queue.1.SchedulerAlgorithm", "WFQ", 0},
           {{}, "Queue.7.QueueKey", "", 0},
           {{{"config.Internet.QoS", "QueueType", "strict"}}, "Queue.4.SchedulerAlgorithm", "SP", 0},
           {{{"config.Internet.QoS", "Weight2", "40"}}, "Queue.3.QueuePrecedence", "40", 0},
           {{{"config.Internet.QoSRules.QoSRule3", "Enable", "0"}}, "Enable", "0", 0},
           {ip, "Enable", "1", 0},
           {ip, "Classification.1.DestMask", "255.255.255.0", 0},
           {ip, "Classification.1.SourceIP", "192.168.1.10", 0},
           {ip, "Classification.1.DestIPExclude", "1", 0},
           {rule(0, {{"Type", "IP"}, {"StartIP", "10.0.0.0"}, {"EndIP", "10.0.0.127"}}), "Classification.1.DestMask",
            "255.255.255.128", 0},
           {rule(0, {{"Type", "IP"}, {"StartIP", "10.1.2.3"}}), "Classification.1.SourceMask", "255.255.255.255", 0},
           {rule(0, {{"Type", "IP"}, {"StartIP", "not-an-ip"}}), "Classification.1.DestMask", "", 0},
           {rule(0, {{"Type", "IP"}, {"StartIP", "not-an-ip"}}), "Classification.1.DestIPExclude", "0", 0},
           {port, "Classification.1.Protocol", "17", 0},
           {port, "Classification.1.DestPort", "5060", 0},
           {port, "Classification.1.SourcePortRangeMax", "5070", 0},
           {rule(0, {{"Type", "Port"}, {"Protocol", "sctp"}, {"Port", "80"}}), "Classification.1.Protocol", "-1", 0},
           {rule(0, {{"Type", "Port"}, {"Port", "80"}}), "Classification.1.DestPortRangeMax", "-1", 0},
           {rule(0, {{"Type", "Port"}, {"Port", "80x"}}), "Classification.1.DestPort", "-1", 0},
           {rule(0, {{"Type", "Port"}, {"Port", "80x"}}), "Classification.1.DestPortExclude", "0", 0},
           {rule(0, {{"Type", "MAC"}, {"Mac", "00:11:22:33:44:55"}}), "Classification.1.DestMACMask",
            "FF:FF:FF:FF:FF:FF", 0},
           {rule(0, {{"Type", "DSCP"}, {"DSCP", "46"}, {"OutDSCP", "10"}}), "Classification.1.DSCPCheck", "46", 0},
           {rule(0, {{"Type", "DSCP"}, {"DSCP", "46"}, {"OutDSCP", "10"}}), "Classification.1.DSCPMark", "10", 0},
           {rule(2, {{"Type", "X"}}) + rule(5, {}), "Classification.1.ClassificationKey", "2", 0},
           {rule(2, {{"Type", "X"}}) + rule(5, {}), "Classification.2.ClassificationKey", "5", 0},
           {rule(2, {{"Type", "X"}}) + rule(5, {}), "Classification.2.ClassificationOrder", "2", 0},
           {rule(2, {{"Type", "X"}}) + rule(5, {}), "Classification.1.ClassQueue", "-1", 0},
           {rule(2, {{"Type", "X"}}) + rule(5, {}), "Classification.3.ClassificationKey", "", 0},
           {{}, "Policer.1.PolicerEnable", "", 9005},
           {{}, "Queue.1.Nothing", "", 9005}},
          Q);
}
