// The provisioning engine: the five services, one worker thread per running service, their
// schedule (period, weekly timetable, on demand), the choice between configured and DHCP
// servers, the network state and the reboot a check-sync event asks for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "AutoprovisionSettings.h"
#include "FactoryParams.h"
#include "ServerList.h"

namespace Pellam {

class Configuration;
class WorkerClock;

// Payload of eNetworkConnectionStatus (75): ready only with status 1 and link 0.
struct NetworkStatus {
    char iface[32];
    int32_t status;
    int32_t link;
};

class Autoprovision {
public:
    enum Service : int32_t { CERTIFICATE = 0, CONFIGURATION = 1, FIRMWARE = 2, REMOTEBOOK = 3, NTP = 4 };
    static constexpr int kServiceCount = 5;
    enum ServiceThreadState : int32_t { Running = 0, Stopped = 1, StopRequested = 2 };
    // Replaces the update routines (tests): gets the service and its settings (nullptr for
    // NTP) and returns whether the update reached a result.
    using UpdateHook = std::function<bool(Service, const ServiceSettings *)>;

    // Process-wide; created on first use on the main thread (reads the device facts).
    static Autoprovision *getInstance();
    virtual ~Autoprovision() = default;
    Autoprovision(const Autoprovision &) = delete;
    Autoprovision &operator=(const Autoprovision &) = delete;

    // "Certificate" ... "NTP"; "" for any other value.
    static const char *serviceName(int service);

    // Pending flags: a pending service updates at its worker's next tick. Any thread.
    void setUpdatePending(Service service, bool flag);
    bool isUpdatePending(Service service);

    // Main thread. A start requested while the service's worker is still stopping is
    // carried out once that worker has ended (see onLoopTick).
    void startService(Service service);
    // Any thread; the worker ends at the end of its current tick.
    void stopService(Service service);
    ServiceThreadState serviceState(Service service);

    // Main thread (command 75). Network up starts the enabled services 5 s later.
    void setNetworkStatus(const NetworkStatus &status);
    bool isNetworkReady() const;

    // Arms the reboot that follows the updates (command 149, byte 3).
    void requestUpdate() { m_checkSyncReboot = true; }
    // After each update: reboots when armed and nothing is pending.
    void rebootIfCheckSync();

    // Called by the receive loop between messages (main thread): the delayed network-up
    // start and the starts that waited for a stopping worker.
    void onLoopTick();

    // The service's settings block with its passwords decrypted in the copy only; false
    // (passwords cleared) when one cannot be decrypted or the service has no block.
    bool getServiceSettings(Service service, ServiceSettings &out);
    // Runs one update of services 0-3, configured or DHCP servers first by priority.
    void updateByPriority(Service service);
    bool updateService(Service service, const ServiceSettings &settings);
    bool updateTime();

    bool getSettingFromDHCP(DHCPParams &params);
    void completeServerList(ServiceSettings &settings, Service service, const DHCPParams &params);
    const FactoryParams &factory() const { return m_factory; }
    // "tftp://" and the configured or built-in default provisioning host.
    std::string defaultServer();

    // Test seams: the workers' clock, and the update routines replaced.
    void setClock(WorkerClock *clock) { m_clock = clock; }
    void setUpdateHook(UpdateHook hook) { m_updateHook = std::move(hook); }
    // Re-reads the device facts (tests that change the Information table).
    void reloadFactoryParams();

private:
    Autoprovision();
    void serviceThread(Service service);
    // How long the worker may sleep before its schedule can be due.
    int nextLookMs(Service service, double monotonic, double periodBase, const std::tm &local);
    // One tick's schedule check: marks the service pending when its period or timetable is due.
    void checkSchedule(Service service, double monotonic, const std::tm &local, double &periodBase,
                       bool &firedThisMinute);
    void setState(Service service, ServiceThreadState state);
    // The update routines: true when the update reached a result (see each file).
    bool updateCertificates(const ServiceSettings &settings);
    bool updateConfiguration(const ServiceSettings &settings);
    bool updateFirmware(const ServiceSettings &settings);
    bool updateRemotebook(const ServiceSettings &settings);

    // One server entry's steps of a walk: nullopt goes on with the next entry, a value ends
    // the walk with it.
    using EntrySteps = std::function<std::optional<bool>(int entry)>;
    // Tries the entries that have a URL in order; false when none ended the walk.
    bool walkServers(Service service, const ServiceSettings &settings, const EntrySteps &steps);
    std::optional<bool> updateFirmwareFrom(const ServiceSettings &settings, int entry);
    bool installCertificates(const ServiceSettings &settings, const std::string &listPath);
    // One download into a device path with the trusted certificates of the settings, at most
    // maxBytes.
    int download(const std::string &url, const std::string &localPath, const std::string &user,
                 const std::string &passwd, size_t maxBytes);

    // The NTP service's parts (its worker only).
    bool ntpFromConfig(const TimeSettings &time);
    bool ntpFromDhcp();
    void setDhcpNtpList(const std::string &list);
    void applyTimeOffset(const std::string &text);
    int updateNtpServers(const std::string &list);

    Configuration *m_config;
    NetworkStatus m_networkStatus;  // main thread only
    std::mutex m_stateLock;         // guards m_threadState
    std::mutex m_pendingLock;       // guards m_updatePending
    std::map<int, ServiceThreadState> m_threadState;
    std::map<int, bool> m_updatePending;
    std::map<int, std::string> m_lastDigest;  // the Remotebook worker's
    std::string m_dhcpNtpList;                // the NTP worker's
    std::atomic<bool> m_checkSyncReboot{false};
    FactoryParams m_factory;
    // Main thread only: the network-up start, and starts waiting for a stopping worker.
    std::optional<std::chrono::steady_clock::time_point> m_networkUpStartAt;
    // The services enabled when the network came up: those still enabled start 5 s later.
    bool m_networkUpServices[kServiceCount] = {};
    // Set by startService on the main thread, cleared by stopService on any thread.
    std::atomic<bool> m_startWanted[kServiceCount] = {};
    WorkerClock *m_clock;
    UpdateHook m_updateHook;
};

}  // namespace Pellam
