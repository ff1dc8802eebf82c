// WAV file player.
#include "mediakit/wav_player.h"

#include <algorithm>

namespace mediakit {

// Plays a WAV file as fixed-size mono frames, once or in a loop. open() sets the frame length from
// the file's rate, and getFrame() then fills frames from the file, rewinding at its end when
// looping. m_mutex guards the finished flag and the end callback, not the file reads, so open()
// must not run alongside getFrame().
bool WavPlayer::open(const std::string &path, bool loop, int frameMs)
{
    if (frameMs <= 0) {
        m_error = "bad frame time";
        return false;
    }
    if (!m_file.open(path, &m_error))
        return false;
    m_loop = loop;
    m_frame = std::max(1, static_cast<int>(static_cast<long>(m_file.sampleRate()) * frameMs / 1000));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = false;
    m_error.clear();
    return true;
}

void WavPlayer::setEndCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onEnd = std::move(callback);
}

bool WavPlayer::finished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

bool WavPlayer::getFrame(int16_t *samples)
{
    std::function<void()> onEnd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file.isOpen() || m_finished)
            return false;
        // Copied so that it runs without m_mutex and may itself call finished() or
        // setEndCallback().
        onEnd = m_onEnd;
    }
    long filled = 0;
    bool rewound = false;
    while (filled < m_frame) {
        const long got = m_file.readMono(samples + filled, m_frame - filled);
        filled += got;
        if (filled == m_frame)
            break;
        // End of the data, or a read error, which ends it too.
        if (onEnd)
            onEnd();
        const bool stuck = rewound && got == 0;  // nothing readable after a rewind
        // A looped file of 50 samples fills a 160-sample frame as 50, 50, 50 and 10; the stuck
        // test ends the loop if a rewind yields nothing.
        if (!m_loop || stuck || !m_file.rewind()) {
            std::fill(samples + filled, samples + m_frame, 0);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            break;
        }
        rewound = true;
    }
    return filled > 0;
}

}  // namespace mediakit
