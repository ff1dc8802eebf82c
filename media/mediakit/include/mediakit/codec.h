// Voice codec interface: one packet's audio in, one payload out, and back.
#pragma once

#include <cstdint>

namespace mediakit {

// A codec instance holds both an encoder and a decoder state. encode() and decode()/conceal()
// may run on different threads, but each of them on one thread at a time; payloadSamples()
// keeps no state and may run anywhere.
class Codec {
public:
    explicit Codec(int payloadType) : m_payloadType(payloadType) {}
    virtual ~Codec() = default;
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    // Codec id used in logs: "PCMA", "PCMU", "G729", "G726_24", "G726_32", "OPUS", "G722".
    virtual const char *name() const = 0;
    // Rate (Hz) of the PCM the codec takes and gives.
    virtual int sampleRate() const = 0;
    // RTP timestamp units per second (G.722: 8000 while sampling at 16000; Opus: 48000).
    virtual int rtpClockRate() const = 0;
    // Duration (ms) of the codec's own frame; encode() takes whole frames only.
    virtual int frameMs() const = 0;

    // Encodes `samples` PCM samples (a whole number of frames: one packet's audio).
    // Returns the payload length written to out, or -1 (bad length, buffer too small).
    virtual int encode(const int16_t *pcm, int samples, uint8_t *out, int outCap) = 0;
    // Decodes one RTP payload into pcm. Returns the samples written, or -1 for a payload
    // this codec cannot read (nothing is written then).
    virtual int decode(const uint8_t *payload, int len, int16_t *pcm, int pcmCap) = 0;
    // Samples a payload decodes to, without decoding it; -1 when malformed.
    virtual int payloadSamples(const uint8_t *payload, int len) const = 0;
    // Writes `samples` samples standing in for lost audio, continuing the last decoded audio.
    virtual void conceal(int16_t *pcm, int samples) = 0;

    // Payload type this codec is sent and received with.
    int payloadType() const { return m_payloadType; }
    int samplesPerMs() const { return sampleRate() / 1000; }

private:
    int m_payloadType;
};

}  // namespace mediakit
