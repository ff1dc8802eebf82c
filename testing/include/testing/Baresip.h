// baresip, an independent softphone, as a test peer: its own configuration in a folder of the
// test's run root (SIP, RTP and its control socket on 127.0.0.1 ports asked of the kernel), a
// sine tone as its microphone, what its speaker plays captured in real time, and commands and
// events through its ctrl_tcp socket.
#ifndef TESTING_BARESIP_H
#define TESTING_BARESIP_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/ChildProcess.h"

namespace phone_test {

class Baresip {
public:
    Baresip() = default;
    ~Baresip();
    Baresip(const Baresip &) = delete;
    Baresip &operator=(const Baresip &) = delete;

    // Starts baresip in dir as the user aor ("sip:1003@127.0.0.1:5060", registering there)
    // with password, sending a tone of toneHz; waits until its control socket answers. False
    // when it did not come up (log() says why). calls: how many calls it may have at once
    // (each takes an RTP and RTCP port of its own; a transfer target is a second call).
    bool start(const std::string &dir, const std::string &aor, const std::string &password, int toneHz,
               int calls = 1);
    void stop();

    // Runs a command of its menu ("dial", "accept", "hangup" ...); true when it answered ok.
    bool command(const std::string &name, const std::string &params = "", int timeoutMs = 5000,
                 std::string *answer = nullptr);
    // Waits for the next event of type ("REGISTER_OK", "CALL_INCOMING", "CALL_CLOSED" ...) not
    // yet waited for; its JSON text in *event.
    bool waitEvent(const std::string &type, int timeoutMs, std::string *event = nullptr);
    // Waits until its account is registered. It registers as it starts, maybe before the
    // control socket is open, so its registration table is asked before the events.
    bool waitRegistered(int timeoutMs);

    // What its speaker played so far, and what it plays during the next ms milliseconds
    // (kSpeakerRate, one channel).
    static constexpr int kSpeakerRate = 8000;
    std::vector<int16_t> played() const;
    std::vector<int16_t> hear(int ms) const;
    std::string log() const { return m_process.output(); }

private:
    bool readMessages(int timeoutMs);
    bool startSpeaker(const std::string &fifo);

    ChildProcess m_process;
    std::string m_dir;
    int m_control = -1;
    std::string m_input;  // netstrings not read whole yet
    std::vector<std::string> m_responses;
    std::vector<std::string> m_events;
    size_t m_token = 0;
    int m_speaker = -1;
    std::thread m_speakerThread;
    std::atomic<bool> m_speakerRunning{false};
    mutable std::mutex m_speakerMutex;
    std::vector<int16_t> m_played;
};

}  // namespace phone_test

#endif
