// Test support of the media back-end: the ALSA sound device as files of the run root (the
// microphone a file of 1 kHz, the speaker a file the tests measure), tone measurement, and
// a peer on loopback made of the media layer alone.
#pragma once

#include <alsa/asoundlib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <mediakit/conference_bridge.h>
#include <mediakit/rtp_stream.h>
#include <mediakit/tone_generator.h>

#include "MirthTestSupport.h"
#include "testing/Deadline.h"
#include "testing/RunRoot.h"
#include "testing/Tone.h"

namespace pjmedia_test {

constexpr int kRate = 16000;
constexpr int kFrame = 160;
constexpr double kMicFrequency = 1000;
constexpr double kMicAmplitude = 6000;

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Amplitude of one frequency in samples (Goertzel), in sample units.
inline double toneAmplitude(const int16_t *samples, size_t count, double freq, int rate = kRate)
{
    return phone_test::toneAmplitude(samples, count, freq, rate);
}

inline double toneAmplitude(const std::vector<int16_t> &x, double freq, int rate = kRate)
{
    return toneAmplitude(x.data(), x.size(), freq, rate);
}

inline double rms(const std::vector<int16_t> &x)
{
    double e = 0;
    for (int16_t v : x)
        e += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(e / x.size());
}

constexpr double kNever = 1e9;

// How strongly freq sounds at a source (the peer's recorder or the speaker file): the loudest
// 50 ms stretch of up to `windows` windows of ms, stopping once it reaches `enough`. On a loaded
// machine the sound thread or the peer misses a frame now and then, wherever it falls in a
// window, so a whole window's average can stay low while every decoded frame is right; a fault
// spoils every stretch. With enough unreachable it is the loudest whole window, for checking
// that something stays silent (short stretches would let a neighbouring tone leak in).
template <typename Source>
inline double strongest(const Source &source, double freq, double enough, int windows = 8, int ms = 500)
{
    const size_t stretch = kRate / 20;
    const bool presence = enough < kNever;
    double best = 0;
    for (int i = 0; i < windows && best < enough; ++i) {
        const std::vector<int16_t> heard = source.listen(ms);
        if (!presence || heard.size() < stretch) {
            best = std::max(best, toneAmplitude(heard, freq));
            continue;
        }
        for (size_t from = 0; from + stretch <= heard.size(); from += stretch / 2)
            best = std::max(best, toneAmplitude(heard.data() + from, stretch, freq));
    }
    return best;
}

// True when freq falls below level within a few windows of ms and the next whole window stays
// below it: what was in flight (a jitter buffer) may still play at first.
template <typename Source>
inline bool fallsSilent(const Source &source, double freq, double level, int ms = 500)
{
    for (int i = 0; i < 8; ++i)
        if (toneAmplitude(source.listen(ms), freq) < level)
            return toneAmplitude(source.listen(ms), freq) < level;
    return false;
}

inline std::vector<uint8_t> sineBytes(double freq, int rate, size_t count, double amplitude)
{
    std::vector<uint8_t> out(2 * count);
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / rate)));
        out[2 * i] = static_cast<uint8_t>(v & 0xff);
        out[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff);
    }
    return out;
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16-bit mono PCM WAV file.
inline void writeWav(const std::string &path, int rate, const std::vector<uint8_t> &pcm)
{
    std::vector<uint8_t> f;
    auto text = [&f](const char *s) { f.insert(f.end(), s, s + 4); };
    auto le = [&f](uint32_t x, int n) {
        for (int i = 0; i < n; ++i)
            f.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    text("RIFF");
    le(static_cast<uint32_t>(36 + pcm.size()), 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(static_cast<uint32_t>(rate), 4);
    le(static_cast<uint32_t>(rate * 2), 4);
    le(2, 2);
    le(16, 2);
    text("data");
    le(static_cast<uint32_t>(pcm.size()), 4);
    f.insert(f.end(), pcm.begin(), pcm.end());
    writeBytes(path, f);
}

// What a speaker (speakerSamples() and speaker()) got during the next ms milliseconds of
// wall time, without the edges: the first skipFrames frames written from now on may still
// hold what was mixed before, and the last three may be cut.
template <typename Speaker>
std::vector<int16_t> listenNext(const Speaker &speaker, int ms, size_t skipFrames = 3)
{
    const size_t from = speaker.speakerSamples() + skipFrames * kFrame;
    sleepMs(ms);
    const std::vector<int16_t> all = speaker.speaker();
    const size_t to = all.size() > 3 * kFrame ? all.size() - 3 * kFrame : 0;
    if (to <= from)
        return {};
    return std::vector<int16_t>(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to));
}

// What a speaker (speakerSamples() and speaker()) plays next: ms of its samples after
// skipFrames frames, awaited (within a bound), so that a slow machine delays the window
// instead of shortening it. For sound that goes on meanwhile: an idle device writes nothing
// and the wait runs to its bound.
template <typename Speaker>
std::vector<int16_t> recordNext(const Speaker &speaker, int ms, size_t skipFrames = 3)
{
    const size_t from = speaker.speakerSamples() + skipFrames * kFrame;
    const size_t to = from + static_cast<size_t>(ms) * kRate / 1000;
    phone_test::waitFor([&] { return speaker.speakerSamples() >= to; }, ms + 10000, 5);
    const std::vector<int16_t> all = speaker.speaker();
    if (all.size() <= from)
        return {};
    return std::vector<int16_t>(all.begin() + static_cast<long>(from),
                                all.begin() + static_cast<long>(std::min(to, all.size())));
}

// The sound device "sysdefault" as two file plugins in the run root. ALSA reads its
// configuration once per process, so a test program makes one of these before any device
// is opened. Each direction has its own plugin: a capture plugin also writes what it reads
// to its output file, which would clobber the speaker file.
class AlsaFiles {
public:
    // withMicrophone false leaves the microphone file out, so the device cannot be opened
    // until createMicrophone().
    explicit AlsaFiles(bool withMicrophone = true)
    {
        phone_test::RunRoot::shared().make("/alsa");
        m_dir = phone_test::rootPath("/alsa");
        std::ofstream(m_dir + "/asound.conf")
            << "<" << snd_config_topdir() << "/alsa.conf>\n"
            << "pcm.!sysdefault {\n"
            << "  type asym\n"
            << "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << speakerPath() << "\" }\n"
            << "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"" << m_dir
            << "/captured.raw\" infile \"" << m_dir << "/mic.raw\" }\n"
            << "}\n";
        setenv("ALSA_CONFIG_PATH", (m_dir + "/asound.conf").c_str(), 1);
        if (withMicrophone)
            createMicrophone();
    }

    // 60 s of the microphone tone, more than any test reads.
    void createMicrophone() const
    {
        writeBytes(m_dir + "/mic.raw", sineBytes(kMicFrequency, kRate, 60 * kRate, kMicAmplitude));
    }

    std::string speakerPath() const { return m_dir + "/speaker.raw"; }

    // Samples written to the speaker so far (the file restarts when the device is opened).
    std::vector<int16_t> speaker() const
    {
        std::ifstream in(speakerPath(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }

    size_t speakerSamples() const
    {
        struct stat st;
        return stat(speakerPath().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 2 : 0;
    }

    // What the speaker got during the next ms milliseconds (see listenNext).
    std::vector<int16_t> listen(int ms, size_t skipFrames = 3) const { return listenNext(*this, ms, skipFrames); }

    // What the speaker plays next (see recordNext).
    std::vector<int16_t> record(int ms, size_t skipFrames = 3) const { return recordNext(*this, ms, skipFrames); }

private:
    std::string m_dir;
};

// A port that records what it is given (thread-safe).
class Recorder : public mediakit::MediaPort {
public:
    int clockRate() const override { return kRate; }
    int samplesPerFrame() const override { return kFrame; }
    bool getFrame(int16_t *) override { return false; }
    bool putFrame(const int16_t *samples) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.insert(m_samples.end(), samples, samples + kFrame);
        return true;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }
    // What arrives during the next ms milliseconds, without the edges.
    std::vector<int16_t> listen(int ms) const
    {
        const size_t from = size() + 3 * kFrame;
        sleepMs(ms);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_samples.size() <= from)
            return {};
        return std::vector<int16_t>(m_samples.begin() + static_cast<long>(from), m_samples.end());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
};

// The far end's stream as the calls' rows describe it (PCMA, events on 101, RTCP every second),
// sending to port on loopback.
inline mediakit::RtpStreamConfig peerConfig(int port)
{
    mediakit::RtpStreamConfig config;
    config.codecNumber = 1;
    config.payloadType = 8;
    config.telephoneEventPt = 101;
    config.remoteAddress = "127.0.0.1";
    config.remotePort = port;
    config.rtcpIntervalMs = 1000;
    return config;
}

// The far end of a call, on the media layer alone: a stream on its own bridge clock that
// sends a tone and records what it receives.
class Peer {
public:
    // Slots: 1 the stream, 2 the tone, 3 the recorder.
    bool start(const mediakit::RtpStreamConfig &config, double toneHz, std::string *error)
    {
        stream = mediakit::RtpStream::create(config, error);
        if (!stream)
            return false;
        stream->setDtmfCallback([this](char digit) {
            std::lock_guard<std::mutex> lock(m_digitMutex);
            m_digits += digit;
        });
        if (toneHz > 0)
            m_tone.play({{static_cast<int>(toneHz), 0, 20, 0, 8000}});
        if (m_bridge.addPort(stream.get(), "stream", 1) != 1 || m_bridge.addPort(&m_tone, "tone", 2) != 2 ||
            m_bridge.addPort(&recorder, "recorder", 3) != 3 || !m_bridge.connect(2, 1) || !m_bridge.connect(1, 3)) {
            *error = m_bridge.lastError();
            return false;
        }
        if (!stream->start(error))
            return false;
        m_bridge.startClock();
        return true;
    }

    ~Peer()
    {
        m_bridge.stopClock();
        if (stream) {
            m_bridge.removePort(1);
            stream->stop();
        }
    }

    std::string digits()
    {
        std::lock_guard<std::mutex> lock(m_digitMutex);
        return m_digits;
    }

    std::unique_ptr<mediakit::RtpStream> stream;
    Recorder recorder;

private:
    mediakit::ConferenceBridge m_bridge;
    mediakit::ToneGenerator m_tone{true};
    std::mutex m_digitMutex;
    std::string m_digits;
};

}  // namespace pjmedia_test
