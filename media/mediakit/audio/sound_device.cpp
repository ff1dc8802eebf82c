// ALSA sound device with its own I/O thread.
#include "mediakit/sound_device.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "mediakit/log_bridge.h"

namespace mediakit {
namespace {

// A device that is this far ahead of real time does not pace: it cannot be a capture device.
constexpr auto kAheadLimit = std::chrono::milliseconds(50);
constexpr int kDecisionFrames = 100;  // the first second decides the pacing
constexpr int kMaxTries = 10;         // short reads or recoveries per frame before giving up
constexpr int kReopenFrames = 100;    // a failed device that cannot be opened is tried once a second

// Set while a failure that was already logged repeats: ALSA's own lines about it go to debug.
thread_local bool t_alsaQuiet = false;

void alsaErrorHandler(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    const LogSeverity severity = t_alsaQuiet ? kLogDebug : kLogWarning;
    if (severity > logLevel())
        return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    logPrintf(severity, file, line, "alsa %s: %s%s%s", function, text, err ? ": " : "",
              err ? snd_strerror(err) : "");
}

}  // namespace

void SoundDevice::PcmCloser::operator()(_snd_pcm *pcm) const
{
    snd_pcm_close(pcm);
}

SoundDevice::SoundDevice()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(alsaErrorHandler); });
}

SoundDevice::~SoundDevice()
{
    close();
}

std::vector<SoundDeviceInfo> SoundDevice::list()
{
    std::vector<SoundDeviceInfo> devices;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return devices;
    for (void **hint = hints; *hint; ++hint) {
        char *name = snd_device_name_get_hint(*hint, "NAME");
        char *io = snd_device_name_get_hint(*hint, "IOID");  // absent: both directions
        if (name) {
            SoundDeviceInfo info;
            info.name = name;
            info.capture = !io || std::string(io) == "Input";
            info.playback = !io || std::string(io) == "Output";
            devices.push_back(info);
        }
        std::free(name);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

bool SoundDevice::openPcm(const SoundDeviceParams &params, Pcm *pcm, bool capture, std::string *error)
{
    const char *direction = capture ? "capture" : "playback";
    snd_pcm_t *handle = nullptr;
    int err = snd_pcm_open(&handle, params.name.c_str(),
                           capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        *error = "cannot open " + params.name + " for " + direction + ": " + snd_strerror(err);
        return false;
    }
    pcm->reset(handle);

    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = static_cast<unsigned int>(params.rate);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(params.samplesPerFrame);
    snd_pcm_uframes_t buffer = period * static_cast<snd_pcm_uframes_t>(std::max(params.bufferFrames, 2));
    const char *step = "set up";
    if ((err = snd_pcm_hw_params_any(handle, hw)) < 0 ||
        (step = "set access", err = snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (step = "set 16-bit samples", err = snd_pcm_hw_params_set_format(handle, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (step = "set mono", err = snd_pcm_hw_params_set_channels(handle, hw, 1)) < 0 ||
        (step = "set the rate", err = snd_pcm_hw_params_set_rate_near(handle, hw, &rate, nullptr)) < 0 ||
        (step = "set the period", err = snd_pcm_hw_params_set_period_size_near(handle, hw, &period, nullptr)) < 0 ||
        (step = "set the buffer", err = snd_pcm_hw_params_set_buffer_size_near(handle, hw, &buffer)) < 0 ||
        (step = "apply parameters", err = snd_pcm_hw_params(handle, hw)) < 0) {
        *error = "cannot " + std::string(step) + " on " + params.name + " " + direction + ": " +
                  snd_strerror(err);
        return false;
    }
    if (rate != static_cast<unsigned int>(params.rate)) {
        *error = params.name + " " + direction + " runs at " + std::to_string(rate) + " Hz, not " +
                  std::to_string(params.rate);
        return false;
    }

    snd_pcm_sw_params_t *sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(handle, sw)) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(handle, sw, params.samplesPerFrame)) < 0 ||
        (!capture && (err = snd_pcm_sw_params_set_start_threshold(handle, sw, params.samplesPerFrame)) < 0) ||
        (err = snd_pcm_sw_params(handle, sw)) < 0 || (err = snd_pcm_prepare(handle)) < 0) {
        *error = "cannot set up " + params.name + " " + direction + ": " + snd_strerror(err);
        return false;
    }
    return true;
}

bool SoundDevice::open(const SoundDeviceParams &params)
{
    if (running()) {
        // Closing under a running bridge would leave the bridge without its clock.
        m_error = "sound device is running: detach it before reopening";
        return false;
    }
    close();
    m_params = params;
    if (!m_params.clock)
        m_params.clock = &FrameClock::steady();
    m_error.clear();
    if (params.rate <= 0 || params.samplesPerFrame <= 0) {
        m_error = "bad sound device format";
        return false;
    }
    Pcm playback, capture;
    if (!openPcm(params, &playback, false, &m_error) || !openPcm(params, &capture, true, &m_error)) {
        MK_LOG(kLogError, "%s", m_error.c_str());
        return false;
    }
    m_playback = std::move(playback);
    m_capture = std::move(capture);
    m_mic.assign(params.samplesPerFrame, 0);
    m_speaker.assign(params.samplesPerFrame, 0);
    m_played.assign(params.samplesPerFrame, 0);
    m_failed = false;
    m_open = true;
    {
        std::lock_guard<std::mutex> lock(m_ecMutex);
        if (m_ec)
            m_ec->reset();
    }
    MK_LOG(kLogInfo, "%s started", params.name.c_str());
    return true;
}

void SoundDevice::close()
{
    stop();
    if (m_playback)
        snd_pcm_drop(m_playback.get());
    if (m_capture)
        snd_pcm_drop(m_capture.get());
    m_open = false;
    m_reopening.reset();
    m_playback.reset();
    m_capture.reset();
}

bool SoundDevice::start(std::function<bool()> onFrame)
{
    if (!isOpen() || m_thread.joinable())
        return false;
    m_stop = false;
    m_woken = false;
    m_thread = std::thread([this, fn = std::move(onFrame)] { run(fn); });
    pthread_setname_np(m_thread.native_handle(), "sound io");
    return true;
}

void SoundDevice::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stop = true;
    }
    m_wakeCv.notify_all();
    m_thread.join();
    // Ready for a later start() without first running into an overrun or underrun.
    snd_pcm_drop(m_playback.get());
    snd_pcm_drop(m_capture.get());
    snd_pcm_prepare(m_playback.get());
    snd_pcm_prepare(m_capture.get());
}

