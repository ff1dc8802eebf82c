// The test as service manager: a NOTIFY_SOCKET that receives a program's readiness datagrams.
#ifndef TESTING_NOTIFY_SOCKET_H
#define TESTING_NOTIFY_SOCKET_H

#include <string>

namespace phone_test {

class NotifySocket {
public:
    // Binds a datagram socket at path (a stale file there is removed first).
    explicit NotifySocket(const std::string &path);
    ~NotifySocket();
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool valid() const { return m_fd >= 0; }
    const std::string &path() const { return m_path; }
    // The environment entry a child needs: "NOTIFY_SOCKET=<path>".
    std::string env() const { return "NOTIFY_SOCKET=" + m_path; }
    // The next datagram, or "" after timeoutMs (0: only what is there already).
    std::string receive(int timeoutMs);

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace phone_test

#endif
