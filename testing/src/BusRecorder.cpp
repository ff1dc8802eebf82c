// A module played by a test: frames recorded by a thread of their own.
#include "testing/BusRecorder.h"

#include <poll.h>
#include <string.h>

#include <chrono>

namespace phone_test {

// Plays a module on the bus: a thread of its own records incoming frames while test threads send
// and inspect the record. start() connects and joins the groups before that thread exists, so the
// acknowledgements are read here and not recorded. m_mutex guards m_frames, and m_cond wakes
// waitFor() when a frame is added. Frames keep their arrival order, so a count() taken before an
// action can serve as from when waiting for its result. Call stop() before a second start(), since
// assigning to a running std::thread terminates the program.
bool BusRecorder::start(const std::string &socketPath, const std::vector<uint8_t> &groups)
{
    if (!m_client.connect(socketPath))
        return false;
    for (uint8_t g : groups)
        if (!m_client.join(g))
            return false;
    clear();
    m_running = true;
    m_thread = std::thread(&BusRecorder::run, this);
    return true;
}

void BusRecorder::stop()
{
    // The thread must be joined before the client closes, or it could poll a descriptor that is
    // closed or already reused. The recorded frames remain readable.
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_client.close();
}

bool BusRecorder::send(uint8_t dst, const std::vector<uint8_t> &payload)
{
    return m_client.send(dst, payload);
}

void BusRecorder::run()
{
    while (m_running) {
        BusFrame f;
        std::vector<uint8_t> bytes;
        // Short waits for the first byte, so that stop() is never held up for long; a whole
        // frame once one has begun, so that a slow frame is never cut in two.
        pollfd pfd = {m_client.fd(), POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        // A closed connection or a broken frame ends the recording; later waits then see just what
        // was recorded and run to their timeout.
        if (!m_client.recv(bytes, 2000))
            return;
        if (bytes.size() < BROKER_HEADER_LEN)
            continue;
        broker_msg h;
        memcpy(&h, bytes.data(), BROKER_HEADER_LEN);
        f.src = h.src;
        f.dst = h.dst;
        f.len = h.len;
        f.seq = h.seq;
        f.payload.assign(bytes.begin() + BROKER_HEADER_LEN, bytes.end());
        // Locked only once the frame is complete, so readers never wait on the socket.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(std::move(f));
        m_cond.notify_all();
    }
}

std::vector<BusFrame> BusRecorder::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<std::vector<uint8_t>> BusRecorder::payloads(uint8_t cmd) const
{
    std::vector<std::vector<uint8_t>> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const BusFrame &f : m_frames)
        if (!f.payload.empty() && f.payload[0] == cmd)
            out.push_back(f.payload);
    return out;
}

std::vector<uint8_t> BusRecorder::commands() const
{
    std::vector<uint8_t> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const BusFrame &f : m_frames)
        if (!f.payload.empty())
            out.push_back(f.payload[0]);
    return out;
}

// Returns the index of the first accepted frame at or after from, or -1: with 5 frames and from =
// 3 it tests 3 and 4, then waits for 5. accept runs with m_mutex held, so it must not call this
// recorder's locking methods.
int BusRecorder::waitFor(const std::function<bool(const BusFrame &)> &accept, int timeoutMs, size_t from) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t next = from;
    for (;;) {
        for (; next < m_frames.size(); next++)
            if (accept(m_frames[next]))
                return static_cast<int>(next);
        if (m_cond.wait_until(lock, end) == std::cv_status::timeout) {
            // A frame may be added between the timeout and regaining the lock, so the record is
            // checked once more.
            for (; next < m_frames.size(); next++)
                if (accept(m_frames[next]))
                    return static_cast<int>(next);
            return -1;
        }
    }
}

bool BusRecorder::waitCommand(uint8_t cmd, std::vector<uint8_t> *payload, int timeoutMs, size_t from) const
{
    // The lock is released between finding and copying; the index stays right because frames are
    // only appended, provided no clear() comes between.
    int i = waitFor([cmd](const BusFrame &f) { return !f.payload.empty() && f.payload[0] == cmd; }, timeoutMs, from);
    if (i < 0)
        return false;
    if (payload) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *payload = m_frames[static_cast<size_t>(i)].payload;
    }
    return true;
}

size_t BusRecorder::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

void BusRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

}  // namespace phone_test
