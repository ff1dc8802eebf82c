// sim-chip: the codec chip between the media engine's sound device made of files and the
// files themselves. It follows the commands the engine writes to the chip (/proc/audio) and
//   sim-chip microphone CHIP SOURCE FIFO    plays SOURCE in a loop into the microphone's FIFO,
//                                           silent while every microphone path is off;
//   sim-chip speaker CHIP FIFO FILE BYTES   records the speaker's FIFO into FILE at the speaker
//                                           volume (FILE moves to FILE.1 at BYTES).
// Both outlive the engine's device: when it closes its end they wait for the next open. Neither
// ends for a write that fails: what the speaker cannot write (a full disk) is dropped.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip_file.h"
#include "codec_chip.h"

using simsound::ChipFile;
using simsound::CodecChip;

namespace {

// 10 ms of 16 kHz 16-bit mono: the engine's frame.
const size_t kChunk = 320;
// The smallest pipe: a mute reaches the engine within a few frames, not seconds of queued sound.
const int kMicPipeBytes = 4096;

int fail(const char *what, const std::string &path)
{
    fprintf(stderr, "sim-chip: %s %s: %s\n", what, path.c_str(), strerror(errno));
    return 1;
}

int openFifo(const std::string &path, int flags)
{
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const unsigned char *data, size_t len)
{
    while (len) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Fills chunk from source, starting it again at its end.
bool readLooped(int source, unsigned char *chunk, size_t len)
{
    size_t have = 0;
    bool rewound = false;
    while (have < len) {
        const ssize_t n = read(source, chunk + have, len - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            if (rewound && have == 0) {
                errno = ENODATA;  // empty
                return false;
            }
            if (lseek(source, 0, SEEK_SET) < 0)
                return false;
            rewound = true;
            continue;
        }
        have += static_cast<size_t>(n);
        rewound = false;
    }
    return true;
}

int microphone(const std::string &chipPath, const std::string &sourcePath, const std::string &fifoPath)
{
    const int source = open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return fail("cannot open", sourcePath);
    ChipFile chipFile(chipPath);
    CodecChip chip;
    unsigned char chunk[kChunk];
    while (true) {
        // Blocks until the engine opens its microphone.
        const int fifo = openFifo(fifoPath, O_WRONLY);
        if (fifo < 0)
            return fail("cannot open", fifoPath);
        fcntl(fifo, F_SETPIPE_SZ, kMicPipeBytes);
        while (true) {
            if (!readLooped(source, chunk, sizeof chunk))
                return fail("cannot read", sourcePath);
            chipFile.update(&chip);
            simsound::scaleRawSamples(chunk, sizeof chunk, chip.microphoneGain());
            if (!writeAll(fifo, chunk, sizeof chunk))
                break;  // the engine closed its microphone
        }
        close(fifo);
    }
}

// The speaker's recording: whole samples appended to a file that moves to FILE.1 at its cap.
// What cannot be written (a full disk) is dropped, said once, and counted when writing works
// again: the speaker never stops for its file, as the board's does not.
class CappedFile {
public:
    CappedFile(const std::string &path, off_t max) : m_path(path), m_max(max) {}
    ~CappedFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    // Appends to what an earlier recorder of this run left. False when the file cannot be
    // opened; write() tries again.
    bool open(int extra = 0)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extra, 0644);
        m_size = m_fd < 0 ? 0 : lseek(m_fd, 0, SEEK_END);
        if (m_fd >= 0 && m_size >= 0)
            return true;
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        return false;
    }

    // data: whole 16-bit samples.
    void write(const unsigned char *data, size_t len)
    {
        while (len) {
            if (m_fd < 0 && !open())
                return dropped(len, errno);
            // Also a file that an earlier recorder left full.
            if (m_size >= m_max) {
                close(m_fd);
                m_fd = -1;
                if (rename(m_path.c_str(), (m_path + ".1").c_str()) != 0 || !open(O_TRUNC))
                    return dropped(len, errno);
            }
            const size_t take = std::min(len, static_cast<size_t>(m_max - m_size));
            if (!writeAll(m_fd, data, take)) {
                const int error = errno;
                // A part written would put every later sample off by a byte: it goes too.
                if (ftruncate(m_fd, m_size) != 0)
                    open();
                return dropped(len, error);
            }
            m_size += static_cast<off_t>(take);
            data += take;
            len -= take;
            if (m_dropped) {
                fprintf(stderr, "sim-chip: writing %s again; %.1f s of sound were dropped\n", m_path.c_str(),
                        m_dropped / 32000.0);
                m_dropped = 0;
            }
        }
    }

private:
    void dropped(size_t len, int error)
    {
        if (!m_dropped)
            fprintf(stderr, "sim-chip: cannot write %s: %s; the sound is dropped until it can be written\n",
                    m_path.c_str(), strerror(error));
        m_dropped += len;
    }

    std::string m_path;
    off_t m_max;
    int m_fd = -1;
    off_t m_size = 0;
    unsigned long long m_dropped = 0;  // bytes since the last write that worked
};

int speaker(const std::string &chipPath, const std::string &fifoPath, const std::string &filePath, off_t max)
{
    CappedFile out(filePath, max);
    out.open();
    ChipFile chipFile(chipPath);
    CodecChip chip;
    unsigned char buf[4096];
    while (true) {
        // Blocks until the engine opens its speaker.
        const int fifo = openFifo(fifoPath, O_RDONLY);
        if (fifo < 0)
            return fail("cannot open", fifoPath);
        size_t carried = 0;  // an odd byte: half a sample waits for its other half
        while (true) {
            const ssize_t n = read(fifo, buf + carried, sizeof buf - carried);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;  // the engine closed its speaker
            const size_t have = carried + static_cast<size_t>(n), whole = have & ~static_cast<size_t>(1);
            chipFile.update(&chip);
            simsound::scaleRawSamples(buf, whole, chip.speakerGain());
            out.write(buf, whole);
            carried = have - whole;
            if (carried)
                buf[0] = buf[whole];
        }
        close(fifo);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    char *end = nullptr;
    const long long max = argc == 6 ? strtoll(argv[5], &end, 10) : 0;
    if (!((mode == "microphone" && argc == 5) || (mode == "speaker" && argc == 6 && *end == 0 && max > 0))) {
        fprintf(stderr,
                "usage: sim-chip microphone CHIP SOURCE FIFO\n"
                "       sim-chip speaker CHIP FIFO FILE BYTES\n");
        return 2;
    }
    // The engine going away is no error. Ctrl-C reaches the whole group, but the run stops
    // this after the engine (SIGTERM), so the speaker's last sound is kept.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    if (mode == "microphone")
        return microphone(argv[2], argv[3], argv[4]);
    return speaker(argv[2], argv[3], argv[4], static_cast<off_t>(max));
}
