// The UI's own requests (source menuManager, made by MessageSender): by the package's type
// alone, an outgoing package for the socket handler or a request for the configuration
// manager.
#pragma once

#include "eventhandler/AbstractHandler.h"

class MenuManagerHandler : public AbstractHandler {
public:
    using AbstractHandler::AbstractHandler;
    void handle(const MQPackage *package, size_t size) override;
};
