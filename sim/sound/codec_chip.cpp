// The codec chip's registers as the sound device made of files applies them.
#include "codec_chip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace simsound {

namespace {

// Speaker paths and volume registers follow this order, so their number less one is the index;
// microphone paths and gain registers do not and need a table.
enum { kHandset = 0, kHandsfree = 1, kHeadset = 2 };

const int kPathSwitch = 21;
const int kSpeakerVolume = 1;
const int kMicGain = 2;
const int kSidetone = 9;

const int kMinMicGainDb = -9;
const int kMaxMicGainDb = 9;

// The whole line as decimal integers separated by blanks; false for anything else.
bool numbers(const std::string &line, std::vector<long> *out)
{
    const char *p = line.c_str();
    while (true) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (!*p)
            return !out->empty();
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // Refuses a missing number, one that overflows, one with text attached ("0x" stops at the
        // x) and a fourth number.
        if (end == p || errno || (*end && *end != ' ' && *end != '\t' && *end != '\r') || out->size() == 3)
            return false;
        out->push_back(v);
        p = end;
    }
}

// Decibels of amplitude, hence 20: 6 dB is a factor of about 2, -6 dB about 0.5, and 0 dB exactly
// 1.
double dbGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

}  // namespace

CodecChip::CodecChip()
{
    for (int i = 0; i < 3; ++i) {
        m_speakerOn[i] = true;
        m_speakerLevel[i] = kTopVolume;
        m_micOn[i] = true;
        m_micGainDb[i] = 0;
    }
}

// Every check comes before the first store, so a refused line leaves no half-applied change.
// Levels and gains are stored even for a path that is off and count once it is switched on.
bool CodecChip::apply(const std::string &line)
{
    std::vector<long> v;
    if (!numbers(line, &v))
        return false;
    if (v.size() == 2)
        return v[0] == kSidetone && v[1] == 5;  // the side-tone is the engine's own loop here
    if (v.size() != 3)
        return false;
    const long reg = v[0], sub = v[1], value = v[2];
    if (reg == kPathSwitch && (value == 0 || value == 1)) {
        // Speaker paths 1 Handset, 2 Handsfree, 3 Headset; microphones 4 Handsfree,
        // 5 Handset, 6 Headset.
        static const int kMicDevice[] = {kHandsfree, kHandset, kHeadset};
        // "21 2 0" turns off speaker index 1, Handsfree; "21 5 0" takes table entry 1 and turns
        // off microphone index 0, Handset.
        if (sub >= 1 && sub <= 3)
            m_speakerOn[sub - 1] = value == 1;
        else if (sub >= 4 && sub <= 6)
            m_micOn[kMicDevice[sub - 4]] = value == 1;
        else
            return false;
        return true;
    }
    if (reg == kSpeakerVolume && value >= 0 && value <= kTopVolume) {
        // One register per volume setting: 1 Handset, 2 Handsfree, 3 Headset on their own
        // speaker; 4 the ring tone on the loudspeaker; 5 group listening on every speaker.
        const int level = static_cast<int>(value);
        if (sub >= 1 && sub <= 3)
            m_speakerLevel[sub - 1] = level;
        else if (sub == 4)
            m_speakerLevel[kHandsfree] = level;
        else if (sub == 5)
            m_speakerLevel[kHandset] = m_speakerLevel[kHandsfree] = m_speakerLevel[kHeadset] = level;
        else
            return false;
        return true;
    }
    if (reg == kMicGain && value >= kMinMicGainDb && value <= kMaxMicGainDb) {
        // Gain registers 1 Handset, 2 Headset, 3 Handsfree.
        static const int kGainDevice[] = {kHandset, kHeadset, kHandsfree};
        if (sub < 1 || sub > 3)
            return false;
        // "2 2 -3" takes table entry 1, so the Headset microphone at index 2 gets -3 dB.
        m_micGainDb[kGainDevice[sub - 1]] = static_cast<int>(value);
        return true;
    }
    return false;
}

// The factor of a path that is on is above 0 even at -9 dB, so 0 comes out only when all are off.
double CodecChip::microphoneGain() const
{
    double gain = 0;
    for (int i = 0; i < 3; ++i)
        if (m_micOn[i])
            gain = std::max(gain, dbGain(m_micGainDb[i]));
    return gain;
}

// Paths do not add up: with Handset at level 3 and Headset at 12 both on, the result is level 12,
// -6 dB. A path on at level 0 adds nothing.
double CodecChip::speakerGain() const
{
    double gain = 0;
    for (int i = 0; i < 3; ++i)
        if (m_speakerOn[i])
            gain = std::max(gain, volumeGain(m_speakerLevel[i]));
    return gain;
}

double CodecChip::volumeGain(int level)
{
    if (level <= 0)
        return 0;
    // Level 5 is 11 steps below the top: -16.5 dB, a factor of about 0.15.
    return dbGain(-kVolumeStepDb * (kTopVolume - std::min(level, kTopVolume)));
}

void scaleRawSamples(unsigned char *raw, size_t bytes, double gain)
{
    // An exact comparison is enough, as the top volume and 0 dB both give exactly 1.
    if (gain == 1)
        return;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const int16_t in = static_cast<int16_t>(static_cast<uint16_t>(raw[i] | (raw[i + 1] << 8)));
        // Clipping has to come before the narrowing: 20000 at gain 2 becomes 32767, where 40000
        // cut to 16 bits would wrap to -25536.
        const long out = std::lround(std::max(-32768.0, std::min(32767.0, in * gain)));
        const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(out));
        raw[i] = static_cast<unsigned char>(u & 0xff);
        raw[i + 1] = static_cast<unsigned char>(u >> 8);
    }
}

}  // namespace simsound
