// The codec chip as the sound device made of files hears it: the path switches, speaker
// volume steps and microphone gains that the media engine writes to /proc/audio, one
// command per line ("21 PATH ON", "1 REGISTER LEVEL", "2 REGISTER DB"), turned into the
// gain the chip gives the microphone and the speaker.
#pragma once

#include <cstddef>
#include <string>

namespace simsound {

class CodecChip {
public:
    // Speaker volume steps: 0 is silent, 16 the top step at full scale, each step below
    // it kVolumeStepDb quieter.
    static const int kTopVolume = 16;
    static constexpr double kVolumeStepDb = 1.5;

    // The chip's reset state: every path on, the top volume step, 0 dB microphone gain, so a
    // program that never chooses its paths is heard unchanged.
    CodecChip();

    // Applies one command line (without its newline); returns false and changes nothing for a
    // line the chip does not take (unknown register, path or value, or not numbers).
    bool apply(const std::string &line);

    // Factor for the microphone's samples: 0 while every microphone path is off, else the
    // gain of the loudest path that is on.
    double microphoneGain() const;
    // Factor for what the speaker plays: 0 while every speaker path is off, else the volume
    // of the loudest path that is on.
    double speakerGain() const;

    // Factor of one volume step (clamped to 0..kTopVolume).
    static double volumeGain(int level);

private:
    // Index 0..2: Handset, Handsfree, Headset, for speakers and microphones alike.
    bool m_speakerOn[3];
    int m_speakerLevel[3];
    bool m_micOn[3];
    int m_micGainDb[3];
};

// Multiplies the 16-bit little-endian samples of raw audio in place by gain, rounded and
// clipped to the sample range; bytes is even.
void scaleRawSamples(unsigned char *raw, size_t bytes, double gain);

}  // namespace simsound
