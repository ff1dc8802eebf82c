// Reader of RIFF WAVE files.
#include "mediakit/wav_file.h"

#include <cerrno>
#include <cstring>

#include "mediakit/g711.h"

namespace mediakit {
namespace {

// Opens a RIFF WAVE file of 16-bit PCM or G.711 and hands out its audio as mono 16-bit samples.
// open() walks the chunks to the data, checks the format and only then keeps the file handle.
// readMono() decodes from the current position and averages the channels; rewind() goes back to
// the first sample. Both rely on the data offset, frame size and encoding that open() stored, and
// do nothing without an open file.
constexpr int kFormatPcm = 1;
constexpr int kFormatALaw = 6;
constexpr int kFormatMuLaw = 7;
constexpr int kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 192000;

uint16_t le16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char *p)
{
    // Widened before shifting: a top byte of 0x80 or more shifted by 24 as an int would run into
    // the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Returns false so that callers can report and leave in one statement; error may be null.
bool fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool WavFile::open(const std::string &path, std::string *error)
{
    // The old file goes first, so after a failed open() no file is open and readMono() returns 0.
    m_file.reset();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return fail(error, "cannot read " + path);
    const long fileSize = std::ftell(file.get());
    std::rewind(file.get());

    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file.get()) != sizeof riff ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(error, path + " is not a RIFF WAVE file");

    bool haveFormat = false;
    int tag = 0, channels = 0, bits = 0, blockAlign = 0;
    long rate = 0;
    // Chunks start after the 12-byte RIFF header. With a 16-byte fmt chunk first, its body is at
    // 20, the next head at 36 and that chunk's body at 44.
    long offset = 12;
    for (;;) {
        unsigned char head[8];
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
            std::fread(head, 1, sizeof head, file.get()) != sizeof head)
            return fail(error, path + (haveFormat ? " has no data chunk" : " has no fmt chunk"));
        const long size = static_cast<long>(le32(head + 4));
        offset += 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // Only the first 40 bytes are of use; a longer chunk is skipped by its size below,
            // since each round seeks to offset again.
            if (size < 16 || std::fread(fmt, 1, size < 40 ? size : 40, file.get()) < 16)
                return fail(error, path + " has a short fmt chunk");
            tag = le16(fmt);
            channels = le16(fmt + 2);
            rate = static_cast<long>(le32(fmt + 4));
            blockAlign = le16(fmt + 12);
            bits = le16(fmt + 14);
            // The extensible form names its real format in the first bytes of its GUID.
            if (tag == kFormatExtensible && size >= 40)
                tag = le16(fmt + 24);
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat)
                return fail(error, path + " has no fmt chunk before its data");
            // Streaming writers leave the size unset: take what the file holds.
            long available = fileSize - offset;
            m_dataOffset = offset;
            m_frames = (size < available ? size : available);
            break;
        }
        // Chunks are padded to an even length: one of 17 bytes takes up 18.
        offset += size + (size & 1);
    }

    switch (tag) {
    case kFormatPcm:
        m_encoding = Encoding::Pcm16;
        if (bits != 16)
            return fail(error, path + ": unsupported sample size of " + std::to_string(bits) + " bits");
        break;
    case kFormatALaw:
    case kFormatMuLaw:
        m_encoding = tag == kFormatALaw ? Encoding::ALaw : Encoding::MuLaw;
        if (bits != 8)
            return fail(error, path + ": G.711 with " + std::to_string(bits) + " bits per sample");
        break;
    default:
        return fail(error, path + ": unsupported format " + std::to_string(tag));
    }
    // Must come before the division below, as zero channels would make bytesPerFrame zero.
    if (channels < 1 || channels > kMaxChannels)
        return fail(error, path + ": unsupported channel count " + std::to_string(channels));
    if (rate < 1 || rate > kMaxRate)
        return fail(error, path + ": unsupported rate " + std::to_string(rate) + " Hz");
    const int bytesPerFrame = channels * bits / 8;
    if (blockAlign != bytesPerFrame)
        return fail(error, path + ": block size " + std::to_string(blockAlign) + " does not match");
    // Until here m_frames counted bytes. The division drops a partial frame at the end: 10 bytes
    // of 16-bit stereo make 2 frames.
    m_frames /= bytesPerFrame;
    if (m_frames <= 0)
        return fail(error, path + " holds no samples");

    m_rate = static_cast<int>(rate);
    m_channels = channels;
    m_bytesPerFrame = bytesPerFrame;
    m_file = std::move(file);
    // Needs m_file and m_dataOffset in place; it moves from the last chunk head to the first
    // sample and resets m_position.
    if (!rewind()) {
        m_file.reset();
        return fail(error, "cannot read " + path);
    }
    return true;
}

bool WavFile::rewind()
{
    if (!m_file || std::fseek(m_file.get(), m_dataOffset, SEEK_SET) != 0)
        return false;
    m_position = 0;
    return true;
}

// count and the result are in frames, one output sample each. Fewer than count come back at the
// end of the data or on a read error.
long WavFile::readMono(int16_t *out, long count)
{
    if (!m_file)
        return 0;
    // Stops at the end of the data chunk, so that chunks after it are not played as sound.
    if (count > m_frames - m_position)
        count = m_frames - m_position;
    if (count <= 0)
        return 0;
    m_raw.resize(static_cast<size_t>(count) * m_bytesPerFrame);
    const long got = static_cast<long>(std::fread(m_raw.data(), m_bytesPerFrame, count, m_file.get()));
    for (long i = 0; i < got; ++i) {
        const unsigned char *frame = m_raw.data() + i * m_bytesPerFrame;
        int sum = 0;
        for (int c = 0; c < m_channels; ++c) {
            switch (m_encoding) {
            case Encoding::Pcm16:
                sum += static_cast<int16_t>(le16(frame + 2 * c));
                break;
            case Encoding::ALaw:
                sum += alawToLinear(frame[c]);
                break;
            case Encoding::MuLaw:
                sum += ulawToLinear(frame[c]);
                break;
            }
        }
        // The average of 16-bit values fits 16 bits again, so no clipping is needed; it rounds
        // towards zero.
        out[i] = static_cast<int16_t>(sum / m_channels);
    }
    m_position += got;
    return got;
}

}  // namespace mediakit
