// Follows the chip's command file (the run root's /proc/audio, an ordinary file the media
// engine appends to) and applies what was added to a CodecChip.
#pragma once

#include <sys/types.h>

#include <string>

#include "codec_chip.h"

namespace simsound {

class ChipFile {
public:
    explicit ChipFile(const std::string &path);
    ~ChipFile();
    ChipFile(const ChipFile &) = delete;
    ChipFile &operator=(const ChipFile &) = delete;

    // Applies the whole lines appended since the last call. A file that was emptied or
    // replaced (a new run) puts the chip back to its reset state and is read from its start.
    // False while the file cannot be read; the chip keeps its state.
    bool update(CodecChip *chip);

private:
    bool reopen(CodecChip *chip);

    std::string m_path;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_offset = 0;
    std::string m_partial;  // a line whose newline has not been written yet
};

}  // namespace simsound
