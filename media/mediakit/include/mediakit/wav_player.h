// WAV file player: a source port at the file's rate, played once or in a loop.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mediakit/media_port.h"
#include "mediakit/wav_file.h"

namespace mediakit {

class WavPlayer : public MediaPort {
public:
    WavPlayer() = default;

    // Opens path (see WavFile::open for what is refused) with frames of frameMs at the file's
    // rate. Call before the port joins a bridge. False with the reason in lastError().
    bool open(const std::string &path, bool loop, int frameMs = kFrameMs);
    const std::string &lastError() const { return m_error; }

    // Called each time the end of the file is reached (in a loop, before it starts again).
    // Runs on the mixer's clock thread with the bridge locked: it must not call the bridge.
    void setEndCallback(std::function<void()> callback);

    // True once a player opened without loop has played its whole file.
    bool finished() const;

    int clockRate() const override { return m_file.sampleRate(); }
    int samplesPerFrame() const override { return m_frame; }
    // False before open() and after the end of a file played once.
    bool getFrame(int16_t *samples) override;
    bool putFrame(const int16_t *) override { return false; }

private:
    WavFile m_file;
    std::string m_error;
    int m_frame = 0;
    bool m_loop = false;
    mutable std::mutex m_mutex;  // guards m_finished and m_onEnd
    bool m_finished = false;
    std::function<void()> m_onEnd;
};

}  // namespace mediakit
