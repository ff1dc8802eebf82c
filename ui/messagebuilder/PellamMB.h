// Packages for the auto-provisioning program (destination pellam) through the socket
// handler (queue 12): the broker command of the type, then the data.
#pragma once

#include "messagebuilder/MessageBuilder.h"

class PellamMB : public MessageBuilder {
public:
    PellamMB() : MessageBuilder(mqSocketHandler, MQModule::pellam) {}
    void build(uint8_t type, const void *data, uint32_t length) override;
};
