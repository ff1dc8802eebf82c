// Conference mixer.
#include "mediakit/conference_bridge.h"

#include <algorithm>
#include <cstdio>

#include "mediakit/log_bridge.h"
#include "mediakit/rate_adapter.h"
#include "mediakit/sound_device.h"

namespace mediakit {

// Mixes audio between numbered slots through a matrix of link gains. Each tick() pulls one frame
// from every source that is heard, then sums, clamps and delivers one frame to every receiving
// slot. Ticks come from the sound device's thread while one is attached, otherwise from the timer,
// and either sleeps when a tick finds no work, until wake(). m_mutex guards slots and links,
// m_clockMutex the choice of clock, m_wakeMutex the device to wake. Where they nest, the order is
// m_clockMutex, m_mutex, m_wakeMutex.
struct ConferenceBridge::Slot {
    MediaPort *port = nullptr;
    std::unique_ptr<RateAdapter> adapter;  // when the port's format differs from the mix
    std::string name;
    bool transmit = true;
    bool receive = true;
    bool hasFrame = false;  // frame below holds this cycle's output
    std::vector<int16_t> frame = std::vector<int16_t>(kMixFrameSamples);

    MediaPort *io() const { return adapter ? adapter.get() : port; }
};

namespace {
// Negative, because a gain of 0 is a valid link that is merely silent. Tests for a link therefore
// compare with 0 and never look for a nonzero gain.
constexpr double kNoLink = -1.0;
const char kMasterName[] = "Master";

// Holds slot 0 while no device or port does: gives nothing, takes everything.
class SilentPort : public MediaPort {
public:
    int clockRate() const override { return kMixRate; }
    int samplesPerFrame() const override { return kMixFrameSamples; }
    bool getFrame(int16_t *) override { return false; }
    bool putFrame(const int16_t *) override { return true; }
};
}  // namespace

// At least one slot is made, so slot 0 exists. The links form a square matrix with the source as
// row and the sink as column: with 4 slots, the link from 1 to 2 is at 1 * 4 + 2 = 6.
ConferenceBridge::ConferenceBridge(int slotCount, FrameClock &clock)
    : m_count(std::max(slotCount, 1)),
      m_slots(m_count),
      m_links(static_cast<size_t>(m_count) * m_count, kNoLink),
      m_mix(kMixFrameSamples),
      m_out(kMixFrameSamples),
      m_silent(std::make_unique<SilentPort>()),
      m_timer(clock)
{
    m_slots[0].port = m_silent.get();
    m_slots[0].name = kMasterName;
}

ConferenceBridge::~ConferenceBridge()
{
    // Comes first because it clears m_clockWanted; otherwise detachSoundDevice() would start the
    // timer again.
    stopClock();
    detachSoundDevice();
    // Ports may outlive the bridge: none may wake it any more.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Slot &s : m_slots)
        if (s.port)
            s.port->setClock(nullptr);
}

// The caller holds m_mutex. The result is false so that a caller can record the reason and fail in
// one statement.
bool ConferenceBridge::failLocked(const std::string &why) const
{
    m_lastError = why;
    MK_LOG(kLogDebug, "bridge: %s", why.c_str());
    return false;
}

bool ConferenceBridge::occupied(int slot) const
{
    return validSlot(slot) && m_slots[slot].port != nullptr;
}

// Slot 0 counts as occupied even when only the silent port is in it, so it can be linked before a
// device arrives. This test tells a real port from that placeholder.
bool ConferenceBridge::holdsPort(int slot) const
{
    return occupied(slot) && m_slots[slot].port != m_silent.get();
}

// Keeps the bare pointer, so the port must live until it is removed or the bridge is destroyed.
// Slot -1 takes the lowest free slot from 1 up; slot 0 is given only when asked for by number.
int ConferenceBridge::addPort(MediaPort *port, const std::string &name, int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!port) {
        failLocked("no port given");
        return -1;
    }
    if (slot == -1) {
        for (int s = 1; s < slotCount() && slot == -1; ++s)
            if (!m_slots[s].port)
                slot = s;
        if (slot == -1) {
            failLocked("no free slot for " + name);
            return -1;
        }
    } else if (!validSlot(slot)) {
        failLocked("slot " + std::to_string(slot) + " out of range");
        return -1;
    } else if (holdsPort(slot)) {
        failLocked("slot " + std::to_string(slot) + " already holds " + m_slots[slot].name);
        return -1;
    }

