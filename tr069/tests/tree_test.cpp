// The whole InternetGatewayDevice tree over the default configuration: every parameter that
// the authored pattern file expands to reads through the binding without a fault, every object
// the navigator routes stands in the pattern file, and every route answers as its row says.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "config_fixture.h"
#include "client/client.h"
#include "client/config_store.h"
#include "client/session_hooks.h"
#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "client/ipc.h"
#include "nav_get.h"
#include "model/pattern.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

using namespace tr069_test;

namespace {

// Both the fixture, which loads this file into a context, and PatternFile, which reads it as text,
// use this one path, so the two always look at the same pattern.
const std::string pattern_path = phone_test::sourcePath("tr069/pattern/zd400.pattern");

// The default tree of sim-configd, split into the "config" and "Monitoring" items.
void default_tree(std::vector<Item> *config, std::vector<Item> *monitoring)
{
    // The whole file is read into memory first, so the loop below only cuts up a string and holds
    // no file open.
    std::istringstream in(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
    std::string line;
    while (std::getline(in, line)) {
        // Only a '#' in the very first column marks a comment; one further along belongs to the
        // node, the parameter or the value.
        if (line.empty() || line[0] == '#')
            continue;
        // A line is cut at its first two spaces into node, parameter and value. Everything after
        // the second space is the value, so a value may itself hold spaces. A line with no space
        // at all has no parameter name and is skipped.
        size_t a = line.find(' ');
        if (a == std::string::npos)
            continue;
        // With no second space the search gives npos: the parameter then runs to the end of the
        // line and the value is empty. Such an item is kept, since a setting that is present but
        // empty differs from one that is absent.
        size_t b = line.find(' ', a + 1);
        // For "config.X Name v w" the first space is at 8 and the second at 13, so the parameter
        // has 13 - 8 - 1 = 4 characters, "Name", and the value starts at 14 and is "v w". The
        // node's prefix then picks the list: anything that starts with "Monitoring" goes to
        // monitoring, the rest to config, both in file order.
        Item item{line.substr(0, a), line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                  b == std::string::npos ? "" : line.substr(b + 1)};
        (item.node.rfind("Monitoring", 0) == 0 ? monitoring : config)->push_back(item);
    }
}

// These stand outside the fixture because default_fetch is a plain function and cannot reach
// fixture members. They outlive each test, so SetUp has to empty them before filling them again.
std::vector<Item> config_items, monitoring_items;

// Stands in for the fetch of live state. The argument is ignored, so whatever is asked for, the
// answer is a tree built from the monitoring items of the default configuration. The lists must be
// filled before the first fetch, or the tree comes from an empty list.
config_object *default_fetch(const char *)
{
    return configFixture(monitoring_items);
}

// Builds a complete device from the default configuration for each test and ties a context, the
// pattern and the data model to it. GoogleTest makes a new fixture object per test, but the
// virtual_cfg state, the fetch hook, the published context and the two item lists are global, so
// SetUp and TearDown have to put them in order each time.
class WholeTree : public ::testing::Test {
protected:
    // The order counts: the items are loaded first, then the fetch hook is set, then the device is
    // built from the items, and only then is the context made and published with its pattern and
    // data model. Expanding names needs the device as well as the pattern, since the number of
    // instances comes from the device.
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        // The trace goes to dev/console below the run root, and log() reads it from there. The
        // result of mkdir is not checked because the directory may already exist from an earlier
        // test, in which case the call just fails with EEXIST.
        mkdir((root + "/dev").c_str(), 0755);
        // Tracing is on before the device is built, so the refusals that the route test looks for
        // end up in the log.
        trace_configure(1, "Console", "15");
        // default_tree appends to its lists. Without these two calls, the second test in the same
        // process would build its device from every item twice.
        config_items.clear();
        monitoring_items.clear();
        default_tree(&config_items, &monitoring_items);
        // The hook is set before any virtual_cfg call below, so a fetch made from one of them gets
        // the fixture's monitoring items instead of asking a running daemon.
        vd_fetch = default_fetch;
        // These two trees serve only to build the device and are freed right after
        // virtual_cfg_init. Nothing later in the test may refer to them; a test that needs a tree
        // again makes its own from the item lists.
        config_object *c = configFixture(config_items), *m = configFixture(monitoring_items);
        // Finalizing ahead of the create starts each test from a cleared device, whatever ran
        // before in this process. For the first test there is nothing of this fixture's to clear
        // yet, so the call has to work in that state too.
        virtual_cfg_finalize();
        virtual_cfg_create();
        virtual_cfg_init(c, m);
        free_config_object(c);
        free_config_object(m);
        // Paired with virtual_cfg_FreeMonitoring in TearDown. It follows virtual_cfg_init, so the
        // monitoring state is read for a device that already exists.
        virtual_cfg_ReadMonitoring();
        ctx = cwmp_context_new("lo");
        // The pattern has to hang on the context before any pattern_get_names or pattern_find
        // call, because both take only the context and find the pattern through it.
        ctx->pattern_root = pattern_load(pattern_path.c_str());
        dm = datamodel_new();
        cwmp_set_data_model(ctx, dm);
        // Publishing comes last, so code that reaches the context through the published pointer
        // sees it with its pattern and data model already in place.
        cwmp_publish_context(ctx);
    }
    // Undoes SetUp. The context is unpublished before it is freed, so the global pointer never
    // refers to released memory, and the data model goes after the context that points to it. The
    // data model is released with free, not delete, which ties datamodel_new to malloc-style
    // memory.
    void TearDown() override
    {
        virtual_cfg_FreeMonitoring();
        cwmp_publish_context(nullptr);
        virtual_cfg_finalize();
        cwmp_free(ctx);
        free(dm);
    }
    // Reads the whole file anew on each call, and the file keeps growing from row to row. To see
    // only what one action wrote, take the size before it and search from there.
    std::string log() const { return phone_test::readFile(root + "/dev/console"); }

    std::string root;
    // Both are owned by the fixture through plain pointers: made in SetUp, released in TearDown,
    // null before that.
    CwmpContext *ctx = nullptr;
    DataModel *dm = nullptr;
};

}  // namespace

