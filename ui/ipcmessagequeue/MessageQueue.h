// The System V message queue that the threads of Quillon share: one queue per process run,
// keyed by the run root's menu description, packages addressed by their queue type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ipcmessagequeue/MQPackage.h"

class MessageQueue {
public:
    // Opens the process's queue (every user passes 101). The first object of the process
    // creates it 0600 or takes an existing one that this user owns with mode 0600.
    explicit MessageQueue(int projectId = 101);
    // Same queue id, a receive buffer of its own.
    MessageQueue(const MessageQueue &other);
    MessageQueue &operator=(const MessageQueue &) = delete;
    // The System V queue outlives the process: nothing is removed here.
    ~MessageQueue() = default;

    // Puts one whole package on the queue; waits while the queue is full. Safe from any
    // thread. Returns false when refused (larger than 65536 bytes) or when msgsnd failed.
    bool send(const MQPackage *package, size_t size);
    // Waits for the next package of queueType and copies it into this object's buffer.
    // The package's size (header included), 0 after a failure. One thread per object.
    size_t receive(uint64_t queueType);
    // As receive, but returns 0 at once when no package of queueType is waiting.
    size_t tryReceive(uint64_t queueType);
    const MQPackage *data() const { return reinterpret_cast<const MQPackage *>(m_buffer.get()); }
    size_t size() const { return m_size; }
    // Removes every waiting package of every queue type.
    void clear();

    int id() const { return m_id; }
    bool isOpen() const { return m_id >= 0; }

    // The process-wide key (ftok of the run root's /etc/quillon/menu-config.yaml), -1 until
    // the first object is made or when ftok failed.
    static int key();

private:
    size_t receiveWith(uint64_t queueType, int flags);

    int m_id = -1;
    int m_projectId;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_size = 0;
};
