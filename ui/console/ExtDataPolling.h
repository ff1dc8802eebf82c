// The receiver: turns the line's byte stream into frames (a byte state machine with an
// inter-packet timeout) and hands each good frame on, in the receive thread
// ("Km40PacketBuilder"), before the next byte is examined.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

#include "console/Frame.h"
#include "console/ReceivedFrame.h"

namespace ExtConsole {

class ExtDataPolling : public QObject {
    Q_OBJECT
public:
    // reader: waits at most 500 ms for the line, then reads up to max bytes; returns the
    // count, 0 when nothing came, -1 on error. dispatcher gets every good frame.
    using Reader = std::function<int(uint8_t *buffer, int max)>;
    using Dispatcher = std::function<void(const ReceivedFrame &frame)>;
    static constexpr int kChunk = 512;

    ExtDataPolling(Reader reader, Dispatcher dispatcher);

    // Above 1499 ms the timeout is switched off (0) with an error line.
    void setInterPacketTimeout(uint16_t ms);
    uint16_t interPacketTimeout() const { return m_interPacketTimeout; }
    // One chunk through the state machine; with reset only the partial frame is dropped.
    // Receive thread only.
    void feed(const uint8_t *bytes, int count, bool reset = false);
    // Any thread; either pointer may be null.
    void statistics(int *good, int *bad) const;
    int totalBytes() const { return m_total.load(std::memory_order_relaxed); }

public slots:
    // The receive loop, until the thread is asked to stop.
    void doPacketBuild();

private:
    void restart();
    void frameDone();

    Reader m_reader;
    Dispatcher m_dispatcher;
    uint16_t m_interPacketTimeout = 500;
    uint16_t m_crc = 0xFFFF;
    std::atomic<int> m_total{0};
    std::atomic<int> m_good{0};
    std::atomic<int> m_bad{0};
    uint8_t m_buffer[kFrameBuffer];
    ReceivedFrame m_frame{m_buffer};
    int m_state = 0;
    int m_count = 0;
    int m_preamble = 0;
};

}  // namespace ExtConsole
