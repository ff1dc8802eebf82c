// Mouth-to-ear delay from one phone's microphone file to the other's speaker file.
//
// The microphone holds short bursts of a tone, one every second from a frame boundary on. A
// watcher thread notes, about every millisecond, how far phone A's device has read its
// microphone (the capture copy "captured.raw" grows as it reads) and how far phone B's has
// written its speaker file. Each burst's delay is the time between A reading its first frame
// and B writing its first loud sample.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace call_cost {

constexpr int kBurstPeriodSamples = 16000;
constexpr int kBurstSamples = 3200;

// Raw little-endian 16 kHz samples: a burst of 1 kHz every second, silence between.
std::vector<uint8_t> burstMicrophone(int seconds);

class DelayMeter {
public:
    DelayMeter(std::string micCopy, std::string speaker);
    ~DelayMeter();
    DelayMeter(const DelayMeter &) = delete;
    DelayMeter &operator=(const DelayMeter &) = delete;

    void start();
    void stop();

    // The delay of each burst heard, in ms, in the order they were read.
    std::vector<double> delaysMs() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Point {
        Clock::time_point at;
        size_t samples;
    };
    void watch();
    static bool timeOf(const std::vector<Point> &line, size_t sample, Clock::time_point *at);

    std::string m_micCopy;
    std::string m_speaker;
    std::vector<Point> m_read;     // A's microphone read so far
    std::vector<Point> m_written;  // B's speaker written so far
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace call_cost
