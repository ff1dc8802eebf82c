// The sound device on the conference bridge's master slot.
#include "PJMedia/PJMediaDeviceConnection.h"

#include "PJMedia/PJMediaUtils.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
const char kLogSource[] = "PJMediaDeviceConnection";
}

PJMediaDeviceConnection::PJMediaDeviceConnection(const std::string &deviceName) : m_deviceName(deviceName)
{
    open();
}

PJMediaDeviceConnection::~PJMediaDeviceConnection()
{
    // Detaching comes before the close, so the bridge never holds a closed device. If still
    // connected, the bridge must be alive here, because disconnect() calls into it.
    disconnect();
    m_device.close();
}

bool PJMediaDeviceConnection::open()
{
    mediakit::SoundDeviceParams params;
    params.name = m_deviceName;
    // Rate and frame size are the mixer's own constants, so device frames match the bridge's.
    params.rate = mediakit::kMixRate;
    params.samplesPerFrame = mediakit::kMixFrameSamples;
    if (!m_device.open(params)) {
        PJMediaUtils::logError("Cannot create aud dev port", m_device.lastError());
        return false;
    }
    // The error logger's line with its success status, at the level of a normal start.
    SLOG_INFO("%s started: %s", m_deviceName.c_str(), "Success");
    return true;
}

int PJMediaDeviceConnection::connectMasterPort(mediakit::ConferenceBridge &bridge)
{
    // An existing link counts as success whichever bridge is passed; moving to another one needs
    // disconnect() first.
    if (m_bridge)
        return 0;
    // A device opened here stays open if the attach below fails, so the next call retries only the
    // attach.
    if (!m_device.isOpen() && !open()) {
        SLOG_ERROR("Can't connect to master port\n");
        return -1;
    }
    if (!bridge.attachSoundDevice(m_device, kPortName)) {
        SLOG_ERROR("Can't connect to master port\n");
        return -1;
    }
    // Set only after a successful attach, since disconnect() detaches whenever this is non-null.
    m_bridge = &bridge;
    return 0;
}

void PJMediaDeviceConnection::disconnect()
{
    if (!m_bridge)
        return;
    m_bridge->detachSoundDevice();
    m_bridge = nullptr;
}

void PJMediaDeviceConnection::setEchoCanceller(uint8_t enabled)
{
    // Any non-zero value becomes 1, so 2 after 1 is no change.
    enabled = enabled ? 1 : 0;
    if (enabled == m_echoCanceller)
        return;
    m_echoCanceller = enabled;
    m_device.setEchoCanceller(enabled != 0, kEchoTailMs);
    if ((m_device.echoCancellerEnabled() ? 1 : 0) != enabled)
        SLOG_ERROR("Can't set echo canceler for sound port\n");
}

}  // namespace Mirth
