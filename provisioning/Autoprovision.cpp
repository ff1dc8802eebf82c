// The provisioning engine: service states, pending flags, start and stop, network state.
#include "Autoprovision.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include <phone/cloak.h>
#include <phone/run_root.h>
#include <phone/sundry.h>

#include "Downloader.h"
#include "WorkerClock.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
// Runs one detached worker thread per started service and chooses the servers an update uses.
// startService records Running, stopService turns that into StopRequested, and a start that meets
// StopRequested is noted in m_startWanted until onLoopTick finds the state Stopped. Network
// changes feed the same two calls, the start through a deadline that onLoopTick checks. Update
// requests are kept as pending flags, and raising one wakes the workers' clock. States and flags
// each have their own mutex, as they are used across threads.
const char kLogSource[] = "Autoprovision";
// The pause between the network coming up and the services starting.
const std::chrono::seconds kNetworkUpDelay(5);
// Start and stop order at network changes.
const Autoprovision::Service kNetworkOrder[] = {Autoprovision::NTP, Autoprovision::CERTIFICATE,
                                                Autoprovision::CONFIGURATION, Autoprovision::FIRMWARE,
                                                Autoprovision::REMOTEBOOK};
Autoprovision *g_engine = nullptr;

void wipePasswords(ServiceSettings &settings)
{
    // explicit_bzero stays in place where the optimizer may drop a memset of memory that is not
    // read again.
    for (auto &p : settings.passwd)
        explicit_bzero(p.value, sizeof(p.value));
}
}  // namespace

Autoprovision *Autoprovision::getInstance()
{
    if (!g_engine)
        g_engine = new Autoprovision();
    return g_engine;
}

Autoprovision::Autoprovision()
    : m_config(Configuration::getInstance()), m_networkStatus{}, m_clock(&WorkerClock::system())
{
    // Neither value counts as ready, so the first report with status 1 and link 0 is seen as a
    // change and arms the start.
    m_networkStatus.status = -1;
    m_networkStatus.link = -1;
    for (int s = 0; s < kServiceCount; ++s) {
        m_threadState[s] = Stopped;
        m_updatePending[s] = false;
    }
    reloadFactoryParams();
}

void Autoprovision::reloadFactoryParams()
{
    m_factory = readFactoryParams();
    if (!m_factory.valid)
        SLOG_ERROR("Can't get factory params");
}

const char *Autoprovision::serviceName(int service)
{
    // Indexed by the Service values, so the order must match the enum. The names also become
    // thread names, limited to 15 characters plus the terminator; "Configuration" takes 13.
    static const char *const names[kServiceCount] = {"Certificate", "Configuration", "Firmware", "Remotebook",
                                                     "NTP"};
    return service >= 0 && service < kServiceCount ? names[service] : "";
}

void Autoprovision::setUpdatePending(Service service, bool flag)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    bool &pending = m_updatePending[service];
    // A repeated request is dropped, so several requests before the flag is cleared make one
    // update. Clearing passes even when nothing is pending.
    if (flag && pending) {
        SLOG_WARNING("[%s] Update is already running!", serviceName(service));
        return;
    }
    pending = flag;
    // wake() runs with m_pendingLock held, so it must not come back to the pending flags:
    // std::mutex is not recursive.
    if (flag)
        m_clock->wake();
}

bool Autoprovision::isUpdatePending(Service service)
{
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_updatePending[service];
}

Autoprovision::ServiceThreadState Autoprovision::serviceState(Service service)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_threadState[service];
}

void Autoprovision::setState(Service service, ServiceThreadState state)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_threadState[service] = state;
}

void Autoprovision::startService(Service service)
{
    ServiceThreadState state = serviceState(service);
    if (state == StopRequested) {
        // Waiting here would stop the receive loop for as long as an update runs.
        m_startWanted[service] = true;
        return;
    }
    if (state == Running) {
        if (m_config->getMode(service) == 0)
            setUpdatePending(service, true);
        m_clock->wake();  // its settings may have changed
        return;
    }
    m_startWanted[service] = false;
    SLOG_DEBUG("[%s] Starting the service", serviceName(service));
    // Set before the thread exists, so a second startService call takes the Running branch instead
    // of creating another worker.
    setState(service, Running);
    mkdir(phone_path("/tmp").c_str(), 0755);
    mkdir(phone_path(Downloader::directory()).c_str(), 0700);
    std::thread worker([this, service] {
        pthread_setname_np(pthread_self(), serviceName(service));
        serviceThread(service);
    });
    // Nobody joins the worker; its end is known only from the service state.
    worker.detach();
}

void Autoprovision::stopService(Service service)
{
    m_startWanted[service] = false;
    setUpdatePending(service, false);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Only Running changes. A Stopped service marked StopRequested would have no worker to end
        // that state, and later starts would wait for good.
        if (m_threadState[service] == Running)
            m_threadState[service] = StopRequested;
    }
    m_clock->wake();
}

bool Autoprovision::isNetworkReady() const
{
    return m_networkStatus.status == 1 && m_networkStatus.link == 0;
}

