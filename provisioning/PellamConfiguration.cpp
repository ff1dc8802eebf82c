// Pellam's configuration hooks: the section appliers that fill the settings record and start
// or stop the provisioning services, and the accessors the workers read them through.
#include <cstring>
#include <string>

#include "Autoprovision.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Configuration";
// Used when no "DefaultHost" is configured.
const char kBuiltInDefaultHost[] = "provisioning.local";

const char kCommonNode[] = "config.System.Autoprovision.Common";
// The position in this table is the service number: applyConfig uses the same index for the
// settings block and casts it to Autoprovision::Service, so the order must match that enum.
const char *const kServiceNodes[kDownloadServices] = {
    "config.System.Autoprovision.Certificate",
    "config.System.Autoprovision.Config",
    "config.System.Autoprovision.Firmware",
    "config.System.Autoprovision.PhoneBook.Remote",
};

// Only the set marks are cleared and the values stay. It takes no lock itself; resetFlags calls it
// with the settings lock held.
void clearFlags(ServiceSettings &b)
{
    b.enable.set = b.mode.set = b.period.set = b.day.set = b.time.set = 0;
    for (int i = 0; i < kServerEntries; ++i)
        b.url[i].set = b.manifestUrl[i].set = b.username[i].set = b.passwd[i].set = 0;
}
}  // namespace

// Each section is handled only if applySection accepts it, so settings in other sections keep
// their values. The settings lock is taken anew for each section and is released before the engine
// is called.
void Configuration::applyConfig(config_object *object)
{
    beginApply(object);
    Autoprovision *engine = Autoprovision::getInstance();
    AutoprovisionSettings &s = m_settings;

    if (applySection(kCommonNode)) {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        readString(s.priority, "Priority");
        readString(s.defaultHost, "DefaultHost");
        readString(s.trustedCertificates, "TrustedCertificates");
    }
    for (int service = 0; service < kDownloadServices; ++service) {
        if (!applySection(kServiceNodes[service]))
            continue;
        applyServiceSection(service, kServiceNodes[service]);
        // applyServiceSection has released the lock by now. That is necessary, because
        // isServiceEnabled takes the same std::mutex, which a thread must not lock twice.
        if (isServiceEnabled(service))
            engine->startService(static_cast<Autoprovision::Service>(service));
        else
            engine->stopService(static_cast<Autoprovision::Service>(service));
    }
    // The inner block ends the lock before the engine is told. A change here only marks NTP as
    // pending; starting and stopping it depends on the time mode in the next section.
    if (applySection("config.System.Time.NTP")) {
        {
            std::lock_guard<std::mutex> lock(m_settingsLock);
            readString(s.ntpServer, "Server");
            readInt(s.ntpPeriod, "Period");
            readString(s.ntpPriority, "Priority");
        }
        engine->setUpdatePending(Autoprovision::NTP, true);
    }
    if (applySection("config.System.Time.Common")) {
        {
            std::lock_guard<std::mutex> lock(m_settingsLock);
            readString(s.timeMode, "Mode");
        }
        // The mode just read decides this: "NTP" starts the service and any other text stops it.
        if (isServiceEnabled(Autoprovision::NTP))
            engine->startService(Autoprovision::NTP);
        else
            engine->stopService(Autoprovision::NTP);
    }
    // The Common and CSV sections are looked at only when their parent section was accepted.
    if (applySection("config.UserInterface.PhoneBook.Remote")) {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        if (applySection("config.UserInterface.PhoneBook.Remote.Common"))
            readString(s.phonebookFormat, "InputFileFormat");
        if (applySection("config.UserInterface.PhoneBook.Remote.CSV")) {
            readString(s.csvDelimiter, "Delimiter");
            readBool(s.csvHeader, "HeaderExist");
        }
    }
    if (applySection("config.Network.IPSettings.Common")) {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        readString(s.ipMode, "Mode");
    }
    endApply();
}

// The service number is not checked before it indexes the blocks, so it must be from 0 to
// kDownloadServices - 1, as the loop in applyConfig ensures. The lock is held for the whole
// switch, and the helpers called from it rely on that and take none.
void Configuration::applyServiceSection(int service, const char *node)
{
    ServiceSettings &block = m_settings.services[service];
    std::lock_guard<std::mutex> lock(m_settingsLock);
    switch (service) {
    case Autoprovision::CERTIFICATE:
        readBool(block.enable, "Enable");
        // The certificate service keeps its address in manifestUrl[0]; url[0] is not filled here.
        readString(block.manifestUrl[0], "ManifestURL");
        // Entry -1 reads the schedule keys only, so the user name and password, which lie in the
        // same node here, are read separately into entry 0.
        readServiceKeys(block, -1, false);
        readString(block.username[0], "Username");
        readString(block.passwd[0], "Password");
        block.serverCount = 1;
        break;
    case Autoprovision::CONFIGURATION:
    case Autoprovision::FIRMWARE:
        applyServerList(service, node, service == Autoprovision::FIRMWARE);
        // All entries are counted, however many servers the message carried, so an entry may have
        // an empty URL.
        block.serverCount = kServerEntries;
        break;
    case Autoprovision::REMOTEBOOK:
        readBool(block.enable, "Enable");
        readString(block.url[0], "URL");
        readServiceKeys(block, -1, false);
        readString(block.username[0], "Username");
        readString(block.passwd[0], "Password");
        block.serverCount = 1;
        break;
    default:
        break;
    }
}

