// Test harness: runs the real broker in a fresh run root and talks to it as modules do.
#ifndef BROKER_HARNESS_H
#define BROKER_HARNESS_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "broker_msg.h"

namespace harness {

struct frame {
    uint8_t src = 0;
    uint8_t dst = 0;
    uint32_t len = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> payload;
};

/* Bytes of a frame with the given header fields; len defaults to the payload's size. */
std::vector<uint8_t> frame_bytes(uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload,
                                 uint32_t seq = 0);

/* One broker process in its own temporary run root, killed and cleaned up by the destructor. */
class broker {
public:
    broker() = default;
    ~broker();
    broker(const broker &) = delete;
    broker &operator=(const broker &) = delete;

    /* Lays out a run root (var/run made unless make_var_run is false); stale files may be put
     * there before start(). */
    void prepare(bool make_var_run = true);
    /* Starts the broker with args and waits for its READY=1 datagram. env: extra NAME=value. */
    bool start(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    /* Runs the broker to its end (bounded); returns the exit status, -1 on a signal or time-out. */
    int run_to_exit(const std::vector<std::string> &args, int timeout_ms = 5000);

    std::string root() const { return root_; }
    std::string socket_path(uint8_t module) const;
    std::string out() const; /* standard output so far */
    std::string err() const; /* standard error so far */
    /* Waits until standard output holds text (bounded). */
    bool wait_out(const std::string &text, int timeout_ms = 3000) const;

    /* Connects as module id and makes sure the broker serves the connection: a frame to
     * itself must come back. Returns the descriptor, -1 on failure. */
    int connect_module(uint8_t module);
    /* Connects without waiting to be served. */
    int connect_raw(uint8_t module);

private:
    std::string root_;
    pid_t pid_ = -1;
    int notify_fd_ = -1;
    std::vector<int> fds_;
};

/* Writes all bytes; false on failure. */
bool send_all(int fd, const std::vector<uint8_t> &bytes);
bool send_frame(int fd, uint8_t src, uint8_t dst, const std::vector<uint8_t> &payload, uint32_t seq = 0);
/* Reads one whole frame within timeout_ms; false on time-out or end of stream. */
bool recv_frame(int fd, frame *out, int timeout_ms = 2000);
/* True when nothing arrives within ms. */
bool quiet_for(int fd, int ms = 200);
/* True when the peer has closed (end of stream or reset) within timeout_ms. */
bool closed_within(int fd, int timeout_ms = 2000);

}  // namespace harness

#endif
