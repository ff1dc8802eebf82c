// Back-end used when the build has no media library: the codec chip is driven as usual,
// every media operation is refused with a log line.
#pragma once

#include "BaseLevel.h"

namespace Mirth {

class ChipOnlyLevel : public BaseLevel {
public:
    ChipOnlyLevel();
    ~ChipOnlyLevel() override = default;

    int init() override;
    void startSidetone() override;
    void stopSidetone() override;
    int openSoundDevice() override;
    int startStream(int slot) override;
    int stopStream(int slot) override;
    int connectStreams(int slotA, int slotB) override;
    int disconnectStreams(int slotA, int slotB) override;
    int playTone(const ToneEntry &entry) override;
    int playFile(const char *name) override;
    int playDigit(char digit, int durationMs) override;
    int startInbandDigit(int slot) override;
    int sendRfc2833Digit(int slot, char digit) override;
    int stopTone() override;
    int stopDigit() override;
    int stopInbandDigit(int slot) override;
    void setEchoCanceller(bool enabled) override;
    bool isEchoCancellerEnabled() const override { return m_echoCanceller; }
    void connectSoundDeviceForCall(bool echoCancellerOff) override;
    void connectSoundDeviceForStandby() override;
    void zonmar_aec_set_param(uint8_t value) override;
    void zonmar_aec_set_vol_change() override;
    void setMediaLogLevel(int level) override;

private:
    int refuse(const char *operation);

    bool m_echoCanceller = false;
};

}  // namespace Mirth
