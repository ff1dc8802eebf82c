// DHCP provisioning parameters and the completion of configured server lists.
#include "ServerList.h"

#include <cstdlib>
#include <vector>

#include <phone/run_root.h>

#include "Autoprovision.h"
#include "UrlTools.h"
#include "service/BaseDatabase.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
// Turns DHCP options and configured server entries into complete download URLs. getSettingFromDHCP
// resets its result, reads the option table row by row, takes option 43 first and fills the gaps
// from options 66 and 67 and the built-in names. copyParamFromDHCP and completeServerList then
// write that result into a service's settings, so it has to be filled before either is called. No
// state is kept here between calls, and a missing server or path leaves the target cell as it was,
// because joinUrl skips it.
const char kLogSource[] = "Autoprovision";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";
// Option 43 is read up to this many characters.
const size_t kVendorTextMax = 511;

// Called with each row of the query in getDHCPOptions; argument is the DHCPOptionValues passed
// there. Columns are taken by position, option number first and text second, so the table's column
// order matters.
int onOptionRow(void *argument, int columns, char **values, char **)
{
    auto *options = static_cast<DHCPOptionValues *>(argument);
    if (columns < 2 || !values[0])
        return 0;
    // A NULL text becomes an empty one, since a std::string must not be built from a null pointer.
    const std::string value = values[1] ? values[1] : "";
    switch (std::atoi(values[0])) {
    case 2:
        options->timeOffset = value;
        break;
    case 42:
        options->ntpServers = value;
        break;
    case 43:
        options->vendor = value;
        break;
    case 66:
        options->tftpServer = value;
        break;
    case 67:
        options->bootFile = value;
        break;
    default:
        break;
    }
    return 0;
}

// Keeps empty pieces, so n separators give n + 1 pieces: "|5|abc" gives "", "5" and "abc". Empty
// text gives one empty piece.
std::vector<std::string> splitAt(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// Option 43: |code|value|code|value...; a one-character piece is a code, the next piece of
// another length its value.
void parseVendorOption(const std::string &text, DHCPParams &params)
{
    int code = -1;
    for (const std::string &piece : splitAt(text.substr(0, kVendorTextMax), '|')) {
        // The length alone decides, so a value of one character would be read as the next code. An
        // empty piece after a code is its value: "|5||6|a.cfg" leaves the server empty, and the
        // later defaults apply.
        if (piece.size() == 1) {
            code = std::atoi(piece.c_str());
            continue;
        }
        if (code < 0)
            continue;
        if (code == 5)
            params.server = piece;
        else if (code == 6)
            params.configFile = piece;
        else if (code == 7)
            params.firmwareFile = piece;
        else if (code == 9)
            params.manifestFile = piece;
        // Cleared for unknown codes as well, so that their value is consumed and not taken for
        // something else.
        code = -1;
    }
}

// The path of url, or fallback when it has none, with the variables substituted.
std::string filePath(const std::string &url, const std::string &fallback, const ServerListContext &context)
{
    // Also empty when url does not have the provisioning form, so such text ends up at the
    // fallback too. With MAC 00:11:22:33:44:55 the fallback "$MA.cfg" becomes "001122334455.cfg".
    std::string path = urlPathPart(url);
    if (path.empty())
        path = fallback;
    return substituteVariables(path, context.facts, true);
}

// A bare file name or a host without a scheme has no server part and gets the default server.
std::string serverOrDefault(const std::string &url, const ServerListContext &context)
{
    std::string server = urlServerPart(url);
    return server.empty() ? context.defaultServer : server;
}
}  // namespace

int getDHCPOptions(DHCPOptionValues &values)
{
    if (BaseDatabase::exec(phone_path(kMonitoringDb), "SELECT * from DHCPOptions;", {}, onOptionRow, &values) != 0) {
        SLOG_ERROR("%s: SQL exec", "getDHCPOptions");
        return -1;
    }
    return 0;
}

