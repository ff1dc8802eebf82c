// The whole InternetGatewayDevice tree over the default configuration: every parameter that
// the authored pattern file expands to reads through the binding without a fault, and every
// object the navigator routes stands in the pattern file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "config_fixture.h"
#include "client.h"
#include "cwmp.h"
#include "datamodel.h"
#include "dm.h"
#include "ipc.h"
#include "pattern.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "trace.h"
#include "virtual_cfg.h"

using namespace tr069_test;

namespace {

const std::string pattern_path = std::string(PHONE_SOURCE_DIR) + "/tr069/pattern/zd400.pattern";

// The default tree of sim-configd, split into the "config" and "Monitoring" items.
void default_tree(std::vector<Item> *config, std::vector<Item> *monitoring)
{
    std::istringstream in(phone_test::readFile(std::string(PHONE_SOURCE_DIR) + "/sim/config/default.conf"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t a = line.find(' ');
        if (a == std::string::npos)
            continue;
        size_t b = line.find(' ', a + 1);
        Item item{line.substr(0, a), line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1),
                  b == std::string::npos ? "" : line.substr(b + 1)};
        (item.node.rfind("Monitoring", 0) == 0 ? monitoring : config)->push_back(item);
    }
}

std::vector<Item> monitoring_items;

config_object *default_fetch(const char *)
{
    return configFixture(monitoring_items);
}

class WholeTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        mkdir((root + "/dev").c_str(), 0755);
        trace_configure(1, "Console", "15");
        std::vector<Item> config;
        default_tree(&config, &monitoring_items);
        vd_fetch = default_fetch;
        config_object *c = configFixture(config), *m = configFixture(monitoring_items);
        virtual_cfg_finalize();
        virtual_cfg_create();
        virtual_cfg_init(c, m);
        free_config_object(c);
        free_config_object(m);
        virtual_cfg_ReadMonitoring();
        ctx = cwmp_context_new("lo");
        ctx->pattern_root = pattern_load(pattern_path.c_str());
        dm = datamodel_new();
        cwmp_set_data_model(ctx, dm);
        cwmp_publish_context(ctx);
    }
    void TearDown() override
    {
        virtual_cfg_FreeMonitoring();
        cwmp_publish_context(nullptr);
        virtual_cfg_finalize();
        cwmp_free(ctx);
        free(dm);
    }
    std::string root;
    CwmpContext *ctx = nullptr;
    DataModel *dm = nullptr;
};

}  // namespace

TEST_F(WholeTree, EveryPatternParameterReadsWithoutAFault)
{
    std::deque<PatternName> names;
    ASSERT_EQ(0, pattern_get_names(ctx, "InternetGatewayDevice.", &names, 100));
    std::map<std::string, std::string> values;
    for (const PatternName &n : names) {
        if (n.node->kind != PATTERN_PARAMETER)
            continue;
        ctx->fault = {};
        char *v = nullptr;
        dm->getParameterValue(dm, n.name.c_str(), n.node->line, &v);
        EXPECT_EQ(0, ctx->fault.code) << n.name;
        values[n.name] = v ? v : "";
        cwmp_temp_free_all(ctx);
    }
    // A sample of each object group, as the default tree holds it.
    struct Sample {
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
    };
    for (const Sample &s : samples) {
        ASSERT_TRUE(values.count(s.path)) << s.path;
        EXPECT_EQ(s.value, values[s.path]) << s.path;
    }
    EXPECT_FALSE(values.count("InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.SSID")); // no radio
    EXPECT_FALSE(values.count("InternetGatewayDevice.LANDevice.1.Hosts.Host.5.IPAddress"));
}

TEST(PatternFile, HoldsEveryRoutedObject)
{
    std::set<std::string> objects;
    std::istringstream in(phone_test::readFile(pattern_path));
    std::string line;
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
    };
    for (const char *object : routed)
        EXPECT_TRUE(objects.count(object)) << object;
}
