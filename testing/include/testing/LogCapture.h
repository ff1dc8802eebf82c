// The test process's own libsundry log lines, written to a file of the shared run root's
// /var/log and read back piece by piece.
#ifndef TESTING_LOG_CAPTURE_H
#define TESTING_LOG_CAPTURE_H

#include <cstddef>
#include <string>

namespace phone_test {

class LogCapture {
public:
    // Sends this process's log to /var/log/<name> of the shared run root with every level on.
    explicit LogCapture(const std::string &name = "test.log");
    std::string file() const;
    // Everything logged since the last take (or since construction).
    std::string take();
    // Everything logged since construction.
    std::string all() const;
    // Waits until the log since construction holds text.
    bool waitFor(const std::string &text, int timeoutMs = 3000) const;

private:
    std::string m_name;
    size_t m_start = 0;
    size_t m_seen = 0;
};

}  // namespace phone_test

#endif