void SoundDevice::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

// Sleeps until the clock reaches due or the thread is to stop.
void SoundDevice::waitUntil(FrameClock::TimePoint due)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_params.clock->waitUntil(lock, m_wakeCv, due, [this] { return m_stop.load(); });
}

// The device stops while nothing is to be played or recorded; false when stopping for good.
bool SoundDevice::sleepUntilWoken()
{
    snd_pcm_drop(m_playback.get());
    snd_pcm_drop(m_capture.get());
    m_sleeping = true;
    {
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_wakeCv.wait(lock, [this] { return m_stop || m_woken; });
        m_woken = false;
    }
    m_sleeping = false;
    if (m_stop)
        return false;
    if (!m_failed)
        restartPcms();
    return true;
}

// Ready to cycle again: prepared, with two frames of silence ahead so that playback does
// not run dry while a cycle is mixed.
void SoundDevice::restartPcms()
{
    snd_pcm_prepare(m_playback.get());
    snd_pcm_prepare(m_capture.get());
    std::fill(m_speaker.begin(), m_speaker.end(), 0);
    for (int i = 0; i < 2 && !m_failed; ++i)
        if (!writeSpeaker())
            setFailed();
}

void SoundDevice::setEchoCanceller(bool enabled, int tailMs)
{
    std::unique_ptr<EchoCanceller> fresh;
    if (enabled) {
        {
            std::lock_guard<std::mutex> lock(m_ecMutex);
            if (m_ec && m_ec->tailMs() == tailMs)
                return;
        }
        fresh = std::make_unique<EchoCanceller>(tailMs, true, m_params.rate, m_params.samplesPerFrame);
        if (!fresh->valid()) {
            MK_LOG(kLogError, "cannot create an echo canceller with a %d ms tail", tailMs);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_ecMutex);
        std::swap(m_ec, fresh);
        m_ecEnabled = enabled;
    }
    // fresh now holds the old canceller and is freed here, outside the lock.
}

