// The phone's ALSA sound device on the conference bridge's master slot, with its echo
// canceller switch.
#pragma once

#include <cstdint>
#include <string>

#include <mediakit/conference_bridge.h>
#include <mediakit/sound_device.h>

namespace Mirth {

// Main thread only.
class PJMediaDeviceConnection {
public:
    static constexpr int kEchoTailMs = 128;
    static constexpr const char *kPortName = "dev_port_on_bridge";

    // Opens the device (16 kHz mono, 10 ms frames). A device that cannot be opened is logged
    // and left closed; connectMasterPort() tries again, so a device that appears later works.
    explicit PJMediaDeviceConnection(const std::string &deviceName);
    // Detaches from the bridge and closes the device.
    ~PJMediaDeviceConnection();
    PJMediaDeviceConnection(const PJMediaDeviceConnection &) = delete;
    PJMediaDeviceConnection &operator=(const PJMediaDeviceConnection &) = delete;

    // Puts the device on the bridge's master slot; the bridge is borrowed until disconnect().
    // 0, or -1 when the device cannot be opened or attached.
    int connectMasterPort(mediakit::ConferenceBridge &bridge);
    void disconnect();

    // Applies the switch unless it is the state last applied.
    void setEchoCanceller(uint8_t enabled);
    void setEchoCancellerOff() { setEchoCanceller(0); }
    uint8_t echoCanceller() const { return m_echoCanceller; }

    bool isOpen() const { return m_device.isOpen(); }
    bool isConnected() const { return m_bridge != nullptr; }
    const mediakit::SoundDevice &device() const { return m_device; }

private:
    bool open();

    std::string m_deviceName;
    mediakit::SoundDevice m_device;
    mediakit::ConferenceBridge *m_bridge = nullptr;
    uint8_t m_echoCanceller = 0;
};

}  // namespace Mirth
