// The test's end of an inter-task relay preloaded into the SIP program: the test acts as a
// task the program leaves unbound ("net" ...), sending records to the program's tasks and
// receiving those sent to it.
#ifndef TESTING_ITC_RELAY_H
#define TESTING_ITC_RELAY_H

#include <stdint.h>

#include <string>
#include <vector>

namespace phone_test {

class ItcRelay {
public:
    // root: the program's run root; task: the name the relay binds inside the program.
    ItcRelay(const std::string &root, const std::string &task);
    ~ItcRelay();
    ItcRelay(const ItcRelay &) = delete;
    ItcRelay &operator=(const ItcRelay &) = delete;

    // Environment entries (NAME=value) that make the program load the relay.
    std::vector<std::string> env() const;
    // Sends a record to task dst inside the program. Waits up to timeoutMs for the relay to be
    // up; false when it never came.
    bool send(const std::string &dst, const std::vector<uint8_t> &record, int timeoutMs = 5000);
    // The next record sent to the relay's task within timeoutMs; empty after the time-out.
    std::vector<uint8_t> receive(int timeoutMs);

private:
    std::string m_root;
    std::string m_task;
    std::string m_inPath;
    int m_fd = -1;
};

// The relay's preload library.
std::string itcRelayLibrary();

}  // namespace phone_test

#endif