    // Built before the slot is touched, so a format that cannot be adapted leaves the slot as it
    // was.
    std::unique_ptr<RateAdapter> adapter;
    if (port->clockRate() != kMixRate || port->samplesPerFrame() != kMixFrameSamples) {
        adapter = std::make_unique<RateAdapter>(*port);
        if (!adapter->valid()) {
            failLocked("cannot adapt " + name + " (" + std::to_string(port->clockRate()) +
                       " Hz, " + std::to_string(port->samplesPerFrame()) + " samples)");
            return -1;
        }
    }
    // Slot 0 keeps its links when a port takes the place of the silent master.
    Slot &s = m_slots[slot];
    s.port = port;
    s.adapter = std::move(adapter);
    s.name = name;
    s.transmit = s.receive = true;
    s.hasFrame = false;
    // No wake-up yet: a port starts its work with its first link, so that adding and linking
    // a port are one step for the clock. A caller whose port works unlinked calls wake().
    port->setClock(this);
    return slot;
}

// The caller holds m_mutex. Without keepLinks both the row and the column of the slot are wiped,
// so the next port there inherits no link in either direction. With keepLinks the name stays as
// well.
void ConferenceBridge::clearLocked(int slot, bool keepLinks)
{
    const int n = slotCount();
    for (int other = 0; other < n && !keepLinks; ++other) {
        m_links[slot * n + other] = kNoLink;
        m_links[other * n + slot] = kNoLink;
    }
    Slot &s = m_slots[slot];
    if (s.port)
        s.port->setClock(nullptr);
    s.port = slot == 0 ? m_silent.get() : nullptr;
    s.adapter.reset();
    if (!keepLinks)
        s.name = slot == 0 ? kMasterName : "";
    s.transmit = s.receive = true;
    s.hasFrame = false;
}

bool ConferenceBridge::removePort(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!holdsPort(slot))
        return failLocked("slot " + std::to_string(slot) + " holds no port");
    if (slot == 0 && m_slots[0].port == m_device)
        return failLocked("slot 0 holds the sound device: detach it instead");
    clearLocked(slot, false);
    return true;
}

bool ConferenceBridge::hasPort(int slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return holdsPort(slot);
}

std::string ConferenceBridge::portName(int slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return occupied(slot) ? m_slots[slot].name : std::string();
}

// Linking a pair that is already linked just replaces its gain. A source may also be linked to
// itself.
bool ConferenceBridge::connect(int source, int sink, double gain)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!occupied(source))
        return failLocked("source slot " + std::to_string(source) + " holds no port");
    if (!occupied(sink))
        return failLocked("sink slot " + std::to_string(sink) + " holds no port");
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(gain >= 0.0))
        return failLocked("negative gain");
    m_links[source * slotCount() + sink] = gain;
    // A sleeping clock would not notice the new link by itself.
    wake();
    return true;
}

bool ConferenceBridge::disconnect(int source, int sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!occupied(source))
        return failLocked("source slot " + std::to_string(source) + " holds no port");
    if (!occupied(sink))
        return failLocked("sink slot " + std::to_string(sink) + " holds no port");
    double &link = m_links[source * slotCount() + sink];
    if (link < 0)
        return failLocked("slot " + std::to_string(source) + " is not linked to slot " +
                          std::to_string(sink));
    link = kNoLink;
    return true;
}

bool ConferenceBridge::isConnected(int source, int sink) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return validSlot(source) && validSlot(sink) && m_links[source * slotCount() + sink] >= 0;
}

bool ConferenceBridge::setTransmit(int slot, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!occupied(slot))
        return failLocked("slot " + std::to_string(slot) + " holds no port");
    m_slots[slot].transmit = on;
    return true;
}

