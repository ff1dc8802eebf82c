// One TLV in memory, as handlers build requests and the request store keeps them, and the
// holder through which a caller waits for the answer to its request.
#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ExtConsole {

// Filled by the store with the answer. The completion is a one-shot binary semaphore:
// armed by sendRequest, released exactly once (answer, expiry, replacement or terminate),
// possibly from another thread than the waiter's.
class ResponseHolder {
public:
    QByteArray value;
    uint8_t cmd = 0;
    uint8_t num = 0;
    uint8_t op = 0;
    bool answered = false;

    void arm();
    // False when the holder was not armed or is already released.
    bool release();
    void wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_armed = false;
};

struct PacketHandle {
    QByteArray value;
    uint8_t cmd = 0;
    uint8_t num = 0;
    uint8_t op = 0;
    ResponseHolder *holder = nullptr;  // not owned; set while a caller waits
    int32_t timeout = 200;             // ms between transmissions
    int32_t retries = 2;               // transmissions left
    int32_t wait = 0;                  // 10 ms ticks before the next transmission
    std::chrono::steady_clock::time_point written{};  // the last transmission's write
    bool packable = false;
};

}  // namespace ExtConsole