// Expands the pattern against the device into concrete names, reads each parameter through the
// data model's function pointer and keeps the values in a map. The map then answers two questions:
// do known parameters have their expected values, and are names that should not exist really
// absent.
TEST_F(WholeTree, EveryPatternParameterReadsWithoutAFault)
{
    std::deque<PatternName> names;
    ASSERT_EQ(0, pattern_get_names(ctx, "InternetGatewayDevice.", &names, 100));
    std::map<std::string, std::string> values;
    for (const PatternName &n : names) {
        // The expansion also lists objects, such as "InternetGatewayDevice.DeviceInfo.", which
        // have no value to read.
        if (n.node->kind != PATTERN_PARAMETER)
            continue;
        // The fault lives on the context, not in the return of the read. Clearing it before each
        // read charges a fault to the parameter that raised it and not to the ones read after it.
        ctx->fault = {};
        char *v = nullptr;
        dm->getParameterValue(dm, n.name.c_str(), n.node->line, &v);
        EXPECT_EQ(0, ctx->fault.code) << n.name;
        // A null value is stored as an empty string, so the map does not tell the two apart; a
        // failed read shows up in the fault check above. The copy has to be made before
        // cwmp_temp_free_all, after which v is not used again.
        values[n.name] = v ? v : "";
        cwmp_temp_free_all(ctx);
    }
    // A sample of each object group, as the default tree holds it.
    struct Sample {
        // Some rows deliberately take the last instance of a table, such as Rule.30 where there
        // are 30 rules and AvailableInterface.10 where there are 10, so an expansion that stops
        // one short is caught. The rows also keep the test from passing on an empty expansion,
        // over which the loop above would check nothing.
        const char *path, *value;
    } samples[] = {
        {"InternetGatewayDevice.DeviceInfo.ModelName", "ZD-270P"},
        {"InternetGatewayDevice.LANDeviceNumberOfEntries", "2"},
        {"InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.MaxAddress", "192.168.1.149"},
        {"InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.MACAddress", "5e:0d:2a:00:00:03"},
        {"InternetGatewayDevice.LANDevice.2.Hosts.Host.4.HostName", "tablet"},
        {"InternetGatewayDevice.LANDevice.1.LANEthernetInterfaceConfig.4.Name", "inet_lan3"},
        {"InternetGatewayDevice.WANDevice.1.WANConnectionNumberOfEntries", "2"},
        {"InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress", "192.0.2.10"},
        {"InternetGatewayDevice.WANDevice.1.WANEthernetInterfaceConfig.MACAddress", "5e:0d:2a:00:00:01"},
        {"InternetGatewayDevice.X_Firewall.Rule.30.PossibleActions", "Accept,Drop"},
        {"InternetGatewayDevice.X_DDNS.Password", ""},
        {"InternetGatewayDevice.GRE.TunnelNumberOfEntries", "0"},
        {"InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.SignalingProtocol", "SIP"},
        {"InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.Line.1.DirectoryNumber", "1001"},
        {"InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.Line.1.Codec.List.1.Codec", "G.711MuLaw"},
        {"InternetGatewayDevice.Services.VoiceService.1.Capabilities.CodecsNumberOfEntries", "6"},
        {"InternetGatewayDevice.Layer2Bridging.Bridge.1.BridgeName", "Internet"},
        {"InternetGatewayDevice.Layer2Bridging.AvailableInterface.10.AvailableInterfaceKey", "6"},
        {"InternetGatewayDevice.QueueManagement.Queue.1.QueueInterface",
         "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1"},
        {"InternetGatewayDevice.IPPingDiagnostics.NumberOfRepetitions", "5"},
        {"InternetGatewayDevice.TraceRouteDiagnostics.MaxHopCount", "30"},
    };
    for (const Sample &s : samples) {
        // The presence check must come before the subscript. operator[] inserts an empty string
        // for a missing key, so X_DDNS.Password, whose expected value is "", would pass even if
        // the expansion had left it out.
        ASSERT_TRUE(values.count(s.path)) << s.path;
        EXPECT_EQ(s.value, values[s.path]) << s.path;
    }
    EXPECT_FALSE(values.count("InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.SSID")); // no radio
    // LANDevice.1 has 4 hosts, so Host.5 is the first name past the end of the table. Like the
    // check above, this asks with count, which does not add the key to the map.
    EXPECT_FALSE(values.count("InternetGatewayDevice.LANDevice.1.Hosts.Host.5.IPAddress"));
}

