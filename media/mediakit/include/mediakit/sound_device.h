// ALSA sound device: playback and capture of one PCM as a media port, with its own I/O thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/echo_canceller.h"
#include "mediakit/frame_clock.h"
#include "mediakit/media_port.h"

struct _snd_pcm;

namespace mediakit {

struct SoundDeviceParams {
    // How the I/O thread keeps time. Auto: the device paces while its reads block; one that
    // hands out audio much faster than real time (file or null plugins) is paced by a
    // 10 ms timer instead, decided during the first second.
    enum class Pacing { Auto, Device, Timer };

    std::string name = "sysdefault";
    int rate = kMixRate;
    int samplesPerFrame = kMixFrameSamples;
    int bufferFrames = 4;  // ALSA buffer, in frames
    Pacing pacing = Pacing::Auto;
    // The time the I/O thread keeps (the timer's, and real time for Auto's decision); it
    // must outlive the device's open state.
    FrameClock *clock = &FrameClock::steady();
};

// A PCM name ALSA knows, and the directions it offers.
struct SoundDeviceInfo {
    std::string name;
    bool capture = false;
    bool playback = false;
};

// getFrame gives the microphone frame of the current cycle (echo-cancelled when enabled);
// putFrame takes the speaker frame of the cycle. Both are meant for the bridge's tick on
// the device's I/O thread.
class SoundDevice : public MediaPort {
public:
    SoundDevice();
    ~SoundDevice() override;
    SoundDevice(const SoundDevice &) = delete;
    SoundDevice &operator=(const SoundDevice &) = delete;

    // The PCMs of ALSA's configuration (its name hints), without opening them.
    static std::vector<SoundDeviceInfo> list();

    // Opens playback and capture in 16-bit mono (closing what was open). False with the reason
    // in lastError(); the device then stays closed and open() may be tried again later.
    // Refused while the I/O thread runs: detach the device from its bridge first.
    bool open(const SoundDeviceParams &params = SoundDeviceParams());
    // Stops the I/O thread and closes the PCMs. No-op when closed. A bridge the device is
    // attached to has no clock until detachSoundDevice().
    void close();
    bool isOpen() const { return m_open.load(); }
    const std::string &lastError() const { return m_error; }
    const SoundDeviceParams &params() const { return m_params; }

    // Runs the I/O thread "sound io": each cycle reads a microphone frame, calls onFrame,
    // then writes the speaker frame. Keeps cycling on a timer (with silence) if the device
    // fails, and meanwhile opens the device anew on a thread of its own (at once, then once a
    // second while that fails; the open of a pipe of the file device waits for its far end). When onFrame returns false the device stops and the thread sleeps until wake(),
    // then starts the device again and cycles at once. False when closed or already running.
    bool start(std::function<bool()> onFrame);
    // Joins the I/O thread. Must not be called from onFrame.
    void stop();
    bool running() const { return m_thread.joinable(); }
    // Any thread, also onFrame's: ends a sleep, or keeps onFrame's coming decision to sleep
    // from happening (a wake-up while onFrame runs is remembered for that).
    void wake();
    // Whether the I/O thread sleeps with the device stopped.
    bool sleeping() const { return m_sleeping.load(); }

    // Switches the echo canceller; any thread, effective from the next frame. Switching to the
    // state already set does nothing (the learned echo path is kept).
    void setEchoCanceller(bool enabled, int tailMs = kDefaultEchoTailMs);
    bool echoCancellerEnabled() const { return m_ecEnabled.load(); }

    // Whether the I/O thread found the device pacing it (false: its timer paces).
    bool pacedByDevice() const { return m_pacedByDevice.load(); }
    // Whether the device failed while running (the cycle then goes on with silence until
    // it is opened anew).
    bool failed() const { return m_failed.load(); }
    // How often the I/O thread opened the device anew after a failure.
    int reopens() const { return m_reopens.load(); }

    int clockRate() const override { return m_params.rate; }
    int samplesPerFrame() const override { return m_params.samplesPerFrame; }
    bool getFrame(int16_t *samples) override;
    bool putFrame(const int16_t *samples) override;

private:
    struct PcmCloser {
        void operator()(_snd_pcm *pcm) const;
    };
    using Pcm = std::unique_ptr<_snd_pcm, PcmCloser>;

    struct Reopening;

    static bool openPcm(const SoundDeviceParams &params, Pcm *pcm, bool capture, std::string *error);
    void setFailed();
    void reopenPcms();
    void run(std::function<bool()> onFrame);
    bool sleepUntilWoken();
    void waitUntil(FrameClock::TimePoint due);
    void restartPcms();
    bool readMic();
    bool writeSpeaker();

    SoundDeviceParams m_params;
    std::string m_error;
    Pcm m_playback;
    Pcm m_capture;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sleeping{false};
    std::mutex m_wakeMutex;  // guards m_woken; with m_wakeCv, the sleeps of the I/O thread
    std::condition_variable m_wakeCv;
    bool m_woken = false;
    std::atomic<bool> m_pacedByDevice{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_open{false};
    std::atomic<int> m_reopens{0};

    // Owned by the I/O thread while it runs.
    std::vector<int16_t> m_mic;
    std::vector<int16_t> m_speaker;
    std::vector<int16_t> m_played;  // last frame written, the echo canceller's reference
    int m_failedFrames = 0;         // cycles since the device failed
    std::shared_ptr<Reopening> m_reopening;  // the device being opened anew
    bool m_quiet = false;           // a failure was logged: its repeats go to the debug level

    std::mutex m_ecMutex;  // guards m_ec
    std::unique_ptr<EchoCanceller> m_ec;
    std::atomic<bool> m_ecEnabled{false};
};

}  // namespace mediakit