bool SoundDevice::getFrame(int16_t *samples)
{
    std::copy(m_mic.begin(), m_mic.end(), samples);
    return true;
}

bool SoundDevice::putFrame(const int16_t *samples)
{
    std::copy(samples, samples + m_speaker.size(), m_speaker.begin());
    return true;
}

bool SoundDevice::readMic()
{
    const snd_pcm_uframes_t frame = m_mic.size();
    snd_pcm_uframes_t got = 0;
    for (int tries = 0; got < frame && tries < kMaxTries; ++tries) {
        snd_pcm_sframes_t r = snd_pcm_readi(m_capture.get(), m_mic.data() + got, frame - got);
        if (r < 0) {
            const int err = snd_pcm_recover(m_capture.get(), static_cast<int>(r), 1);
            if (err < 0) {
                MK_LOG(m_quiet ? kLogDebug : kLogError, "%s capture failed: %s", m_params.name.c_str(),
                       snd_strerror(err));
                return false;
            }
            MK_LOG(kLogDebug, "%s capture recovered: %s", m_params.name.c_str(), snd_strerror(static_cast<int>(r)));
            continue;
        }
        got += static_cast<snd_pcm_uframes_t>(r);
    }
    std::fill(m_mic.begin() + static_cast<long>(got), m_mic.end(), 0);
    return true;
}

bool SoundDevice::writeSpeaker()
{
    const snd_pcm_uframes_t frame = m_speaker.size();
    snd_pcm_uframes_t done = 0;
    for (int tries = 0; done < frame && tries < kMaxTries; ++tries) {
        snd_pcm_sframes_t r = snd_pcm_writei(m_playback.get(), m_speaker.data() + done, frame - done);
        if (r < 0) {
            const int err = snd_pcm_recover(m_playback.get(), static_cast<int>(r), 1);
            if (err < 0) {
                MK_LOG(m_quiet ? kLogDebug : kLogError, "%s playback failed: %s", m_params.name.c_str(),
                       snd_strerror(err));
                return false;
            }
            MK_LOG(kLogDebug, "%s playback recovered: %s", m_params.name.c_str(), snd_strerror(static_cast<int>(r)));
            continue;
        }
        done += static_cast<snd_pcm_uframes_t>(r);
    }
    return true;
}

// The cycle goes on with silence; the failure was logged, its repeats are not.
void SoundDevice::setFailed()
{
    m_failed = true;
    m_failedFrames = 0;
    m_quiet = true;
}

// What a reopening thread opened, for the I/O thread to take. Shared, so a thread still
// waiting in an open when the device goes finishes on its own and closes what it got.
struct SoundDevice::Reopening {
    std::mutex mutex;  // guards the rest
    bool done = false;
    Pcm playback;
    Pcm capture;
    std::string error;
};