// Every table holds instances 1 to the count it publishes and nothing else: the next number,
// 0, numbers that a narrowing to 32 bits would wrap onto 1, and anything but plain digits are
// refused as missing instances (9005), for a partial path and a parameter alike.
TEST_F(WholeTree, EveryTableHoldsOnlyItsCountedInstances)
{
    // The tables are taken from the expansion and not from a fixed list, so a table added to the
    // pattern is covered without a change here.
    std::deque<PatternName> names;
    ASSERT_EQ(0, pattern_get_names(ctx, "InternetGatewayDevice.", &names, 100));
    std::set<std::string> tables;
    // A table is an object whose pattern node has an instance node among its children. The names
    // are concrete, so a nested table counts once for each parent: the Hosts.Host. tables of
    // LANDevice.1 and LANDevice.2 are two entries. The set drops repeats when a node has more than
    // one instance child.
    for (const PatternName &n : names)
        for (PatternNode *c = n.node->children; c; c = c->next)
            if (c->kind == PATTERN_INSTANCE && n.name.back() == '.')
                tables.insert(n.name);
    // A lower bound, so that an expansion that lost most of its tables cannot pass by leaving the
    // loop below with little to do.
    EXPECT_GE(tables.size(), 40u);
    // Looks a path up and returns the result code, checking on the way that code and context
    // agree: a result of 9005 must leave fault 9005, and any other result must leave no fault. The
    // names found are thrown away, and the fault is cleared first so one lookup cannot colour the
    // next.
    auto found = [&](const std::string &path) {
        ctx->fault = {};
        std::deque<PatternName> out;
        int r = pattern_get_names(ctx, path.c_str(), &out, 0);
        EXPECT_EQ(r == 9005 ? 9005 : 0, ctx->fault.code) << path;
        return r;
    };
    for (const std::string &table : tables) {
        SCOPED_TRACE(table);
        // The count is asked of the data model while the lookups go through the pattern, so the
        // test holds the two against each other. For an empty table there is no instance to
        // accept, and the list below then starts with "1", which has to be refused.
        int count = dm->countObjects(dm, table.c_str(), 0);
        if (count > 0) {
            EXPECT_EQ(0, found(table + "1."));
            EXPECT_EQ(0, found(table + std::to_string(count) + "."));
        }
        // With a count of 2 the list starts with 3, the first number past the end. 4294967297 is
        // 2^32 + 1 and would become 1 in 32 bits, 4294967298 would become 2, and
        // 18446744073709551617 is 2^64 + 1 and would become 1 in 64 bits. "+1", " 1", "1 " and
        // "1x" are forms that a lenient parser such as strtol reads as 1, and the empty string
        // leaves two dots in a row. The LL makes the sum 64 bits wide; in 32 bits it would not
        // fit.
        for (const std::string &bad : {std::to_string(count + 1), std::string("0"), std::string("4294967297"),
                                       std::to_string(4294967296LL + count), std::string("18446744073709551617"),
                                       std::string("-1"), std::string("+1"), std::string(" 1"), std::string("1 "),
                                       std::string("1x"), std::string("")})
            EXPECT_EQ(9005, found(table + bad + ".")) << bad;
    }
    // The same refusal below a parameter name, deep in the tree.
    for (const char *path : {"InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.4294967297.Name",
                             "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.3.WANIPConnection.1.Name",
                             "InternetGatewayDevice.LANDevice.1.Hosts.Host.5.HostName"}) {
        // Finding one name and expanding names are separate entry points, so both have to refuse.
        // WANConnectionDevice.3 is one past the 2 that exist and Host.5 one past the 4, while
        // VoiceProfile.4294967297 would land on profile 1 if cut to 32 bits.
        EXPECT_EQ(nullptr, pattern_find(ctx, path)) << path;
        EXPECT_EQ(9005, found(path)) << path;
    }
}