void Autoprovision::setNetworkStatus(const NetworkStatus &status)
{
    // One byte longer than the field, because a 32-character name fills iface without a
    // terminator.
    char iface[sizeof(status.iface) + 1] = {};
    std::memcpy(iface, status.iface, sizeof(status.iface));
    SLOG_DEBUG("eNetworkConnectionStatus { iface: %s; status: %s(%d); link: %s(%d) }", iface,
               status.status == 1 ? "ready" : "notReady", status.status, status.link == 0 ? "up" : "down",
               status.link);
    // Only a change of readiness acts: a repeated ready report neither restarts the 5 s delay nor
    // starts services again. m_networkStatus must therefore be stored last, after the old state
    // has been compared.
    const bool wasActive = isNetworkReady();
    const bool active = status.status == 1 && status.link == 0;
    if (!wasActive && active) {
        SLOG_DEBUG("Network LAN connection is active");
        for (Service s : kNetworkOrder)
            m_networkUpServices[s] = m_config->isServiceEnabled(s);
        m_networkUpStartAt = std::chrono::steady_clock::now() + kNetworkUpDelay;
    } else if (wasActive && !active) {
        SLOG_DEBUG("Network LAN connection is NO LONGER ACTIVE");
        // A drop within the delay cancels the start that was still to come.
        m_networkUpStartAt.reset();
        for (Service s : kNetworkOrder)
            stopService(s);
    }
    m_networkStatus = status;
}

void Autoprovision::onLoopTick()
{
    if (m_networkUpStartAt && std::chrono::steady_clock::now() >= *m_networkUpStartAt) {
        m_networkUpStartAt.reset();
        for (Service s : kNetworkOrder) {
            // Both must hold: a service disabled during the delay stays off, and one enabled
            // during it is not started from here.
            if (m_networkUpServices[s] && m_config->isServiceEnabled(s))
                startService(s);
        }
    }
    for (Service s : kNetworkOrder) {
        if (m_startWanted[s] && serviceState(s) == Stopped)
            startService(s);
    }
}

void Autoprovision::rebootIfCheckSync()
{
    if (!m_checkSyncReboot)
        return;
    // While any service is pending the request stays armed, and a later call tries again.
    for (int s = 0; s < kServiceCount; ++s) {
        if (isUpdatePending(static_cast<Service>(s)))
            return;
    }
    // The exchange lets one caller through when several workers finish together, so reboot runs
    // once per request.
    if (!m_checkSyncReboot.exchange(false))
        return;
    SLOG_INFO("Reboot caused by check-sync event");
    const char *const argv[] = {"reboot", nullptr};
    if (runExec(argv, 60000) != 0)
        SLOG_ERROR("reboot failed");
}

std::string Autoprovision::defaultServer()
{
    return "tftp://" + m_config->getDefaultHost();
}

bool Autoprovision::getServiceSettings(Service service, ServiceSettings &out)
{
    if (!m_config->copyServiceSettings(service, out)) {
        SLOG_ERROR("Unknown service");
        return false;
    }
    // Decrypts in place, in the caller's copy. Empty passwords are skipped, and one failure wipes
    // the whole set, including entries already decrypted.
    for (int i = 0; i < out.serverCount && i < kServerEntries; ++i) {
        char *secret = out.passwd[i].value;
        if (!secret[0])
            continue;
        int rc = decryptConfigurationParameter(1, secret, sizeof(out.passwd[i].value));
        if (rc != 0) {
            SLOG_ERROR("%s", getCryptoAPIError(rc));
            wipePasswords(out);
            return false;
        }
    }
    return true;
}

bool Autoprovision::getSettingFromDHCP(DHCPParams &params)
{
    // The Pellam:: prefix is needed: inside the class the plain name finds this member, which
    // hides the free function.
    Pellam::getSettingFromDHCP(params, ServerListContext{m_factory, defaultServer()});
    return params.valid;
}

void Autoprovision::completeServerList(ServiceSettings &settings, Service service, const DHCPParams &params)
{
    Pellam::completeServerList(settings, service, params, ServerListContext{m_factory, defaultServer()});
}

// Tries one source and turns to the other when updateService returns false. CERTIFICATE uses the
// configuration under either priority. Under "Config", settings that could not be copied still
// leave the DHCP attempt open.
void Autoprovision::updateByPriority(Service service)
{
    const char *name = serviceName(service);
    DHCPParams dhcp;
    getSettingFromDHCP(dhcp);
    const std::string priority = m_config->getPriority();
    ServiceSettings settings{};
    if (priority == "Config") {
        bool copied = getServiceSettings(service, settings);
        if (copied && service != CERTIFICATE)
            completeServerList(settings, service, dhcp);
        SLOG_INFO("[%s] Trying to update using the configuration", name);
        if (copied && updateService(service, settings)) {
            // This early return skips the wipe at the end of the function, so it needs its own.
            wipePasswords(settings);
            return;
        }
        if (service != CERTIFICATE) {
            SLOG_INFO("[%s] Trying to update using the DHCP", name);
            if (dhcp.valid) {
                copyParamFromDHCP(dhcp, settings, service);
                updateService(service, settings);
            }
        }
    } else if (priority == "DHCP") {
        bool copied = getServiceSettings(service, settings);
        if (copied && service != CERTIFICATE)
            completeServerList(settings, service, dhcp);
        SLOG_INFO("[%s] Trying to update using the DHCP", name);
        bool done = false;
        if (dhcp.valid && service != CERTIFICATE) {
            // A separate block keeps the configured settings intact for the fallback below.
            ServiceSettings fromDhcp{};
            copyParamFromDHCP(dhcp, fromDhcp, service);
            done = updateService(service, fromDhcp);
        }
        if (!done && copied) {
            SLOG_INFO("[%s] Trying to update using the configuration", name);
            updateService(service, settings);
        }
    } else {
        SLOG_ERROR("Unknown priority %s", priority.c_str());
    }
    wipePasswords(settings);
}

}  // namespace Pellam
