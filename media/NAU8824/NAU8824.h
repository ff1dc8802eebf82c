// The audio codec chip, driven through the kernel's /proc/audio interface.
#pragma once

#include <initializer_list>

namespace Mirth {

// One process-wide instance; main thread only. Every operation writes one command line,
// the decimal arguments separated by single spaces. Device numbers: 0 Handset,
// 1 Handsfree, 2 Headset; -1 (or 255) means "not set" and writes nothing.
class NAU8824 {
public:
    static NAU8824 *getInstance();

    NAU8824(const NAU8824 &) = delete;
    NAU8824 &operator=(const NAU8824 &) = delete;

    // Only marks the chip initialised; nothing is written.
    void init();
    bool isInitialized() const { return m_initialized; }

    void setSpeakerState(int device, int on);
    // setting: 0 Ringtone, 1 GroupListening, 2 Handset, 3 Handsfree, 4 Headset.
    void setSpeakerVolume(int setting, int level);
    void setMicState(int device, int on);
    void setMicGain(int device, int gainDb);
    // Microphones 0, 1, 2 off, in that order.
    void disableMics();
    void stopSidetone();

private:
    NAU8824() = default;
    // Writes the arguments as one line to /proc/audio (no shell: the values may come from
    // configuration).
    void write(std::initializer_list<int> args);

    bool m_initialized = false;
};

}  // namespace Mirth
