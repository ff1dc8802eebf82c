// Conference mixer: a fixed number of slots holding media ports, joined by one-way links.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/frame_timer.h"
#include "mediakit/media_port.h"

namespace mediakit {

class RateAdapter;
class SoundDevice;

// Each clock cycle (one 10 ms frame at 16 kHz mono) every slot that has listeners gives a
// frame; every slot then receives the clipped sum of the frames of the slots linked to it
// (silence when none). A link from a slot to itself is allowed (loop-back).
//
// Slot 0 is the master slot and always exists: it can be linked before and after a sound
// device sits there (a silent stand-in holds it meanwhile, so its links survive a device
// reconnection). While a device is attached its I/O thread is the clock; otherwise
// startClock() runs a 10 ms timer thread, and tests call tick() by hand.
//
// The clock sleeps (and the device stops) while nothing is to be mixed: every port but the
// master is idle (MediaPort::idle()) and the master is not looped back to itself. A new link
// and an idle port turning busy (it calls MediaPort::wakeClock()) wake it, and the next frame
// is mixed within one period (at once with a sound device, which starts again then).
//
// Ports are borrowed: a port must outlive its slot. Ports of another rate or frame size are
// adapted on the way in and out. All methods are thread-safe; port callbacks (getFrame,
// putFrame, and whatever they call back, such as a player's end callback) run on the clock
// thread with the bridge locked and must not call into the bridge.
class ConferenceBridge : public PortClock {
public:
    static constexpr int kDefaultSlots = 5;

    // The timer clock keeps clock's time (a sound device keeps its own); clock must outlive
    // the bridge.
    explicit ConferenceBridge(int slotCount = kDefaultSlots, FrameClock &clock = FrameClock::steady());
    ~ConferenceBridge();
    ConferenceBridge(const ConferenceBridge &) = delete;
    ConferenceBridge &operator=(const ConferenceBridge &) = delete;

    int slotCount() const { return m_count; }

    // Puts port on slot (or, with slot -1, on the first free slot from 1). On slot 0 the port
    // takes over the slot's links. Returns the slot, or -1 (lastError() says why: slot taken
    // or out of range, no free slot, port format).
    int addPort(MediaPort *port, const std::string &name, int slot = -1);

    // Empties the slot and drops every link from and to it. When this returns the port is
    // no longer called. False when the slot holds no port or holds the sound device.
    bool removePort(int slot);

    // Whether a port (or, for slot 0, a port or the sound device) is on the slot.
    bool hasPort(int slot) const;
    std::string portName(int slot) const;

    // Link: source's output is added into sink's input, scaled by gain (1.0 unchanged,
    // at most 64). Connecting an existing link again updates its gain. False when a slot
    // other than 0 is empty, a slot is out of range, or gain is negative.
    bool connect(int source, int sink, double gain = 1.0);
    bool disconnect(int source, int sink);
    bool isConnected(int source, int sink) const;

    // Per-slot switches: a slot that does not transmit gives nothing to its listeners; one
    // that does not receive is not given frames. Both are on when a port is added.
    bool setTransmit(int slot, bool on);
    bool setReceive(int slot, bool on);

    // Sound device on slot 0 (named "name"), keeping the slot's links; its I/O thread becomes
    // the clock and the timer clock pauses until detachSoundDevice(). The device must be open
    // and must outlive the attachment. False when a port holds slot 0 or the device cannot
    // start.
    bool attachSoundDevice(SoundDevice &device, const std::string &name);
    // Stops the device's I/O thread and puts the silent stand-in back on slot 0, keeping the
    // slot's links; resumes the timer clock if startClock() was called. No-op without an
    // attached device.
    void detachSoundDevice();
    bool soundDeviceAttached() const;

    // The bridge's own 10 ms clock, used while no sound device is attached.
    void startClock();
    void stopClock();

    // One mixing cycle. Called by the clocks; tests call it directly. False when nothing is
    // left to mix, so that the clock may sleep.
    bool tick();

    // PortClock: any thread, also a port's callback.
    void wake() override;
    // Whether the clock sleeps for want of work (false while it runs or when there is none).
    bool clockSleeping() const;

    // Listing of the occupied slots, one line each:
    // "Port #NN <name padded to 35> transmitting to: <#a#b or -> (tx=T, rx=R)".
    std::string dumpLines() const;
    // The whole text the back-end logs: "\n\nConference ports:\n" + dumpLines() + "\n\n".
    std::string dump() const;

    // Why the last failing call of this bridge failed.
    std::string lastError() const;

private:
    struct Slot;

    bool validSlot(int slot) const { return slot >= 0 && slot < slotCount(); }
    bool occupied(int slot) const;   // linkable: slot 0 always is
    bool holdsPort(int slot) const;  // a port other than the silent stand-in
    bool failLocked(const std::string &why) const;
    void clearLocked(int slot, bool keepLinks);
    bool busyLocked() const;
    bool timerTick();

    const int m_count;
    std::vector<Slot> m_slots;
    // links[source * n + sink]: gain, or a negative value for no link.
    std::vector<double> m_links;
    std::vector<int32_t> m_mix;    // sum of one sink's sources
    std::vector<int16_t> m_out;    // the clipped sum handed to the sink
    mutable std::mutex m_mutex;  // guards m_slots, m_links, m_lastError and every port call
    mutable std::string m_lastError;
    std::unique_ptr<MediaPort> m_silent;  // slot 0's stand-in

    mutable std::mutex m_clockMutex;  // guards m_clockWanted and m_device, taken before m_mutex
    bool m_clockWanted = false;
    SoundDevice *m_device = nullptr;
    FrameTimer m_timer;
    // Guards m_wakeDevice, the device that wake() reaches; taken after m_mutex and
    // m_clockMutex, never before them.
    mutable std::mutex m_wakeMutex;
    SoundDevice *m_wakeDevice = nullptr;
    std::atomic<bool> m_timerSleeping{false};
};

}  // namespace mediakit
