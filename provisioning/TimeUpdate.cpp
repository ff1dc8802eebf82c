// The NTP service's update: the clock set by ntpdate from the configured server or the
// servers of DHCP option 42, the list in use written to the NTP table, and the DHCP time
// offset (option 2) applied by date.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "Autoprovision.h"
#include "service/BaseDatabase.h"
#include "service/ChildProcess.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
// Sets the clock from NTP servers and, with DHCP priority, shifts it by the DHCP offset.
// updateTime drives it all: it reads the options, stores their servers in m_dhcpNtpList, from
// which ntpFromDhcp works, and lets the priority and IP mode choose which source is tried first.
// The joined list goes to the NTP table before the first attempt, so it is written even when no
// server answers. ntpdate and date run as child processes, and status 0 counts as success.
const char kLogSource[] = "Autoprovision";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";
// Given to each ntpdate run and not to the whole update, so a list of three servers can take three
// times as long.
const int kNtpLimitMs = 60 * 1000;
const int kDateLimitMs = 10 * 1000;

// "a,b" of the two lists, or the one that is not empty.
std::string joinLists(const std::string &first, const std::string &second)
{
    if (first.empty() || second.empty())
        return first + second;
    return first + "," + second;
}

// ntpdate with one server; its exit status (-1 for a server that would read as an option).
int runNtpdate(const std::string &server)
{
    if (!server.empty() && server[0] == '-') {
        SLOG_ERROR("NTP server refused: %s", server.c_str());
        return -1;
    }
    // -b makes ntpdate step the clock instead of slewing it, so the time is already corrected when
    // applyTimeOffset reads it.
    return ChildProcess::run({"ntpdate", "-b", server}, {}, -1, kNtpLimitMs);
}
}  // namespace

bool Autoprovision::updateTime()
{
    // An installed hook replaces the whole update: no options are read and no command is run.
    if (m_updateHook)
        return m_updateHook(NTP, nullptr);
    const char *name = serviceName(NTP);
    DHCPOptionValues options;
    // A failed read does not end the update. With no rows the options are empty, and the
    // configured server can still be tried.
    getDHCPOptions(options);
    setDhcpNtpList(options.ntpServers);
    const TimeSettings time = m_config->getTimeSettings();
    bool set = false;
    // Static addressing puts the configuration first whatever the priority says, and the check of
    // ipMode below then rules out the DHCP servers as a fallback.
    if (time.ntpPriority == "Config" || time.ipMode == "Static") {
        updateNtpServers(joinLists(time.ntpServer, m_dhcpNtpList));
        SLOG_INFO("[%s] Trying to update using the configuration", name);
        set = ntpFromConfig(time);
        if (!set && time.ipMode == "DHCP") {
            SLOG_INFO("[%s] Trying to update using the DHCP", name);
            set = ntpFromDhcp();
        }
    } else if (time.ntpPriority == "DHCP") {
        updateNtpServers(joinLists(m_dhcpNtpList, time.ntpServer));
        SLOG_INFO("[%s] Trying to update using the DHCP", name);
        set = ntpFromDhcp();
        if (!set) {
            SLOG_INFO("[%s] Trying to update using the configuration", name);
            set = ntpFromConfig(time);
        }
        // Only after ntpdate has set the clock, from either source. The offset is added to the
        // current time, so without a fresh setting 3600 would move the clock one more hour at each
        // update.
        if (set)
            applyTimeOffset(options.timeOffset);
    } else {
        SLOG_ERROR("Unknown priority %s", time.ntpPriority.c_str());
    }
    return set;
}

bool Autoprovision::ntpFromConfig(const TimeSettings &time)
{
    if (time.ntpServer.empty()) {
        SLOG_WARNING("NTP Server from configuration is empty");
        return false;
    }
    // The configured text goes to ntpdate whole as one server; only the DHCP list is split at
    // commas.
    const int status = runNtpdate(time.ntpServer);
    if (status != 0) {
        SLOG_ERROR("Time don't set from config: %s, %d", time.ntpServer.c_str(), status);
        return false;
    }
    SLOG_DEBUG("Time set from config: %s", time.ntpServer.c_str());
    return true;
}

// Tries the servers in list order and stops at the first that sets the clock. Empty pieces are
// passed over, so "a,,b" tries a and then b.
bool Autoprovision::ntpFromDhcp()
{
    if (m_dhcpNtpList.empty()) {
        SLOG_WARNING("List of NTP servers from DHCP is empty");
        return false;
    }
    std::istringstream list(m_dhcpNtpList);
    for (std::string server; std::getline(list, server, ',');) {
        if (server.empty())
            continue;
        const int status = runNtpdate(server);
        if (status == 0) {
            SLOG_DEBUG("Time set from DHCP option: %s", server.c_str());
            return true;
        }
        SLOG_ERROR("Time don't set from DHCP option: %s, %d", server.c_str(), status);
    }
    return false;
}

// An empty list replaces the old one too, so servers from an earlier read are not used again.
void Autoprovision::setDhcpNtpList(const std::string &list)
{
    if (list == m_dhcpNtpList)
        return;
    m_dhcpNtpList = list;
    SLOG_DEBUG("Added NTP server list from DHCP %s", list.c_str());
}

void Autoprovision::applyTimeOffset(const std::string &text)
{
    const char *start = text.c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long offset = std::strtol(start, &end, 10);
    // Text without a number, the empty text included, is refused here, while characters after the
    // number are ignored: "3600s" is 3600. The 32-bit limits matter where long is wider, and keep
    // the cast to int below exact.
    if (end == start || errno == ERANGE || offset < INT32_MIN || offset > INT32_MAX) {
        SLOG_ERROR("Time offset isn't valid: %s", text.c_str());
        return;
    }
    if (!DHCPOptionTimeOffsetIsValid(offset)) {
        SLOG_ERROR("Time offset isn't valid: %s", text.c_str());
        return;
    }
    const long long before = std::time(nullptr);
    const long long after = before + offset;
    // date reads "@" as seconds since the epoch: 1000000 with offset 3600 is set as "@1003600".
    const int status = ChildProcess::run({"date", "-s", "@" + std::to_string(after)}, {}, -1, kDateLimitMs);
    if (status != 0) {
        SLOG_ERROR("Time offset(%ld) not applied: date exited with %d", offset, status);
        return;
    }
    SLOG_DEBUG("Time offset(%d) has been applied. Old time: %lld. New time: %lld", static_cast<int>(offset), before,
               after);
}

int Autoprovision::updateNtpServers(const std::string &list)
{
    if (list.empty()) {
        SLOG_ERROR("List servers empty");
        return -1;
    }
    // The list is bound as a parameter, so quotes in it cannot alter the statement. UPDATE adds no
    // row; it changes those already there.
    if (BaseDatabase::exec(phone_path(kMonitoringDb), "UPDATE NTP SET NTPServers = ?1;", {list}) != 0) {
        SLOG_ERROR("%s: SQL exec", "updateNtpServers");
        return -1;
    }
    return 0;
}

}  // namespace Pellam
