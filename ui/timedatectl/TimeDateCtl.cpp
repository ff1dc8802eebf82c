// Time zone, time and date of the system.
#include "timedatectl/TimeDateCtl.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"

namespace {
// Sets the system's zone, time and date by running timedatectl and date. Configuration changes
// arrive in configNotify(), which writes the date back in manual mode and otherwise gathers the
// changes into one applyTimezone(). That lets setSystemZone() choose the zone and then refreshes
// this program's own. setTime() and setDate() check their text first and refuse to act while the
// mode is NTP.
const char kLogSource[] = "timedatectl/TimeDateCtl";
const char kCommon[] = "config.System.Time.Common";
const char kNtp[] = "config.System.Time.NTP";
const int kCommandTimeoutMs = 10000;

void run(const char *command, const char *verb, const std::string &value)
{
    const char *const argv[] = {command, verb, value.c_str(), nullptr};
    // The value is one element of the vector, so a date and time with a space between them stay
    // one argument. The outcome is not passed on: true from setTime() or setDate() means that the
    // command was issued, not that the clock changed.
    runExec(argv, kCommandTimeoutMs);
}

// A zone name is handed to timedatectl as one argument; it must not read as an option or
// walk out of the zone database.
bool safeZone(const std::string &zone)
{
    if (zone.empty() || zone[0] == '-' || zone.find("..") != std::string::npos)
        return false;
    // Read as unsigned, so that bytes above 0x7f are not negative and do not fail the test for
    // control characters.
    for (unsigned char c : zone)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}
}  // namespace

TimeDateCtl &TimeDateCtl::instance()
{
    // Allocated once and never deleted, so the reference stays valid while other static objects
    // are destroyed at exit.
    static TimeDateCtl *control = new TimeDateCtl;
    return *control;
}

TimeDateCtl::TimeDateCtl()
{
    // These three parameters are the ones configNotify() handles; a new one has to be added in
    // both places.
    MessageSender::instance().cmAttach(*this, {std::string(kCommon) + ",Mode", std::string(kNtp) + ",Priority",
                                               std::string(kNtp) + ",Timezone"});
}

bool TimeDateCtl::isParam(const char *node, const char *param, const char *value)
{
    try {
        return RConfiguration::instance().getString(node, param) == value;
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        // A setting that cannot be read matches no value, so an unreadable Mode is neither
        // "Manual" nor "NTP" and the callers carry on past those checks.
        return false;
    }
}

bool TimeDateCtl::dhcpOffsetValid()
{
    QString text;
    // Option 2 is DHCP's time offset, in seconds from UTC.
    if (!Monitoring::instance().getDHCPOption(2, text))
        return false;
    bool ok = false;
    // Spaces around the number are accepted, but "3600s" or an empty text clears ok.
    const long offset = text.trimmed().toLong(&ok, 10);
    return ok && DHCPOptionTimeOffsetIsValid(offset);
}

void TimeDateCtl::applyTimezone()
{
    setSystemZone();
    // This program's clock, history times and the rest follow the zone now in force,
    // whether it was just set or, by hand, left as it was.
    run_root_tzset();
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    // QTime holds no negative time, so the sign is printed separately: an offset of -12600 seconds
    // gives "UTC-03:30".
    ULOG_INFO("Local time: UTC%c%s", offset < 0 ? '-' : '+',
              qPrintable(QTime(0, 0).addSecs(std::abs(offset)).toString("hh:mm")));
}

void TimeDateCtl::setSystemZone()
{
    if (isParam(kCommon, "Mode", "Manual")) {
        ULOG_INFO("Timezone not set. Current mode is manual");
        return;
    }
    // A valid DHCP offset takes precedence: the system zone becomes UTC and the configured
    // Timezone is not read. With a missing or invalid offset the configured zone is used even
    // under DHCP priority.
    if (isParam(kNtp, "Priority", "DHCP") && dhcpOffsetValid()) {
        run("timedatectl", "set-timezone", "UTC");
        return;
    }
    std::string zone;
    try {
        zone = RConfiguration::instance().getString(kNtp, "Timezone");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        // An unreadable or refused zone leaves the system's zone as it was.
        return;
    }
    if (!safeZone(zone)) {
        ULOG_ERROR("Timezone \"%s\" refused", zone.c_str());
        return;
    }
    ULOG_INFO("Timezone set from config: %s", zone.c_str());
    run("timedatectl", "set-timezone", zone);
}

bool TimeDateCtl::setTime(const QString &time)
{
    if (isParam(kCommon, "Mode", "NTP")) {
        ULOG_WARNING("%s(): Ignore. Current mode is NTP.", "setTime");
        return false;
    }
    // Only the settings screen's own form reaches the clock.
    if (!QTime::fromString(time, "hh:mm:ss").isValid()) {
        ULOG_ERROR("%s(): \"%s\" is no time hh:mm:ss", "setTime", qPrintable(time));
        return false;
    }
    run("date", "-s", time.toStdString());
    return true;
}

bool TimeDateCtl::setDate(const QString &date)
{
    if (isParam(kCommon, "Mode", "NTP")) {
        ULOG_WARNING("%s(): Ignore. Current mode is NTP.", "setDate");
        return false;
    }
    const QDate day = QDate::fromString(date, "dd.MM.yyyy");
    if (!day.isValid()) {
        ULOG_ERROR("%s(): \"%s\" is no date dd.mm.yyyy", "setDate", qPrintable(date));
        return false;
    }
    // The current time is added because date would set the clock to midnight if given a day alone.
    const QString value = day.toString("yyyy-MM-dd") + " " + QTime::currentTime().toString("hh:mm:ss");
    run("date", "-s", value.toStdString());
    return true;
}

void TimeDateCtl::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (node == kCommon && param == "Mode") {
            if (isParam(kCommon, "Mode", "Manual"))
                setDate(QDate::currentDate().toString("dd.MM.yyyy"));
            else
                m_applyTimezone = true;
        } else if (node == kNtp && (param == "Priority" || param == "Timezone")) {
            if (isParam(kCommon, "Mode", "Manual"))
                ULOG_INFO("%s ignored. Current mode is manual", param.c_str());
            else
                m_applyTimezone = true;
        }
    }
    // Applied after the loop, so a list with both Priority and Timezone runs timedatectl at most
    // once.
    if (m_applyTimezone) {
        m_applyTimezone = false;
        applyTimezone();
    }
}
