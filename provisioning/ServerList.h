// Where the provisioning services download from: the parameters DHCP gives (options 43, 66
// and 67 of the DHCPOptions table) and the completion of a service's configured server list.
#pragma once

#include <string>

#include "AutoprovisionSettings.h"
#include "FactoryParams.h"

namespace Pellam {

// The option texts of table DHCPOptions that provisioning uses.
struct DHCPOptionValues {
    std::string timeOffset;  // option 2
    std::string ntpServers;  // 42
    std::string vendor;      // 43
    std::string tftpServer;  // 66
    std::string bootFile;    // 67
};

// What DHCP says about provisioning.
struct DHCPParams {
    bool valid = false;  // the options were read
    std::string server;  // scheme and host
    std::string configFile;
    std::string firmwareFile;
    std::string manifestFile;
};

// Device facts and the default server every list operation needs.
struct ServerListContext {
    const FactoryParams &facts;
    // "tftp://" and the default provisioning host.
    std::string defaultServer;
};

// Reads the options from monitoring.db; -1 when the table cannot be read (logged).
int getDHCPOptions(DHCPOptionValues &values);

// Fills params from the DHCP options, with the built-in defaults.
void getSettingFromDHCP(DHCPParams &params, const ServerListContext &context);

// Puts the DHCP server into the first entry of settings (service 0-3); serverCount 1.
void copyParamFromDHCP(const DHCPParams &params, ServiceSettings &settings, int service);

// Completes the configured entries of Configuration, Firmware or Remotebook: default server
// and file names, variables substituted, empty entries from DHCP.
void completeServerList(ServiceSettings &settings, int service, const DHCPParams &params,
                        const ServerListContext &context);

}  // namespace Pellam
