// Base of the handlers: the next link (not owned) and a handle on the process's queue.
#pragma once

#include "eventhandler/IHandler.h"
#include "ipcmessagequeue/MessageQueue.h"

class AbstractHandler : public IHandler {
public:
    explicit AbstractHandler(const MessageQueue &queue) : m_queue(queue) {}
    // Passes the package to the next handler; drops it at the end of the chain.
    void handle(const MQPackage *package, size_t size) override;
    IHandler *setNext(IHandler *next) override;

protected:
    MessageQueue m_queue;

private:
    IHandler *m_next = nullptr;
};
