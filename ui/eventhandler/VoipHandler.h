// The SIP program's events (source voip). The calls cache is reloaded before every one of
// its packages, so that the screens see the Calls table as the SIP program left it.
#pragma once

#include "eventhandler/CommandHandler.h"

class VoipHandler : public CommandHandler {
public:
    explicit VoipHandler(const MessageQueue &queue);

protected:
    void beforeCommand() override;
};