// Configuration and Firmware: a Common node and the nodes Server1 to Server3, each only
// when the message carries it, so the entries it leaves out keep their values.
void Configuration::applyServerList(int service, const char *node, bool withManifest)
{
    ServiceSettings &block = m_settings.services[service];
    const std::string base = node;
    if (applySection((base + ".Common").c_str())) {
        readBool(block.enable, "Enable");
        readServiceKeys(block, -1, false);
    }
    for (int i = 0; i < kServerEntries; ++i) {
        // Node names count from 1 and entries from 0: for the firmware service, i = 2 reads
        // "config.System.Autoprovision.Firmware.Server3" into entry 2.
        if (applySection((base + ".Server" + std::to_string(i + 1)).c_str()))
            readServiceKeys(block, i, withManifest);
    }
}

// The keys are read from the section the caller has just selected with applySection, so that call
// must come first, and the caller must hold the settings lock.
void Configuration::readServiceKeys(ServiceSettings &block, int entry, bool withManifest)
{
    // The early return also keeps -1 from being used as an array index below.
    if (entry < 0) {
        readString(block.mode, "Mode");
        readInt(block.period, "Period");
        readString(block.day, "Day");
        readString(block.time, "Time");
        return;
    }
    readString(block.url[entry], "URL");
    // For the configuration service this key is skipped, so its manifestUrl entries are not
    // changed here.
    if (withManifest)
        readString(block.manifestUrl[entry], "ManifestURL");
    readString(block.username[entry], "Username");
    readString(block.passwd[entry], "Password");
}

// After this no setting is marked as set, but the values and serverCount remain, so the accessors
// go on returning the last known settings. A new field in the settings record has to be added here
// or in clearFlags.
void Configuration::resetFlags()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    AutoprovisionSettings &s = m_settings;
    StringSetting *strings[] = {&s.ipMode,          &s.priority,     &s.timeMode,   &s.ntpServer,
                                &s.ntpPriority,     &s.phonebookFormat, &s.csvDelimiter, &s.defaultHost,
                                &s.trustedCertificates};
    for (auto *c : strings)
        c->set = 0;
    s.ntpPeriod.set = 0;
    s.csvHeader.set = 0;
    for (auto &block : s.services)
        clearFlags(block);
}

bool Configuration::isServiceEnabled(int service)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    if (service >= 0 && service < kDownloadServices)
        return m_settings.services[service].enable.value != 0;
    // NTP has no enable flag of its own; it is on when the time mode is exactly "NTP", with case
    // counting. An unknown service number counts as disabled.
    if (service == Autoprovision::NTP)
        return std::strcmp(m_settings.timeMode.value, "NTP") == 0;
    return false;
}

int Configuration::getMode(int service)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // NTP is outside the range of the downloading services and so gets 0, the same answer as
    // "Periodic".
    if (service < 0 || service >= kDownloadServices)
        return 0;
    const char *mode = m_settings.services[service].mode.value;
    if (std::strcmp(mode, "Periodic") == 0)
        return 0;
    if (std::strcmp(mode, "Timetable") == 0)
        return 1;
    // An empty mode or another spelling such as "periodic" ends here.
    return -1;
}

int Configuration::getPeriod(int service)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // Every number outside the downloading services gets the NTP period, not just NTP itself.
    if (service >= 0 && service < kDownloadServices)
        return m_settings.services[service].period.value;
    return m_settings.ntpPeriod.value;
}

std::string Configuration::getDay(int service)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // The returned string is built before the guard releases the lock, so the caller owns a copy
    // that later configuration changes do not touch. NTP has no day and gets an empty string.
    return service >= 0 && service < kDownloadServices ? m_settings.services[service].day.value : "";
}

std::string Configuration::getTime(int service)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return service >= 0 && service < kDownloadServices ? m_settings.services[service].time.value : "";
}

std::string Configuration::getPriority()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_settings.priority.value;
}

std::string Configuration::getDefaultHost()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // A configured but empty host counts as not configured and gives the built-in name.
    return m_settings.defaultHost.value[0] ? m_settings.defaultHost.value : kBuiltInDefaultHost;
}

std::string Configuration::getTrustedCertificates()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_settings.trustedCertificates.value;
}

TimeSettings Configuration::getTimeSettings()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    // The three values are read under one lock, so they come from the same state of the settings.
    // Their order must match the fields of TimeSettings.
    return {m_settings.ntpServer.value, m_settings.ntpPriority.value, m_settings.ipMode.value};
}

PhonebookFormat Configuration::getPhonebookFormat()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return {m_settings.phonebookFormat.value, m_settings.csvDelimiter.value, m_settings.csvHeader.value != 0};
}

// A worker gets the whole block under one lock, so a URL is not paired with the password of a
// newer configuration, as could happen with separate reads. On false, out is left unchanged.
bool Configuration::copyServiceSettings(int service, ServiceSettings &out)
{
    if (service < 0 || service >= kDownloadServices)
        return false;
    std::lock_guard<std::mutex> lock(m_settingsLock);
    out = m_settings.services[service];
    return true;
}

}  // namespace Pellam