bool ConferenceBridge::setReceive(int slot, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!occupied(slot))
        return failLocked("slot " + std::to_string(slot) + " holds no port");
    m_slots[slot].receive = on;
    return true;
}

bool ConferenceBridge::attachSoundDevice(SoundDevice &device, const std::string &name)
{
    // Held to the end, so that attaching, detaching, starting and stopping the clock cannot
    // interleave.
    std::lock_guard<std::mutex> clockLock(m_clockMutex);
    if (m_device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return failLocked("a sound device is already attached");
    }
    if (!device.isOpen()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return failLocked("sound device is not open");
    }
    // addPort() locks m_mutex itself, so it must not be held here. It also fails when another port
    // already sits in slot 0, and leaves its own reason in m_lastError.
    if (addPort(&device, name, 0) != 0)
        return false;
    // The device's thread takes over from the timer; both never tick at once.
    m_timer.stop();
    m_device = &device;
    {
        // wake() uses this separate pointer and mutex because connect() calls it with m_mutex
        // held. If it took m_clockMutex instead, it could deadlock with detachSoundDevice(), which
        // holds that one while joining a thread whose tick waits for m_mutex.
        std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
        m_wakeDevice = &device;
    }
    if (!device.start([this] { return tick(); })) {
        {
            std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
            m_wakeDevice = nullptr;
        }
        m_device = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            clearLocked(0, true);
            failLocked("sound device did not start");
        }
        // The timer was stopped for the device, so it has to come back here or mixing would end
        // with the failed start.
        if (m_clockWanted)
            m_timer.start(kFrameMs, [this] { return timerTick(); }, "mix clock");
        return false;
    }
    return true;
}

void ConferenceBridge::detachSoundDevice()
{
    std::lock_guard<std::mutex> clockLock(m_clockMutex);
    if (!m_device)
        return;
    {
        // Cleared before the device stops, so no later wake() reaches a device that is being
        // detached.
        std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
        m_wakeDevice = nullptr;
    }
    m_device->stop();  // joins the I/O thread, so no tick is running after this
    {
        // Taken only after the join: the I/O thread may need this mutex to finish its last tick.
        std::lock_guard<std::mutex> lock(m_mutex);
        // The links of slot 0 stay: a device reconnected later finds them again.
        clearLocked(0, true);
    }
    m_device = nullptr;
    if (m_clockWanted)
        m_timer.start(kFrameMs, [this] { return timerTick(); }, "mix clock");
}

bool ConferenceBridge::soundDeviceAttached() const
{
    std::lock_guard<std::mutex> clockLock(m_clockMutex);
    return m_device != nullptr;
}

// Calling it again changes nothing. With a device attached it only records the wish, and the timer
// starts when the device is detached.
void ConferenceBridge::startClock()
{
    std::lock_guard<std::mutex> clockLock(m_clockMutex);
    m_clockWanted = true;
    if (!m_device && !m_timer.running())
        m_timer.start(kFrameMs, [this] { return timerTick(); }, "mix clock");
}

// Stops only the timer; an attached device goes on ticking. Joining under m_clockMutex works
// because timerTick() never takes that mutex.
void ConferenceBridge::stopClock()
{
    std::lock_guard<std::mutex> clockLock(m_clockMutex);
    m_clockWanted = false;
    m_timer.stop();
    m_timerSleeping = false;
}

void ConferenceBridge::wake()
{
    std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
    if (m_wakeDevice)
        m_wakeDevice->wake();
    // The timer keeps a flag for this, so a wake-up that falls between a tick without work and the
    // sleep after it is not lost.
    m_timer.wake();
}

bool ConferenceBridge::clockSleeping() const
{
    std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
    return m_wakeDevice ? m_wakeDevice->sleeping() : m_timerSleeping.load();
}

// Returning false makes the timer sleep until wake(). The flag stays true after a wake-up until
// the next tick has finished.
bool ConferenceBridge::timerTick()
{
    const bool busy = tick();
    m_timerSleeping = !busy;
    return busy;
}

