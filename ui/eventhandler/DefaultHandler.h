// The chain's last link: whatever no program's handler took is logged and dropped.
#pragma once

#include "eventhandler/AbstractHandler.h"

class DefaultHandler : public AbstractHandler {
public:
    using AbstractHandler::AbstractHandler;
    void handle(const MQPackage *package, size_t size) override;
};
