// The media engine's reports (source mirth): only the volume information becomes an event.
#pragma once

#include "eventhandler/CommandHandler.h"

class MirthHandler : public CommandHandler {
public:
    explicit MirthHandler(const MessageQueue &queue);
};
