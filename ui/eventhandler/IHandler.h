// A link of the event handler chain: takes the packages of its source, passes the others on.
#pragma once

#include <cstddef>

#include "ipcmessagequeue/MQPackage.h"

class IHandler {
public:
    virtual ~IHandler() = default;
    virtual void handle(const MQPackage *package, size_t size) = 0;
    // Links next behind this handler; returns next, so links can be chained.
    virtual IHandler *setNext(IHandler *next) = 0;
};