void getSettingFromDHCP(DHCPParams &params, const ServerListContext &context)
{
    // Clears results of an earlier call, so after a failed read valid is false and every text is
    // empty.
    params = DHCPParams();
    DHCPOptionValues options;
    if (getDHCPOptions(options) != 0) {
        SLOG_ERROR("%s: Request dhcp options failed", "getSettingFromDHCP");
        return;
    }
    params.valid = true;
    parseVendorOption(options.vendor, params);
    if (params.server.empty())
        params.server = "tftp://" + options.tftpServer;
    if (params.firmwareFile.empty())
        params.firmwareFile = options.bootFile;

    params.server = serverOrDefault(params.server, context);
    const FactoryParams &facts = context.facts;
    params.configFile = filePath(params.configFile, "$MA.cfg", context);
    // Without valid facts there is no platform to name the file after; the path then stays empty
    // and joinUrl writes no URL from it.
    params.firmwareFile = filePath(params.firmwareFile, facts.valid ? facts.hwPlatform + ".fw" : "", context);
    params.manifestFile = filePath(params.manifestFile, facts.valid ? facts.hwPlatform + ".manifest" : "", context);
}

void copyParamFromDHCP(const DHCPParams &params, ServiceSettings &settings, int service)
{
    joinUrl(settings.manifestUrl[0], params.server, params.manifestFile);
    switch (service) {
    case Autoprovision::FIRMWARE:
        joinUrl(settings.url[0], params.server, params.firmwareFile);
        break;
    case Autoprovision::REMOTEBOOK:
        // DHCPParams has no phonebook file, so the entry is emptied instead of keeping an earlier
        // URL.
        settings.url[0].value[0] = '\0';
        break;
    case Autoprovision::CERTIFICATE:
    case Autoprovision::CONFIGURATION:
        joinUrl(settings.url[0], params.server, params.configFile);
        break;
    default:
        SLOG_ERROR("%s: Unknown service", "copyParamFromDHCP");
        break;
    }
    settings.serverCount = 1;
}

void completeServerList(ServiceSettings &settings, int service, const DHCPParams &params,
                        const ServerListContext &context)
{
    if (service != Autoprovision::CONFIGURATION && service != Autoprovision::FIRMWARE &&
        service != Autoprovision::REMOTEBOOK) {
        SLOG_ERROR("Unknown service");
        return;
    }
    const FactoryParams &facts = context.facts;
    // Only the first empty entry is filled from DHCP; further empty ones stay empty, as the same
    // server would just be repeated.
    bool dhcpUsed = false;
    for (int i = 0; i < settings.serverCount && i < kServerEntries; ++i) {
        if (!facts.valid) {
            SLOG_ERROR("Can't get factory params");
            return;
        }
        // A copy, because joinUrl overwrites the very cell this text comes from.
        const std::string url = settings.url[i].value;
        if (!url.empty()) {
            std::string fallback = service == Autoprovision::FIRMWARE        ? facts.hwPlatform + ".fw"
                                   : service == Autoprovision::CONFIGURATION ? "$MA.cfg"
                                                                             : "";
            joinUrl(settings.url[i], serverOrDefault(url, context), filePath(url, fallback, context));
        } else {
            if (dhcpUsed || service == Autoprovision::REMOTEBOOK)
                continue;
            joinUrl(settings.url[i], params.server,
                    service == Autoprovision::FIRMWARE ? params.firmwareFile : params.configFile);
            dhcpUsed = true;
        }
        if (service != Autoprovision::FIRMWARE)
            continue;
        // The manifest is completed apart from the file URL: an entry with a configured firmware
        // URL may still get its manifest from DHCP.
        const std::string manifest = settings.manifestUrl[i].value;
        if (!manifest.empty())
            joinUrl(settings.manifestUrl[i], serverOrDefault(manifest, context),
                    filePath(manifest, facts.hwPlatform + ".manifest", context));
        else
            joinUrl(settings.manifestUrl[i], params.server, params.manifestFile);
    }
}

}  // namespace Pellam
