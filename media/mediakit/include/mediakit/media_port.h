// A media port: anything that produces and/or consumes mono 16-bit audio frames
// (a stream, a player, a tone generator, the sound device). The mixer connects ports.
#pragma once

#include <cstdint>

namespace mediakit {

// The mixer's own format.
constexpr int kMixRate = 16000;
constexpr int kFrameMs = 10;
constexpr int kMixFrameSamples = kMixRate * kFrameMs / 1000;

class MediaPort {
public:
    virtual ~MediaPort() = default;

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
};

}  // namespace mediakit
