// The bridge to the broker: registers Quillon as module 6, turns incoming frames into
// packages for the thread that handles them ("SocketHandlerTh") and sends the packages of
// queue type 12 out as frames ("SHReaderTh").
#pragma once

#include <cstdint>

#include "ipcmessagequeue/MQPackage.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/QueueLoopStop.h"

class SocketHandler {
public:
    // Opens the queue and joins the broker on "/var/run/phone.sock" with the program's groups.
    SocketHandler();
    // Lives as long as the process: the program never stops its threads (tests do).
    SocketHandler(const SocketHandler &) = delete;
    SocketHandler &operator=(const SocketHandler &) = delete;

    // The body of "SocketHandlerTh": starts "SHReaderTh", then takes the broker's frames until stop().
    void run();
    // The body of "SHReaderTh": sends every package of queue type 12.
    void queueReaderLoop();

    // Inbound: one whole frame (header and payload) to its package.
    void processBrokerMessage(const uint8_t *frame);
    // Outbound: a package of queue type 12 to its frame.
    void sendToBroker(const MQPackage *package);
    void sendToMedia(const MQPackage *package);
    // Closes the broker connection and ends both threads after the frame and package in
    // hand; from another thread.
    void stop();

private:
    // Sends payload as a package of type to the reader of queueType; a configuration frame
    // too large for a package goes through the frame stash.
    void forward(uint64_t queueType, uint8_t source, uint8_t destination, uint8_t type, const uint8_t *payload,
                 uint32_t length);

    MessageQueue m_queue{101};        // sending on SocketHandlerTh
    MessageQueue m_readerQueue{101};  // receiving on SHReaderTh
    QueueLoopStop m_runStop;          // woken by the closed broker connection
    QueueLoopStop m_readerStop{mqSocketHandler};
};
