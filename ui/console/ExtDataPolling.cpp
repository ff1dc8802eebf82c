// The receive loop and the frame state machine.
#include "console/ExtDataPolling.h"

#include <QElapsedTimer>
#include <QThread>

#include "console/ConsoleLog.h"
#include "console/Crc.h"

namespace {
// Reads the line in chunks and rebuilds frames from them byte by byte. doPacketBuild passes each
// chunk to feed(), which moves from hunting the preamble through header and payload to the
// checksum; frameDone() then dispatches or counts the frame and returns to hunting. State, count
// and buffer persist between calls, so a frame may span several chunks. The counters are atomic
// because other threads read them.
const char kLogSource[] = "console/ExtDataPolling";
const uint16_t kLongestTimeout = 1499;
const int kOverrun = 5129;

enum State { Hunting = 0, Header = 1, Payload = 2, PayloadCrc = 3 };

bool receiverStopping()
{
    return QThread::currentThread()->isInterruptionRequested();
}
}  // namespace

namespace ExtConsole {

ExtDataPolling::ExtDataPolling(Reader reader, Dispatcher dispatcher)
    : m_reader(std::move(reader)), m_dispatcher(std::move(dispatcher))
{
}

void ExtDataPolling::setInterPacketTimeout(uint16_t ms)
{
    // 1499 is still accepted; 1500 becomes 0, which doPacketBuild takes as no timeout at all.
    if (ms > kLongestTimeout) {
        EXT_LOG(LOG_FLAG_ERROR, "Inter packet time exceeded, set timeout to 0 ms");
        ms = 0;
    }
    m_interPacketTimeout = ms;
}

void ExtDataPolling::statistics(int *good, int *bad) const
{
    if (good)
        *good = m_good.load(std::memory_order_relaxed);
    if (bad)
        *bad = m_bad.load(std::memory_order_relaxed);
}

void ExtDataPolling::restart()
{
    m_state = Hunting;
    m_count = 0;
    m_preamble = 0;
}

void ExtDataPolling::frameDone()
{
    const uint16_t received = m_frame.frameCrc();
    if (received == m_crc) {
        m_good.fetch_add(1, std::memory_order_relaxed);
        // The dispatcher runs before restart(), while m_buffer still holds this frame; later bytes
        // overwrite it.
        if (m_dispatcher)
            m_dispatcher(m_frame);
    } else {
        m_bad.fetch_add(1, std::memory_order_relaxed);
        EXT_LOG(LOG_FLAG_WARNING, "packet crc not correct!");
    }
    EXT_LOG(LOG_FLAG_DEBUG, "%d OK, %d FAIL", m_good.load(), m_bad.load());
    restart();
}

void ExtDataPolling::feed(const uint8_t *bytes, int count, bool reset)
{
    if (reset) {
        // m_count leaves 0 only after a whole preamble, so a dropped partial preamble is not
        // counted as a bad frame.
        if (m_count != 0)
            m_bad.fetch_add(1, std::memory_order_relaxed);
        restart();
        return;
    }
    if (count > kChunk) {
        EXT_LOG(LOG_FLAG_ERROR, "Check buffer size!");
        return;
    }
    for (int i = 0; i < count; i++) {
        const uint8_t byte = bytes[i];
        switch (m_state) {
        case Hunting:
            // The preamble bytes must be consecutive; one other byte starts the count again.
            if (byte != kPreambleByte) {
                m_preamble = 0;
                continue;
            }
            if (++m_preamble == kPreambleSize) {
                // The preamble is put back into the buffer because the header CRC and the frame's
                // offsets count from its first byte.
                for (int k = 0; k < kPreambleSize; k++)
                    m_buffer[k] = kPreambleByte;
                m_count = kPreambleSize;
                m_state = Header;
            }
            continue;
        case Header:
            m_buffer[m_count++] = byte;
            if (m_count == kHeaderSize) {
                const int length = m_frame.length();
                // The CRC runs over the header together with its own CRC byte, so an intact header
                // gives 0. The length is checked here, before it decides how many bytes are
                // stored.
                if (crc8(0, m_buffer, kHeaderSize) != 0 || length < kMinLength || length > kMaxLength) {
                    m_bad.fetch_add(1, std::memory_order_relaxed);
                    restart();
                    continue;
                }
                m_crc = 0xFFFF;
                m_state = Payload;
            }
            break;
        case Payload:
            m_buffer[m_count++] = byte;
            crc16Update(m_crc, &byte, 1);
            // m_crc covers the bytes after the header up to length + 6; those from there to length
            // + kHeaderSize are the received checksum and stay out of it.
            if (m_count == m_frame.length() + 6)
                m_state = PayloadCrc;
            break;
        case PayloadCrc:
            m_buffer[m_count++] = byte;
            if (m_count == m_frame.length() + kHeaderSize) {
                frameDone();
                continue;
            }
            break;
        default:
            restart();
            return;
        }
        if (m_count > kOverrun) {
            EXT_LOG(LOG_FLAG_ERROR, "Packet size OVERRUN!");
            restart();
        }
    }
}

void ExtDataPolling::doPacketBuild()
{
    EXT_LOG(LOG_FLAG_DEBUG, "Data polling start");
    HexTrace trace("RX ");
    QElapsedTimer sinceChunk;
    sinceChunk.start();
    uint8_t chunk[kChunk];
    auto read = [&] {
        int n = m_reader(chunk, kChunk);
        if (n < 0) {
            EXT_LOG(LOG_FLAG_ERROR, "ERROR: read() error");
            // An error counts as silence: the inner loop ends and the outer one reads again.
            return 0;
        }
        m_total.fetch_add(n, std::memory_order_relaxed);
        return n;
    };
    while (!receiverStopping()) {
        int n = read();
        while (n > 0) {
            // Checked here too, so that a line that never falls silent cannot delay the stop.
            if (receiverStopping())
                break;
            trace.append(chunk, static_cast<size_t>(n));
            // The gap is tested before the new chunk is fed, so only the stale partial frame is
            // lost. With the default of 500, a gap of 501 ms drops it and one of 500 ms does not.
            if (m_interPacketTimeout != 0 && sinceChunk.elapsed() > m_interPacketTimeout)
                feed(nullptr, 0, true);
            feed(chunk, n);
            // Restarted after feed(), so time spent in the dispatcher is not taken for a gap on
            // the line.
            sinceChunk.restart();
            n = read();
        }
        trace.flush();
    }
    EXT_LOG(LOG_FLAG_DEBUG, "Data polling suspended");
}

}  // namespace ExtConsole
