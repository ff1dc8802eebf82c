// A media port: anything that produces and/or consumes mono 16-bit audio frames
// (a stream, a player, a tone generator, the sound device). The mixer connects ports.
#pragma once

#include <atomic>
#include <cstdint>

namespace mediakit {

// The mixer's own format.
constexpr int kMixRate = 16000;
constexpr int kFrameMs = 10;
constexpr int kMixFrameSamples = kMixRate * kFrameMs / 1000;

// What runs ports on a clock and may let the clock sleep while they are all idle (the mixer).
class PortClock {
public:
    // Any thread: a port has work again, so the clock must run its next frame now.
    virtual void wake() = 0;

protected:
    ~PortClock() = default;
};

class MediaPort {
public:
    virtual ~MediaPort() = default;

    // True while the port gives nothing and needs no frames (a tone generator with nothing
    // queued), so that the mixer's clock may sleep. A port that turns busy by itself calls
    // wakeClock(). Any thread.
    virtual bool idle() const { return false; }

    // Set by the mixer while the port is on it.
    void setClock(PortClock *clock) { m_clock.store(clock); }

    // Sampling rate (Hz) and samples per frame of the audio this port gives and takes.
    // Constant for the life of the port.
    virtual int clockRate() const = 0;
    virtual int samplesPerFrame() const = 0;

    // Fills samples (samplesPerFrame() values) with the port's next frame. Returns false
    // when the port has nothing to give (the caller treats it as silence).
    // Called from the mixer's clock thread only.
    virtual bool getFrame(int16_t *samples) = 0;

    // Takes one frame (samplesPerFrame() values). Returns false when the port refuses it.
    // Called from the mixer's clock thread only.
    virtual bool putFrame(const int16_t *samples) = 0;

protected:
    void wakeClock()
    {
        if (PortClock *clock = m_clock.load())
            clock->wake();
    }

private:
    std::atomic<PortClock *> m_clock{nullptr};
};

}  // namespace mediakit
