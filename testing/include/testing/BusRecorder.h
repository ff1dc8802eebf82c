// A module played by a test: a bus client whose frames a thread of its own records, so that a
// test can wait for a command, look at what came before it, and send as that module.
#ifndef TESTING_BUS_RECORDER_H
#define TESTING_BUS_RECORDER_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/BusClient.h"

namespace phone_test {

class BusRecorder {
public:
    explicit BusRecorder(uint8_t module) : m_client(module) {}
    ~BusRecorder() { stop(); }
    BusRecorder(const BusRecorder &) = delete;
    BusRecorder &operator=(const BusRecorder &) = delete;

    // Connects at socketPath, joins groups and starts recording afresh. False when the broker
    // does not serve the connection.
    bool start(const std::string &socketPath, const std::vector<uint8_t> &groups = {});
    // Stops the recording thread and closes the connection.
    void stop();

    bool send(uint8_t dst, const std::vector<uint8_t> &payload);

    // Every frame recorded so far, in arrival order.
    std::vector<BusFrame> frames() const;
    // Payloads of the recorded frames whose command byte is cmd.
    std::vector<std::vector<uint8_t>> payloads(uint8_t cmd) const;
    // Command bytes of the recorded frames, in order.
    std::vector<uint8_t> commands() const;
    // Waits until a recorded frame at index >= from is accepted; its index, or -1 after
    // timeoutMs.
    int waitFor(const std::function<bool(const BusFrame &)> &accept, int timeoutMs, size_t from = 0) const;
    // The first frame with command cmd (at index >= from) within timeoutMs: its payload.
    bool waitCommand(uint8_t cmd, std::vector<uint8_t> *payload, int timeoutMs, size_t from = 0) const;
    size_t count() const;
    void clear();

private:
    void run();

    BusClient m_client;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex; // guards m_frames
    mutable std::condition_variable m_cond;
    std::vector<BusFrame> m_frames;
};

}  // namespace phone_test

#endif