// Compares text only and needs no device or context, so it runs without the fixture. The check
// goes one way: each object in the list must stand in the file, while an object that is only in
// the file is not reported.
TEST(PatternFile, HoldsEveryRoutedObject)
{
    std::set<std::string> objects;
    std::istringstream in(phone_test::readFile(pattern_path));
    std::string line;
    // An object line ends in ".;". The size test comes first because size() is unsigned and size()
    // - 2 would wrap to a huge position on a shorter line. Only the ';' is cut off, so
    // "InternetGatewayDevice.Time.;" is stored as "InternetGatewayDevice.Time.", with the dot that
    // the list below also carries. The path must start in the first column, since nothing is
    // trimmed.
    while (std::getline(in, line))
        if (line.size() > 2 && line.compare(line.size() - 2, 2, ".;") == 0)
            objects.insert(line.substr(0, line.size() - 1));
    // The objects the navigator serves with their own routes, as the pattern names them.
    const char *const routed[] = {
        "InternetGatewayDevice.",
        "InternetGatewayDevice.DeviceInfo.",
        "InternetGatewayDevice.DeviceInfo.SupportedDataModel.{i}.",
        "InternetGatewayDevice.DeviceConfig.",
        "InternetGatewayDevice.ManagementServer.",
        "InternetGatewayDevice.Time.",
        "InternetGatewayDevice.LANInterfaces.",
        "InternetGatewayDevice.LANConfigSecurity.",
        "InternetGatewayDevice.UserInterface.X_WebUserInfo.",
        "InternetGatewayDevice.LANDevice.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.Hosts.",
        "InternetGatewayDevice.LANDevice.{i}.Hosts.Host.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.LANHostConfigManagement.",
        "InternetGatewayDevice.LANDevice.{i}.LANHostConfigManagement.IPInterface.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.LANHostConfigManagement.DHCPStaticAddress.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.LANEthernetInterfaceConfig.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.LANEthernetInterfaceConfig.{i}.Stats.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.WEPKey.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.PreSharedKey.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.AssociatedDevice.{i}.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.Stats.",
        "InternetGatewayDevice.LANDevice.{i}.WLANConfiguration.{i}.WPS.",
        "InternetGatewayDevice.WANDevice.{i}.",
        "InternetGatewayDevice.WANDevice.{i}.WANEthernetInterfaceConfig.",
        "InternetGatewayDevice.WANDevice.{i}.WANCommonInterfaceConfig.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANIPConnection.{i}.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANIPConnection.{i}.Stats.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANIPConnection.{i}.PortMapping.{i}.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANPPPConnection.{i}.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANPPPConnection.{i}.Stats.",
        "InternetGatewayDevice.WANDevice.{i}.WANConnectionDevice.{i}.WANPPPConnection.{i}.PortMapping.{i}.",
        "InternetGatewayDevice.Layer3Forwarding.",
        "InternetGatewayDevice.Layer3Forwarding.Forwarding.{i}.",
        "InternetGatewayDevice.X_LocalDNSServer.",
        "InternetGatewayDevice.X_LocalDNSServer.DomainName.{i}.",
        "InternetGatewayDevice.X_IGMPConfig.",
        "InternetGatewayDevice.X_IGMPConfig.RenewSubscription.",
        "InternetGatewayDevice.X_IGMPConfig.HTTPProxy.",
        "InternetGatewayDevice.X_Firewall.",
        "InternetGatewayDevice.X_Firewall.Rule.{i}.",
        "InternetGatewayDevice.X_DDNS.",
        "InternetGatewayDevice.X_QOS.",
        "InternetGatewayDevice.X_WiFiClient.",
        "InternetGatewayDevice.GRE.",
        "InternetGatewayDevice.GRE.Tunnel.{i}.",
        "InternetGatewayDevice.Cellular.",
        "InternetGatewayDevice.Cellular.Interface.{i}.",
        "InternetGatewayDevice.Services.",
        "InternetGatewayDevice.Services.VoiceService.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.SIP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.RTP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.RTP.RTCP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.RTP.SRTP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.X_HuntGroup.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.SIP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.Stats.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.CallingFeatures.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.VoiceProcessing.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.Codec.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.Codec.List.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.Session.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.Capabilities.",
        "InternetGatewayDevice.Services.VoiceService.{i}.Capabilities.SIP.",
        "InternetGatewayDevice.Services.VoiceService.{i}.Capabilities.Codecs.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.PhyInterface.{i}.",
        "InternetGatewayDevice.Services.VoiceService.{i}.PhyInterface.{i}.Tests.",
        "InternetGatewayDevice.Layer2Bridging.",
        "InternetGatewayDevice.Layer2Bridging.Bridge.{i}.",
        "InternetGatewayDevice.Layer2Bridging.Bridge.{i}.Port.{i}.",
        "InternetGatewayDevice.Layer2Bridging.Bridge.{i}.VLAN.{i}.",
        "InternetGatewayDevice.Layer2Bridging.Filter.{i}.",
        "InternetGatewayDevice.Layer2Bridging.Marking.{i}.",
        "InternetGatewayDevice.Layer2Bridging.AvailableInterface.{i}.",
        "InternetGatewayDevice.QueueManagement.",
        "InternetGatewayDevice.QueueManagement.Classification.{i}.",
        "InternetGatewayDevice.QueueManagement.Queue.{i}.",
        "InternetGatewayDevice.IPPingDiagnostics.",
        "InternetGatewayDevice.TraceRouteDiagnostics.",
        "InternetGatewayDevice.TraceRouteDiagnostics.RouteHops.{i}.",
        "InternetGatewayDevice.WiFi.NeighboringWiFiDiagnostic.",
        "InternetGatewayDevice.WiFi.NeighboringWiFiDiagnostic.Result.{i}.",
    };
    // "{i}" is plain text on both sides here, so the match is exact and nothing is expanded. A
    // route is checked only if it has an entry in the list, so a new routed object needs one.
    for (const char *object : routed)
        EXPECT_TRUE(objects.count(object)) << object;
}

