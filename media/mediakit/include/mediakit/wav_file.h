// Reader of RIFF WAVE files: 16-bit PCM and G.711 A-law/µ-law, any rate, mixed down to mono.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {

class WavFile {
public:
    enum class Encoding { Pcm16, ALaw, MuLaw };

    WavFile() = default;
    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    // Opens and checks the header. False, with the reason in *error, for a file that cannot
    // be read, is not RIFF/WAVE, lacks a fmt or data chunk, has no samples, or uses an
    // encoding, sample size, channel count (1..8) or rate (1..192000 Hz) outside the above.
    bool open(const std::string &path, std::string *error);
    bool isOpen() const { return m_file != nullptr; }

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    Encoding encoding() const { return m_encoding; }
    // Sample frames (one sample per channel) in the data chunk.
    long frameCount() const { return m_frames; }

    // Reads up to count frames from the current position as mono samples (channels
    // averaged). Returns the number read; fewer at the end of the data or on a read error.
    long readMono(int16_t *out, long count);
    // Back to the first sample. False on a seek error.
    bool rewind();

private:
    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };

    std::unique_ptr<std::FILE, FileCloser> m_file;
    Encoding m_encoding = Encoding::Pcm16;
    int m_rate = 0;
    int m_channels = 0;
    int m_bytesPerFrame = 0;
    long m_dataOffset = 0;
    long m_frames = 0;
    long m_position = 0;  // frames read
    std::vector<unsigned char> m_raw;
};

}  // namespace mediakit
