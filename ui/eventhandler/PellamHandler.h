// The auto-provisioning program's answer to a remote phonebook update (source pellam).
#pragma once

#include "eventhandler/CommandHandler.h"

class PellamHandler : public CommandHandler {
public:
    explicit PellamHandler(const MessageQueue &queue);
};