// After a failure (a pipe's far end that went, a card reset) the device is opened anew on a
// thread of its own: opening a pipe of the file device waits for its far end, and the cycle
// must go on meanwhile. The old PCMs stay until the new ones are taken. I/O thread only.
void SoundDevice::reopenPcms()
{
    if (m_reopening) {
        {
            std::lock_guard<std::mutex> lock(m_reopening->mutex);
            if (!m_reopening->done)
                return;
        }
        // Done: its thread no longer touches it.
        const std::shared_ptr<Reopening> done = std::move(m_reopening);
        if (!done->playback || !done->capture) {
            MK_LOG(kLogDebug, "%s is still failing: %s", m_params.name.c_str(), done->error.c_str());
            return;
        }
        m_playback.swap(done->playback);
        m_capture.swap(done->capture);
        m_failed = false;
        t_alsaQuiet = m_quiet;
        restartPcms();
        t_alsaQuiet = false;
        if (m_failed)
            return;
        m_quiet = false;
        ++m_reopens;
        MK_LOG(kLogInfo, "%s opened again after a failure", m_params.name.c_str());
        return;
    }
    if (m_failedFrames % kReopenFrames != 0)
        return;
    auto reopening = std::make_shared<Reopening>();
    m_reopening = reopening;
    try {
        std::thread([reopening, params = m_params, quiet = m_quiet] {
            pthread_setname_np(pthread_self(), "sound reopen");
            t_alsaQuiet = quiet;
            Pcm playback, capture;
            std::string error;
            if (openPcm(params, &playback, false, &error))
                openPcm(params, &capture, true, &error);
            std::lock_guard<std::mutex> lock(reopening->mutex);
            reopening->playback = std::move(playback);
            reopening->capture = std::move(capture);
            reopening->error = error;
            reopening->done = true;
        }).detach();
    } catch (const std::system_error &e) {
        m_reopening.reset();  // tried again a second later
        MK_LOG(kLogDebug, "%s cannot be opened anew: %s", m_params.name.c_str(), e.what());
    }
}

void SoundDevice::run(std::function<bool()> onFrame)
{
    const auto period = std::chrono::microseconds(1000000L * m_params.samplesPerFrame / m_params.rate);
    const auto pacing = m_params.pacing;
    bool decided = pacing != SoundDeviceParams::Pacing::Auto;
    bool timerPaced = pacing == SoundDeviceParams::Pacing::Timer;
    m_pacedByDevice = pacing == SoundDeviceParams::Pacing::Device;

    FrameClock &clock = *m_params.clock;
    restartPcms();
    auto start = clock.now();
    long frames = 0;
    while (!m_stop) {
        if (m_failed) {
            reopenPcms();
            ++m_failedFrames;
        }
        if (!m_failed && !readMic())
            setFailed();
        if (m_failed)
            std::fill(m_mic.begin(), m_mic.end(), 0);
        {
            std::lock_guard<std::mutex> lock(m_ecMutex);
            if (m_ec)
                m_ec->process(m_mic.data(), m_played.data(), m_mic.data());
        }
        {
            // Only a wake-up from here on can undo a decision to sleep; earlier ones were seen.
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            m_woken = false;
        }
        const bool busy = onFrame();
        if (!m_failed && !writeSpeaker())
            setFailed();
        m_played.swap(m_speaker);
        std::fill(m_speaker.begin(), m_speaker.end(), 0);  // silence unless the next cycle puts a frame
        ++frames;
        if (!busy) {
            if (!sleepUntilWoken())
                return;
            // Time starts again with the device.
            start = clock.now();
            frames = 0;
            continue;
        }

        auto due = start + frames * period;
        // Under load the first second may not show that the device does not pace, so an
        // automatic choice keeps watching: a device that runs ahead of real time never paces.
        if (pacing == SoundDeviceParams::Pacing::Auto && !timerPaced) {
            if (due - clock.now() > kAheadLimit) {
                decided = timerPaced = true;
                m_pacedByDevice = false;
                start = clock.now() - frames * period;  // from here on, real time
                due = start + frames * period;
                MK_LOG(kLogInfo, "%s does not pace: using a %d ms timer", m_params.name.c_str(),
                       static_cast<int>(period.count() / 1000));
            } else if (!decided && frames >= kDecisionFrames) {
                decided = true;
                m_pacedByDevice = true;
            }
        }
        if (timerPaced || m_failed) {
            const auto now = clock.now();
            if (now - due > 5 * period)
                start = now - frames * period;  // after a stall, do not catch up in a burst
            else
                waitUntil(due);
        }
    }
}

}  // namespace mediakit
