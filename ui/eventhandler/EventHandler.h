// "EventHandlerTh": reads every package of queue type 10 and offers it to the chain of
// handlers, one per sending program: VoIP, the UI's own requests, Ferrow, Wendle, Pellam,
// Mirth, and last the DefaultHandler for every other source.
#pragma once

#include <memory>
#include <vector>

#include "eventhandler/IHandler.h"
#include "ipcmessagequeue/MQPackage.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/QueueLoopStop.h"

class EventHandler {
public:
    // Opens the queue, builds the chain and drains the queue of an earlier run's packages.
    EventHandler();
    EventHandler(const EventHandler &) = delete;
    EventHandler &operator=(const EventHandler &) = delete;

    // The body of "EventHandlerTh": returns only after stop().
    void run();
    // Ends run() after the package in hand; from another thread.
    void stop();
    // One package through the chain (run's step); waits for it.
    void handleOne();

private:
    MessageQueue m_queue{101};
    std::vector<std::unique_ptr<IHandler>> m_handlers;  // in chain order
    IHandler *m_head = nullptr;
    QueueLoopStop m_stop{mqEventManager};
};
