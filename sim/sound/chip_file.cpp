// Reading the chip's command file as it grows.
#include "chip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace simsound {

namespace {
// No command is this long: a line beyond it is dropped rather than kept growing.
const size_t kMaxLine = 256;
}  // namespace

ChipFile::ChipFile(const std::string &path) : m_path(path) {}

ChipFile::~ChipFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

// The chip is reset only once the new file is open and its identity is known, so a failure here
// leaves its state alone.
bool ChipFile::reopen(CodecChip *chip)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return false;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_offset = 0;
    m_partial.clear();
    *chip = CodecChip();
    return true;
}

bool ChipFile::update(CodecChip *chip)
{
    struct stat named, opened;
    if (stat(m_path.c_str(), &named) != 0)
        return false;
    // A file renamed over the path has another inode, while the old descriptor would go on reading
    // the replaced file and never see new commands.
    if (m_fd < 0 || named.st_dev != m_dev || named.st_ino != m_ino) {
        if (!reopen(chip))
            return false;
    }
    if (fstat(m_fd, &opened) != 0)
        return false;
    if (opened.st_size < m_offset) {
        // Emptied for a new run.
        m_offset = 0;
        m_partial.clear();
        *chip = CodecChip();
    }
    char buf[4096];
    // A read may also return bytes appended after the size was taken; m_offset counts them too, so
    // the next call does not apply them twice.
    while (m_offset < opened.st_size) {
        const ssize_t n = pread(m_fd, buf, sizeof buf, m_offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_offset += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                // Growth stops at 257 characters: the one beyond the limit marks the line as too
                // long, and its newline then discards it.
                if (m_partial.size() <= kMaxLine)
                    m_partial += buf[i];
                continue;
            }
            if (m_partial.size() <= kMaxLine)
                chip->apply(m_partial);
            m_partial.clear();
        }
    }
    return true;
}

}  // namespace simsound