// Every route of the navigator, a row each: the path below InternetGatewayDevice, what the
// navigator answers ("fault N" for a failure) and the log line of a refusal.
TEST_F(WholeTree, EveryRouteAnswersAsItsRowSays)
{
    struct Row {
        const char *path, *answer, *log;
    } rows[] = {
        {"DeviceInfo.SupportedDataModelNumberOfEntries", "1", nullptr},
        {"DeviceInfo.SupportedDataModel.1.URL", "http://www.w3.org/2001/XMLSchema", nullptr},
        {"DeviceInfo.SupportedDataModel.1", "fault -1", nullptr},
        {"DeviceInfo.Nothing", "fault 9005", "[ProcessDeviceInfo] Incorrect param Nothing"},
        {"DeviceConfig.PersistentData", "", nullptr},
        {"DeviceConfig.ConfigFile", "", nullptr},
        {"DeviceConfig.Other", "fault 9005", "[ProcessDeviceConfig] Incorrect param Other"},
        {"Time.NTPServer1", "", nullptr},
        {"Time.DaylightSavingsEnd", "", nullptr},
        {"Time.Nothing", "fault 9005", "[ProcessTime] Incorrect param Nothing"},
        {"ManagementServer.PeriodicInformInterval", "3600", nullptr},
        {"ManagementServer.Nothing", "fault 9005", "[ProcessManagementServer] Incorrect param Nothing"},
        {"LANInterfaces.LANEthernetInterfaceNumberOfEntries", "4", nullptr},
        {"LANInterfaces.LANWLANConfigurationNumberOfEntries", "0", nullptr},
        {"LANInterfaces.Nothing", "fault 9005", "[ProcessLANInterfaces] Incorrect param Nothing"},
        {"LANConfigSecurity.ConfigPassword", "", nullptr},
        {"LANConfigSecurity.Nothing", "fault 9005", "[ProcessLANConfigSecurity] Incorrect param Nothing"},
        {"UserInterface.X_WebUserInfo.SuperadminPasswrd", "", nullptr},
        {"UserInterface.X_WebUserInfo.ViewerPasswd", "", nullptr},
        {"UserInterface.X_WebUserInfo.Nothing", "fault 9005", "[ProcessWebUserInfo] Incorrect param Nothing"},
        {"UserInterface.Nothing", "fault 9005", "[ProcessUserInterface] Incorrect param Nothing"},
        {"Services.VoiceServiceNumberOfEntries", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfileNumberOfEntries", "2", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.SignalingProtocol", "SIP", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.MaxSessions", "3", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.DigitMapEnable", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Nothing", "fault 9005", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Name", "Line 1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.4294967297.Name", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.-4294967295.Name", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.SIP.Organization", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.SIP.UseCodecPriorityInSDPResponse", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.SIP.X_SupportedProxyModes", "Off,Parking,Homing", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.SIP.EthernetPriorityMark", "fault 9005", "[ProcessSip] Incorrect param EthernetPriorityMark"},
        {"Services.VoiceService.1.VoiceProfile.1.SIP.ProxyServer", "127.0.0.1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.RTP.LocalPortMin", "10000", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.RTP.RTCP.TxRepeatInterval", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.RTP.SRTP.Enable", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.X_HuntGroupNumberOfEntries", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.X_HuntGroup.1.GroupName", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.LineNumberOfEntries", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.PhyReferenceList", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.DirectoryNumber", "1001", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.9.DirectoryNumber", "1001", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.SIP.AuthUserName", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Stats.Overruns", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Stats.Underruns", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.CallingFeatures.CallerIDNameEnable", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.CallingFeatures.CallTransferEnable", "1", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.CallingFeatures.MaxSessions", "3", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.CallingFeatures.MWIEnable", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.CallingFeatures.RepeatDialEnable", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.VoiceProcessing.TransmitGain", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Codec.TransmitCodec", "", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Codec.ListNumberOfEntries", "7", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Codec.List.1.Codec", "G.711MuLaw", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.SessionNumberOfEntries", "0", nullptr},
        {"Services.VoiceService.1.VoiceProfile.1.Line.1.Session.9.SessionDuration", "fault 9005", nullptr},
        {"Services.VoiceService.1.Capabilities.CodecsNumberOfEntries", "6", nullptr},
        {"Services.VoiceService.1.Capabilities.MaxLineCount", "1", nullptr},
        {"Services.VoiceService.1.Capabilities.SIP.Role", "UserAgent", nullptr},
        {"Services.VoiceService.1.Capabilities.Codecs.1.Codec", "G.711MuLaw", nullptr},
        {"Services.VoiceService.1.PhyInterfaceNumberOfEntries", "2", nullptr},
        {"Services.VoiceService.1.PhyInterface.1.Description", "FXSPort1", nullptr},
        {"Services.VoiceService.1.PhyInterface.3.Description", "fault -1", "[ProcessPhyInterface] Incorrect path"},
        {"Services.VoiceService.1.PhyInterface.1.Tests.TestState", "None", nullptr},
        {"LANDevice.1.LANEthernetInterfaceNumberOfEntries", "4", nullptr},
        {"LANDevice.1.LANEthernetInterfaceConfigNumberOfEntries", "4", nullptr},
        {"LANDevice.1.LANWLANConfigurationNumberOfEntries", "0", nullptr},
        {"LANDevice.1.WLANConfigurationNumberOfEntries", "0", nullptr},
        {"LANDevice.1.Hosts.HostNumberOfEntries", "4", nullptr},
        {"LANDevice.2.Hosts.Host.1.IPAddress", "192.168.1.100", nullptr},
        {"LANDevice.1.LANHostConfigManagement.MinAddress", "192.168.1.100", nullptr},
        {"LANDevice.1.LANHostConfigManagement.IPInterfaceNumberOfEntries", "1", nullptr},
        {"LANDevice.1.LANHostConfigManagement.DHCPStaticAddressNumberOfEntries", "30", nullptr},
        {"LANDevice.1.LANHostConfigManagement.IPInterface.1.IPInterfaceAddressingType", "Static", nullptr},
        {"LANDevice.1.LANHostConfigManagement.IPInterface.1.IPInterfaceIPAddress", "192.168.1.1", nullptr},
        {"LANDevice.1.LANHostConfigManagement.DHCPStaticAddress.1.Chaddr", "", nullptr},
        {"LANDevice.1.LANEthernetInterfaceConfig.1.Name", "inet_lan0", nullptr},
        {"LANDevice.1.LANEthernetInterfaceConfig.1.Stats.BytesSent", "0", nullptr},
        {"LANDevice.1.WLANConfiguration.1.BeaconAdvertisementEnabled", "1", nullptr},
        {"LANDevice.1.WLANConfiguration.1.WEPKeyNumberOfEntries", "4", nullptr},
        {"LANDevice.1.WLANConfiguration.1.SSID", "", nullptr},
        {"LANDevice.1.WLANConfiguration.1.WEPKey.1.WEPKey", "", nullptr},
        {"LANDevice.1.WLANConfiguration.1.PreSharedKey.1.KeyPassphrase", "", nullptr},
        {"LANDevice.1.WLANConfiguration.1.AssociatedDeviceNumberOfEntries", "0", nullptr},
        {"LANDevice.1.WLANConfiguration.1.AssociatedDevice.1.AssociatedDeviceMACAddress", "", nullptr},
        {"LANDevice.1.WLANConfiguration.1.Stats.ErrorsSent", "", nullptr},
        {"LANDevice.1.WLANConfiguration.1.WPS.Enable", "", nullptr},
        {"LANDevice.1.Nothing", "fault 9005", "[ProcessLanDevice] Incorrect param Nothing"},
        {"LANDevice.1.Hosts", "fault -1", nullptr},
        {"WANDevice.1.WANConnectionNumberOfEntries", "2", nullptr},
        {"WANDevice.1.WANConnectionDeviceNumberOfEntries", "2", nullptr},
        {"WANDevice.1.WANEthernetInterfaceConfig.MACAddress", "5e:0d:2a:00:00:01", nullptr},
        {"WANDevice.1.WANCommonInterfaceConfig.WANAccessType", "Ethernet", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANIPConnectionNumberOfEntries", "1", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANPPPConnectionNumberOfEntries", "0", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress", "192.0.2.10", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.Stats.EthernetBytesSent", "0", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1.Username", "", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1.Stats.EthernetBytesSent", "0", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.PortMappingNumberOfEntries", "0", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.PortMapping.1.PortMappingLeaseDuration", "0", nullptr},
        {"WANDevice.1.WANConnectionDevice.1.WANPPPConnection.1.PortMapping.1.PortMappingLeaseDuration", "0", nullptr},
        {"WANDevice.1.Nothing", "fault 9005", "[ProcessWanDevice] Incorrect param Nothing"},
        {"Layer2Bridging.BridgeNumberOfEntries", "2", nullptr},
        {"Layer2Bridging.MarkingNumberOfEntries", "0", nullptr},
        {"Layer2Bridging.FilterNumberOfEntries", "0", nullptr},
        {"Layer2Bridging.AvailableInterfaceNumberOfEntries", "10", nullptr},
        {"Layer2Bridging.Bridge.1.BridgeName", "Internet", nullptr},
        {"Layer2Bridging.Bridge.1.PortNumberOfEntries", "7", nullptr},
        {"Layer2Bridging.Bridge.1.VLANNumberOfEntries", "1", nullptr},
        {"Layer2Bridging.Bridge.2.VLANNumberOfEntries", "1", nullptr},
        {"Layer2Bridging.Bridge.1.Port.1.PortInterface", "1", nullptr},
        {"Layer2Bridging.Bridge.1.VLAN.1.VLANID", "0", nullptr},
        {"Layer2Bridging.Marking.1.MarkingKey", "", nullptr},
        {"Layer2Bridging.Filter.1.FilterKey", "", nullptr},
        {"Layer2Bridging.AvailableInterface.10.AvailableInterfaceKey", "6", nullptr},
        {"Layer2Bridging.Nothing", "fault 9005", "[ProcessLayer2Bridging] Incorrect param Nothing"},
        {"Layer3Forwarding.ForwardingNumberOfEntries", "30", nullptr},
        {"Layer3Forwarding.DefaultConnectionService", "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.", nullptr},
        {"Layer3Forwarding.Forwarding.1.DestIPAddress", "", nullptr},
        {"Layer3Forwarding.Nothing", "fault 9005", "[ProcessLayer3Forwarding] Incorrect param Nothing"},
        {"X_LocalDNSServer.DomainNameNumberOfEntries", "30", nullptr},
        {"X_LocalDNSServer.DomainName.1.Domain", "", nullptr},
        {"X_LocalDNSServer.Nothing", "fault 9005", "[ProcessLocalDns] Incorrect param Nothing"},
        {"X_IGMPConfig.IGMPVersion", "", nullptr},
        {"X_IGMPConfig.RenewSubscription.Interval", "", nullptr},
        {"X_IGMPConfig.HTTPProxy.Port", "", nullptr},
        {"X_IGMPConfig.Nothing", "fault -1", "[ProcessIGMPConfig] Incorrect param Nothing"},
        {"X_Firewall.RuleNumberOfEntries", "30", nullptr},
        {"X_Firewall.Rule.30.PossibleActions", "Accept,Drop", nullptr},
        {"X_Firewall.Rule.1.Nothing", "fault -1", "[ProcessFirewallRule] Incorrect param Nothing"},
        {"X_DDNS.ServiceName", "", nullptr},
        {"X_DDNS.Password", "", nullptr},
        {"X_QOS.QueueType", "WFQ", nullptr},
        {"X_WiFiClient.SSID", "", nullptr},
        {"QueueManagement.MaxQueues", "6", nullptr},
        {"QueueManagement.Classification.1.ClassificationOrder", "", nullptr},
        {"QueueManagement.Queue.1.QueueInterface", "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1", nullptr},
        {"QueueManagement.Policer.1.PolicerEnable", "fault 9005", "[ProcessPolicer] Incorrect param PolicerEnable"},
        {"GRE.TunnelNumberOfEntries", "0", nullptr},
        {"GRE.Tunnel.1.Enable", "fault -1", nullptr},
        {"GRE.Tunnel.1.Stats.KeepAliveSent", "fault 9005", "[ProcessTunnelStatistics] Incorrect param KeepAliveSent"},
        {"GRE.Tunnel.0.Enable", "fault -1", "[ProcessGreDevices] Incorrect path"},
        {"Cellular.InterfaceNumberOfEntries", "0", nullptr},
        {"Cellular.Interface.1.Enable", "fault -1", nullptr},
        {"Cellular.Interface.1.USIM.Status", "fault 9005", "[ProcessCellularDevicesUsimSection] Incorrect param Status"},
        {"Cellular.Interface.1.Stats.BytesSent", "fault 9005", "[ProcessCellularDevicesStatsSection] Incorrect param BytesSent"},
        {"Cellular.AccessPoint.1.APN", "fault -1", nullptr},
        {"Cellular.Common.Nothing", "fault 9005", "[ProcessCellularDevicesCommonSection] Incorrect param Nothing"},
        {"Cellular.Interface.0.Enable", "fault -1", "[ProcessCellularDevicesInterfaceSection] Incorrect path"},
        {"IPPingDiagnostics.NumberOfRepetitions", "5", nullptr},
        {"IPPingDiagnostics.Nothing", "fault 9005", "[ProcessIPPingDiagnostics] Incorrect param Nothing"},
        {"TraceRouteDiagnostics.MaxHopCount", "30", nullptr},
        {"TraceRouteDiagnostics.RouteHops.1.HopHost", "", nullptr},
        {"TraceRouteDiagnostics.RouteHops.1", "fault -1", nullptr},
        {"WiFi.NeighboringWiFiDiagnostic.ResultNumberOfEntries", "0", nullptr},
        {"WiFi.NeighboringWiFiDiagnostic.Result.1.SSID", "", nullptr},
        {"WiFi.NeighboringWiFiDiagnostic", "fault 9005", "[processNeighboringWifiDiagnostic] Incorrect count of params"},
        {"WiFi.Other.Thing", "fault 9005", "[ProcessWifi] Incorrect param Other"},
    };
    for (const Row &r : rows) {
        // Remembers how long the log is before the call, so that the search below sees only what
        // this row wrote. Otherwise text from the device's setup, an earlier row or an earlier
        // test could satisfy it.
        size_t mark = log().size();
        EXPECT_EQ(r.answer, navGet(std::string("InternetGatewayDevice.") + r.path, "")) << r.path;
        if (r.log) {
            // The text may stand anywhere in the new part of the log, so whatever the trace puts
            // around it does not matter. On a failure the message prints all that the row wrote.
            EXPECT_NE(std::string::npos, log().find(r.log, mark)) << r.path << ": " << log().substr(mark);
        }
    }
}

// Every parameter announces a change of its value; the default tree applied as a notice over
// the device built from it changes nothing.
class Announcing : public WholeTree {
protected:
    // The base SetUp has to run first, since it makes the context and the pattern used here. If
    // the expansion fails, the ASSERT leaves SetUp and GoogleTest skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        WholeTree::SetUp();
        std::deque<PatternName> names;
        ASSERT_EQ(0, pattern_get_names(ctx, "InternetGatewayDevice.", &names, 100));
        // The flag is set on the pattern node and not on the name. The list of names is gone when
        // SetUp returns, while the nodes stay with the context's pattern for the whole test.
        for (const PatternName &n : names)
            if (n.node->kind == PATTERN_PARAMETER)
                n.node->notification = 1;
    }
    // Frees the three global trees that applyNotice leaves behind, then the device. Each pointer
    // is nulled after the free because applyNotice frees the old trees before it builds new ones,
    // and a stale pointer would be freed a second time by the next test.
    void TearDown() override
    {
        for (config_object **o : {&cfg_common, &cfg_monitoring, &cfg_notify}) {
            free_config_object(*o);
            *o = nullptr;
        }
        WholeTree::TearDown();
    }
    // Takes the pending names off the context, so each call reports only what was announced since
    // the one before. Sorting makes the result independent of the order in which the changes were
    // found; an expected list therefore has to be written in sorted order.
    std::vector<std::string> announced()
    {
        std::vector<std::string> out(ctx->pending_parameters.begin(), ctx->pending_parameters.end());
        ctx->pending_parameters.clear();
        std::sort(out.begin(), out.end());
        return out;
    }
    // Works on its own copy of the items, so config_items keeps the defaults. A change replaces
    // the value wherever both node and parameter match. It never adds an item: a change that names
    // a setting missing from the default tree has no effect.
    static std::vector<Item> changed(std::vector<Item> items, const std::vector<Item> &changes)
    {
        for (const Item &c : changes)
            for (Item &i : items)
                if (i.node == c.node && i.param == c.param)
                    i.value = c.value;
        return items;
    }
    // The main loop's step for the notices waiting, with the tree fetched for the last of them.
    void applyNotice(const std::vector<Item> &notice, const std::vector<Item> &tree)
    {
        // The trees of the previous call are released only now, because the hooks take the trees
        // from these globals and not as arguments. The last set stays in place until TearDown.
        free_config_object(cfg_common);
        free_config_object(cfg_monitoring);
        free_config_object(cfg_notify);
        cfg_common = configFixture(tree);
        cfg_monitoring = configFixture(monitoring_items);
        // The notice holds just the items it names, while cfg_common holds the full tree as it
        // stood when fetched. The two can differ, and the test of back-to-back changes depends on
        // that.
        cfg_notify = configFixture(notice);
        // The change hook runs first, while the device still has the values of its last build; the
        // rebuild then brings the device up to the fetched tree. In the other order the old values
        // would be gone before the hook could notice a difference.
        session_hooks_config_changed(ctx);
        session_hooks_rebuild_device(ctx);
    }
};

// With a notification set on each parameter, a single value that comes out differently on the
// update than on the first build would appear in the list.
TEST_F(Announcing, TheTreeTheDeviceWasBuiltFromChangesNothing)
{
    // New trees from the same items as in SetUp, whose own copies are already freed. The test made
    // them, so it frees them once the update is done.
    config_object *c = configFixture(config_items), *m = configFixture(monitoring_items);
    virtual_cfg_update(ctx, c, m);
    free_config_object(c);
    free_config_object(m);
    EXPECT_EQ(std::vector<std::string>{}, announced());
}

// Two changes made back to back: the tree fetched for the first one's notice already holds the
// second. Each change is announced once, though the rebuild after the first notice takes the
// second change in before its own notice comes.
TEST_F(Announcing, AChangeAheadOfItsNoticeIsAnnouncedOnce)
{
    // The default number is 1001, so this is a real change; setting the value that is already
    // there would announce nothing.
    const Item number{"config.VoIP.Lines.Line0.SIPAccountParameters.SIP", "Number", "1999"};
    const Item port{"config.Internet.LocalPort", "Port0", "Internet"};
    // Both changes are in the tree from the start, and the same tree serves for both notices. Only
    // the notices differ.
    const std::vector<Item> tree = changed(config_items, {number, port});
    const std::string number_path = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.Line.1.DirectoryNumber";
    // One setting can surface under a quite different name: putting Port0 on "Internet" shows up
    // as the enable flag of port 4 on bridge 1, the bridge named Internet.
    const std::string port_path = "InternetGatewayDevice.Layer2Bridging.Bridge.1.Port.4.PortEnable";

    // The notice names only the number, yet both paths are expected, because the fetched tree
    // already differs from the device in both places. The port path stands first since
    // "Layer2Bridging" sorts before "Services".
    applyNotice({number}, tree);
    EXPECT_EQ((std::vector<std::string>{port_path, number_path}), announced());
    // The rebuild of the previous step has already taken in this tree, so the port's own notice
    // finds no difference left to announce.
    applyNotice({port}, tree);
    EXPECT_EQ(std::vector<std::string>{}, announced()) << "announced already";

    // Reads the port back to show that the second change really reached the device, so the empty
    // list above does not merely mean that it was lost. EXPECT_STREQ compares the text and reports
    // a null pointer as a failure instead of reading through it. The temporaries are released only
    // after that comparison.
    char *v = nullptr;
    dm->getParameterValue(dm, port_path.c_str(), 0, &v);
    EXPECT_STREQ("1", v);
    cwmp_temp_free_all(ctx);
}
