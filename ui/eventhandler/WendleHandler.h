// The network daemon's notices (source Wendle).
#pragma once

#include "eventhandler/CommandHandler.h"

class WendleHandler : public CommandHandler {
public:
    explicit WendleHandler(const MessageQueue &queue);
};
