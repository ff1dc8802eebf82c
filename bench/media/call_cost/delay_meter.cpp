// Mouth-to-ear delay from one phone's microphone file to the other's speaker file.
#include "delay_meter.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace call_cost {
namespace {

// Turns two growing sound files into delay figures. burstMicrophone() makes the input; between
// start() and stop() a watcher thread logs the sizes of both files against one clock; delaysMs()
// then finds the onsets in the speaker file, turns sample positions into times with timeOf() and
// pairs bursts with onsets. The logs have no lock, so delaysMs() belongs after stop(), which joins
// the watcher.
constexpr int kWindow = 32;           // 2 ms
constexpr double kLoud = 1500;        // mean absolute level of a burst heard
constexpr int kQuietBefore = 16000 / 5;  // 200 ms of quiet before an onset

size_t samplesIn(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / 2 : 0;
}

std::vector<int16_t> readSamples(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

}  // namespace

std::vector<uint8_t> burstMicrophone(int seconds)
{
    std::vector<uint8_t> out(static_cast<size_t>(seconds) * kBurstPeriodSamples * 2, 0);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        // The first second stays silent, so the first burst starts at sample 16000, where
        // delaysMs() begins its count.
        if (i % kBurstPeriodSamples >= kBurstSamples || i < kBurstPeriodSamples)
            continue;
        // One cycle is 16 samples, so a window holds two whole cycles and averages about 5090,
        // well over kLoud.
        const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
        out[2 * i] = static_cast<uint8_t>(v & 0xff);
        out[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xff);
    }
    return out;
}

DelayMeter::DelayMeter(std::string micCopy, std::string speaker)
    : m_micCopy(std::move(micCopy)), m_speaker(std::move(speaker))
{
}

DelayMeter::~DelayMeter()
{
    // Destroying a std::thread that is still joinable ends the program. After an earlier stop()
    // this call finds nothing to join.
    stop();
}

void DelayMeter::start()
{
    m_stop = false;
    m_thread = std::thread([this] { watch(); });
}

void DelayMeter::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DelayMeter::watch()
{
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        const size_t read = samplesIn(m_micCopy), written = samplesIn(m_speaker);
        // A point is added only when the size changes, so back() holds the latest count and the
        // log stays short.
        if (m_read.empty() || m_read.back().samples != read)
            m_read.push_back({now, read});
        if (m_written.empty() || m_written.back().samples != written)
            m_written.push_back({now, written});
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// When the file first held `sample`; false when it never did while watched.
bool DelayMeter::timeOf(const std::vector<Point> &line, size_t sample, Clock::time_point *at)
{
    if (line.empty() || line.front().samples > sample)
        return false;  // before the watch began
    // Sample n is in the file once the count exceeds n: with counts 0, 160 and 320, sample 160
    // gets the time of 320.
    for (const Point &p : line)
        if (p.samples > sample) {
            *at = p.at;
            return true;
        }
    return false;
}

std::vector<double> DelayMeter::delaysMs() const
{
    const std::vector<int16_t> heard = readSamples(m_speaker);
    // Onsets: a loud window after quiet.
    std::vector<size_t> onsets;
    size_t quietRun = 0;
    for (size_t at = 0; at + kWindow <= heard.size(); at += kWindow) {
        double level = 0;
        for (int i = 0; i < kWindow; ++i)
            level += std::abs(heard[at + i]);
        level /= kWindow;
        if (level >= kLoud) {
            // This takes 100 quiet windows in a row, so a short dip inside a burst starts no
            // second onset.
            if (quietRun >= kQuietBefore)
                onsets.push_back(at);
            quietRun = 0;
        } else {
            quietRun += kWindow;
        }
    }
    std::vector<double> delays;
    size_t next = 0;
    for (size_t burst = kBurstPeriodSamples;; burst += kBurstPeriodSamples) {
        Clock::time_point readAt;
        if (!timeOf(m_read, burst, &readAt)) {
            // The microphone was not read past this burst, so no later one can have a time either.
            // A burst read before the watch began is only skipped.
            if (!m_read.empty() && m_read.back().samples <= burst)
                break;
            continue;
        }
        for (; next < onsets.size(); ++next) {
            Clock::time_point heardAt;
            if (!timeOf(m_written, onsets[next], &heardAt) || heardAt < readAt)
                continue;
            const double ms = std::chrono::duration<double, std::milli>(heardAt - readAt).count();
            // An onset 600 ms or more late is left for the next burst. With reads at 2.0 and 3.0 s
            // and an onset at 3.1 s, the first burst gets no delay and the second gets 100 ms.
            if (ms < 600) {
                delays.push_back(ms);
                ++next;
            }
            break;
        }
    }
    return delays;
}

}  // namespace call_cost
