// The uptime and the clock of the Monitoring tree.
#include "configd_live.h"

#include "phone/run_root.h"

#include <stdio.h>
#include <sys/sysinfo.h>
#include <time.h>

namespace {

// Works out the uptime and clock text at the moment they are asked for. Both lookups compare the
// node with the same path, and a name added to the list needs its own branch in
// configd_live_value.
const char k_information[] = "Monitoring.Information";
const char *const k_information_live[] = {"Uptime", "SystemTime", nullptr};
const char *const k_none[] = {nullptr};

std::string system_time()
{
    // The zone may have changed (timedatectl) since the last answer.
    run_root_tzset();
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local))
        return "";
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: month 0 and year 124 print as 01 and 2024.
    snprintf(text, sizeof text, "%02d:%02d:%02d %02d.%02d.%04d", local.tm_hour, local.tm_min, local.tm_sec,
             local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    return text;
}

}  // namespace

bool configd_live_value(const std::string &node, const std::string &param, std::string *value)
{
    if (node != k_information)
        return false;
    if (param == "Uptime") {
        // A failed sysinfo gives "0", and the parameter still counts as live.
        struct sysinfo info;
        *value = std::to_string(sysinfo(&info) == 0 ? info.uptime : 0);
        return true;
    }
    if (param == "SystemTime") {
        *value = system_time();
        return true;
    }
    return false;
}

const char *const *configd_live_params(const std::string &node)
{
    return node == k_information ? k_information_live : k_none;
}