// Work for the clock: a port that is not idle, or the microphone looped to the speaker.
bool ConferenceBridge::busyLocked() const
{
    // Index 0 is the link from slot 0 to itself. With the silent port in place it gives the clock
    // nothing to do.
    if (m_links[0] >= 0 && m_slots[0].port != m_silent.get())
        return true;
    // Links are not looked at here, so a port that is not idle keeps the clock running even when
    // unlinked.
    for (int slot = 1; slot < slotCount(); ++slot)
        if (m_slots[slot].port && !m_slots[slot].port->idle())
            return true;
    return false;
}

// Runs in two passes, so a source heard by several sinks is pulled once per cycle and all of them
// get the same frame. m_mutex is held throughout, also while ports give and take frames: a port
// must not call back into a method that locks it.
bool ConferenceBridge::tick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int n = slotCount();

    // Sources: only slots that someone listens to are asked for a frame.
    for (int src = 0; src < n; ++src) {
        Slot &s = m_slots[src];
        s.hasFrame = false;
        if (!s.port || !s.transmit)
            continue;
        // A link to a slot with receive off does not count, but a link with gain 0 does, so such a
        // source is still pulled.
        bool heard = false;
        for (int dst = 0; dst < n && !heard; ++dst)
            heard = m_links[src * n + dst] >= 0 && m_slots[dst].receive;
        if (heard)
            s.hasFrame = s.io()->getFrame(s.frame.data());
    }

    // Sinks: every receiving slot gets a frame, silence when nothing reaches it.
    for (int dst = 0; dst < n; ++dst) {
        Slot &d = m_slots[dst];
        if (!d.port || !d.receive)
            continue;
        std::fill(m_mix.begin(), m_mix.end(), 0);
        for (int src = 0; src < n; ++src) {
            const double gain = m_links[src * n + dst];
            const Slot &s = m_slots[src];
            if (gain < 0 || !s.hasFrame)
                continue;
            if (gain == 1.0) {
                for (int i = 0; i < kMixFrameSamples; ++i)
                    m_mix[i] += s.frame[i];
            } else {
                // Q12 fixed point keeps the inner loop integer.
                const int64_t q = static_cast<int64_t>(std::min(gain, 64.0) * 4096.0 + 0.5);
                // Gain 0.5 gives q = 2048, so a sample of 1000 adds 500. At the cap of 64, q is
                // 262144 and the product can reach 2^33, which is why q has 64 bits; after the
                // division it fits 32 bits again.
                for (int i = 0; i < kMixFrameSamples; ++i)
                    m_mix[i] += static_cast<int32_t>(s.frame[i] * q / 4096);
            }
        }
        // Clamped once, after all sources are added: two samples of 30000 sum to 60000 and leave
        // as 32767 instead of wrapping round.
        for (int i = 0; i < kMixFrameSamples; ++i)
            m_out[i] = static_cast<int16_t>(std::clamp<int32_t>(m_mix[i], -32768, 32767));
        d.io()->putFrame(m_out.data());
    }
    return busyLocked();
}

std::string ConferenceBridge::dumpLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int n = slotCount();
    std::string text;
    char line[256];
    for (int src = 0; src < n; ++src) {
        const Slot &s = m_slots[src];
        if (!s.port)
            continue;
        // Links to slots 2 and 3 read "#2#3".
        std::string listeners;
        for (int dst = 0; dst < n; ++dst)
            if (m_links[src * n + dst] >= 0)
                listeners += "#" + std::to_string(dst);
        if (listeners.empty())
            listeners = "-";
        std::snprintf(line, sizeof line, "Port #%02d %-35.*s transmitting to: %-4s (tx=%d, rx=%d)\n",
                      src, static_cast<int>(s.name.size()), s.name.c_str(), listeners.c_str(),
                      s.transmit ? 1 : 0, s.receive ? 1 : 0);
        text += line;
    }
    return text;
}

std::string ConferenceBridge::dump() const
{
    return "\n\nConference ports:\n" + dumpLines() + "\n\n";
}

// Returns a copy made under the mutex. A later success does not clear the text, so it means
// something only right after a failed call.
std::string ConferenceBridge::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

}  // namespace mediakit
