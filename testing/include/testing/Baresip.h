// baresip, an independent softphone, as a test peer: its own configuration in a folder of the
// test's run root (SIP, RTP and its control socket on 127.0.0.1 ports asked of the kernel), a
// sine tone as its microphone, a bridge device nothing reads as its speaker, what it receives
// decoded into WAV files, and commands and events through its ctrl_tcp socket.
#ifndef TESTING_BARESIP_H
#define TESTING_BARESIP_H

#include <cstdint>
#include <string>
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
    // when it did not come up (log() says why).
    bool start(const std::string &dir, const std::string &aor, const std::string &password, int toneHz);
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

    // The decoded audio of its newest call so far (the first channel), and its sampling rate.
    std::vector<int16_t> received(int *rate) const;
    // What arrives in the newest call's decoded audio during the next ms milliseconds.
    std::vector<int16_t> listen(int ms, int *rate) const;
    std::string log() const { return m_process.output(); }

private:
    bool readMessages(int timeoutMs);

    ChildProcess m_process;
    std::string m_dir;
    int m_control = -1;
    std::string m_input;  // netstrings not read whole yet
    std::vector<std::string> m_responses;
    std::vector<std::string> m_events;
    size_t m_token = 0;
};

}  // namespace phone_test

#endif
