// N voice streams of the media layer in one process.
#include "layer_streams.h"

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>

#include "mediakit/conference_bridge.h"
#include "mediakit/rtp_stream.h"
#include "mediakit/tone_generator.h"

namespace call_cost {
namespace {

// Drives a conference bridge with n RTP streams for a set time and works out what the process
// spent. runLayerStreams() puts a tone on slot 1 and the streams on the slots above it, starts the
// bridge's clock and takes two readings around the last part of the run. The readings add user and
// system time of all the process's threads, so work done outside the calling thread counts too.
double processCpuSeconds(uint64_t *switches)
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    *switches = static_cast<uint64_t>(ru.ru_nvcsw + ru.ru_nivcsw);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

bool runLayerStreams(const std::vector<PortPair> &ports, double seconds, double measured, double *cpuPercent,
                     double *switchesPerSecond, std::string *error)
{
    const int n = static_cast<int>(ports.size());
    // Slot 0 is the master and slot 1 the tone, which leaves 2 to n + 1 for the streams; the
    // removal loop at the end counts on that.
    mediakit::ConferenceBridge bridge(n + 2);
    mediakit::ToneGenerator tone(true);
    tone.play({{440, 0, 1000, 0, 6000}});
    if (bridge.addPort(&tone, "tone", 1) != 1)
        return *error = bridge.lastError(), false;
    std::vector<std::unique_ptr<mediakit::RtpStream>> streams;
    for (int i = 0; i < n; ++i) {
        mediakit::RtpStreamConfig c;
        c.codecNumber = 2;
        c.localAddress = c.remoteAddress = "127.0.0.1";
        c.localPort = ports[i].local;
        c.remotePort = ports[i].remote;
        c.jitterInitialMs = 80;
        c.jitterMinMs = 40;
        c.jitterMaxMs = 120;
        c.rtcpIntervalMs = 5000;
        auto stream = mediakit::RtpStream::create(c, error);
        if (!stream || !stream->start(error))
            return false;
        const int slot = bridge.addPort(stream.get(), "stream " + std::to_string(i));
        if (slot < 0 || !bridge.connect(1, slot) || !bridge.connect(slot, 0))
            return *error = bridge.lastError(), false;
        streams.push_back(std::move(stream));
    }
    bridge.startClock();
    // With 8 s in all and 6 s measured, the first 2 s let the streams settle.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - measured));
    uint64_t switchesBefore = 0, switchesAfter = 0;
    const double before = processCpuSeconds(&switchesBefore);
    std::this_thread::sleep_for(std::chrono::duration<double>(measured));
    const double after = processCpuSeconds(&switchesAfter);
    // A peer run passes null outputs and measured as 0, so both divisions are skipped.
    if (cpuPercent)
        *cpuPercent = 100 * (after - before) / measured;
    if (switchesPerSecond)
        *switchesPerSecond = static_cast<double>(switchesAfter - switchesBefore) / measured;
    bridge.stopClock();
    // The streams are declared after the bridge and so destroyed before it; their slots are
    // emptied while they still exist.
    for (int slot = 2; slot < n + 2; ++slot)
        bridge.removePort(slot);
    return true;
}

}  // namespace call_cost
