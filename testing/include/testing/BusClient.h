// A raw bus client: writes and reads broker frames byte for byte, as a module would.
#ifndef TESTING_BUS_CLIENT_H
#define TESTING_BUS_CLIENT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "broker_msg.h"

namespace phone_test {

struct BusFrame {
    uint8_t src = 0;
    uint8_t dst = 0;
    uint32_t len = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> payload;
};

// Bytes of a frame with the given header fields; len is the payload's size.
std::vector<uint8_t> busFrameBytes(uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq = 0);

// A connected stream socket at path; -1 on failure.
int connectUnix(const std::string &path);
// Writes all bytes; false on failure (never raises SIGPIPE).
bool sendAll(int fd, const std::vector<uint8_t> &bytes);
bool sendFrame(int fd, uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq = 0);
// One whole frame, header and payload, within timeoutMs; false on time-out, end of stream or
// a header without the magic bytes.
bool recvFrameBytes(int fd, std::vector<uint8_t> &frame, int timeoutMs = 2000);
bool recvFrame(int fd, BusFrame *out, int timeoutMs = 2000);
// True when nothing arrives within ms.
bool quietFor(int fd, int ms = 200);
// True when the peer has closed (end of stream or reset) within timeoutMs.
bool closedWithin(int fd, int timeoutMs = 2000);
// The broker drops frames of a module it has not accepted yet: sends a frame from module to
// itself and waits until it comes back, dropping what arrives before it.
bool waitServed(int fd, uint8_t module, int timeoutMs = 3000);

// One module's connection; closed by the destructor.
class BusClient {
public:
    explicit BusClient(uint8_t module) : m_module(module) {}
    ~BusClient() { close(); }
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    // Connects to the module socket at path and waits until the broker serves it.
    bool connect(const std::string &socketPath);
    int fd() const { return m_fd; }
    bool send(uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq = 0);
    // One whole frame (header and payload bytes) within timeoutMs.
    bool recv(std::vector<uint8_t> &frame, int timeoutMs);
    // Joins a group and waits for the broker's acknowledgement.
    bool join(uint8_t group);
    void close();

private:
    uint8_t m_module;
    int m_fd = -1;
};

}  // namespace phone_test

#endif
