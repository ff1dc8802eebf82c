// Timing of the media layer against the machine's own timing in the same run: the mixer's
// timer and a sound device that does not pace (ALSA's null plugin) against 100 frames per
// second of wall time, and the round trip RTCP reports on loopback against a UDP ping-pong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/conference_bridge.h"
#include "mediakit/media_port.h"
#include "mediakit/rtp_stream.h"
#include "mediakit/sound_device.h"
#include "testing/Ports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system's date during a run cannot distort a measured
// interval.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A sink for the bridge: it offers no audio of its own and only counts the frames it is given. The
// count is atomic because benchDevice reads it while frames are still arriving.
class CountingPort : public mediakit::MediaPort {
public:
    int clockRate() const override { return mediakit::kMixRate; }
    int samplesPerFrame() const override { return mediakit::kMixFrameSamples; }
    bool getFrame(int16_t *) override { return false; }
    bool putFrame(const int16_t *) override
    {
        ++puts;
        return true;
    }
    std::atomic<int> puts{0};
};

void report(const char *what, double frames, double seconds)
{
    // For example, 200 frames in 2 seconds print as 100.0 frames/s and 1.000.
    const double rate = frames / seconds;
    std::printf("%-48s %7.1f frames/s  %.3f of the 100 frames/s of real time\n", what, rate, rate / 100);
}

void benchTimer()
{
    mediakit::ConferenceBridge bridge;
    CountingPort sink;
    bridge.addPort(&sink, "sink", 0);
    bridge.connect(0, 0);
    // The interval opens before the clock starts and is read after it stops, so it spans the whole
    // count.
    const auto start = Clock::now();
    bridge.startClock();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    bridge.stopClock();
    report("mixer timer", sink.puts, secondsSince(start));
}

void benchDevice()
{
    mediakit::SoundDeviceParams params;
    params.name = "null";
    mediakit::SoundDevice device;
    // A device that cannot be opened costs only this row; main goes on to the next measurement.
    if (!device.open(params)) {
        std::printf("%-48s not run: %s\n", "sound device paced by its timer", device.lastError().c_str());
        return;
    }
    mediakit::ConferenceBridge bridge;
    CountingPort voice;
    bridge.attachSoundDevice(device, "Zero");
    bridge.addPort(&voice, "Voice 1", 1);
    bridge.connect(0, 1);
    bridge.connect(0, 0);
    // The first frames run ahead until the device is found not to pace: count after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the difference from this count is reported: 25 now and 225 two seconds later make 200
    // frames.
    const int before = voice.puts;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Count and time are taken side by side, before the detach and close, so tearing down adds
    // nothing to the interval.
    const int frames = voice.puts - before;
    const double seconds = secondsSince(start);
    bridge.detachSoundDevice();
    device.close();
    report("sound device paced by its timer", frames, seconds);
}

// Milliseconds of a UDP round trip between two loopback sockets, the median of 200.
double udpRoundTripMs()
{
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still zero, so the kernel picks a free one; getsockname then puts it
    // into addr for a to connect to.
    bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(b, reinterpret_cast<sockaddr *>(&addr), &len);
    connect(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    std::vector<double> trips;
    char byte = 0;
    for (int i = 0; i < 200; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const auto start = Clock::now();
        // One thread plays both ends in turn: a's byte waits in b's queue until recvfrom takes it,
        // and from then holds the address that b answers to. The receives block, so each trip ends
        // only when the byte is back.
        send(a, &byte, 1, 0);
        recvfrom(b, &byte, 1, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        sendto(b, &byte, 1, 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        recv(a, &byte, 1, 0);
        trips.push_back(secondsSince(start) * 1000);
    }
    close(a);
    close(b);
    std::sort(trips.begin(), trips.end());
    // With 200 sorted trips this is index 100, the upper of the two middle values. A few trips
    // delayed by the scheduler hardly move it.
    return trips[trips.size() / 2];
}

void benchRtcpRoundTrip()
{
    mediakit::RtpStreamConfig config;
    config.codecNumber = 1;
    config.payloadType = 8;
    config.localAddress = config.remoteAddress = "127.0.0.1";
    config.rtcpIntervalMs = 100;
    std::string error;
    mediakit::RtpStreamConfig ca = config, cb = config;
    // Each stream must know the other's port. This one is chosen beforehand so that a can be
    // created toward it; a's own port is read back once a exists and becomes b's remote port.
    cb.localPort = phone_test::freeUdpPortPair();
    ca.remotePort = cb.localPort;
    auto a = mediakit::RtpStream::create(ca, &error);
    cb.remotePort = a ? a->localPort() : 0;
    auto b = a ? mediakit::RtpStream::create(cb, &error) : nullptr;
    // The tests stop at the first failure, so neither stream is started unless both were created.
    if (!a || !b || !a->start(&error) || !b->start(&error)) {
        std::printf("RTCP round trip not run: %s\n", error.c_str());
        return;
    }
    std::vector<int16_t> frame(a->samplesPerFrame(), 0);
    std::vector<int> rtts;
    const auto start = Clock::now();
    // Ends at 20 readings or after 10 seconds, whichever comes first, so a missing report cannot
    // hang the run.
    while (rtts.size() < 20 && secondsSince(start) < 10) {
        // Both streams are fed and drained on every turn. The one buffer serves both, since their
        // configurations differ only in ports.
        a->putFrame(frame.data());
        b->putFrame(frame.data());
        a->getFrame(frame.data());
        b->getFrame(frame.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int rtt = a->stats().rttMs;
        // A negative value is not a measurement and is left out; zero is kept, as a loopback trip
        // can be shorter than a millisecond.
        if (rtt >= 0)
            rtts.push_back(rtt);
    }
    const double udp = udpRoundTripMs();
    if (rtts.empty()) {
        std::printf("RTCP round trip: no report within 10 s\n");
        return;
    }
    std::sort(rtts.begin(), rtts.end());
    const int rtt = rtts[rtts.size() / 2];
    // The report carries whole milliseconds: the ratio is against at least one.
    std::printf("%-48s %7d ms   UDP ping-pong %.3f ms, ratio %.1f\n", "RTCP round trip on loopback", rtt, udp,
                std::max(rtt, 1) / std::max(udp, 1.0));
}

}  // namespace

// The exit status is 0 even when a measurement could not run; the printed lines tell that.
int main()
{
    benchTimer();
    benchDevice();
    benchRtcpRoundTrip();
    return 0;
}
