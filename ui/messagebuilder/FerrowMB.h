// Packages for the LDAP directory lookup program (destination Ferrow) through the socket
// handler (queue 12): the broker command of the type, then the data.
#pragma once

#include "messagebuilder/MessageBuilder.h"

class FerrowMB : public MessageBuilder {
public:
    FerrowMB() : MessageBuilder(mqSocketHandler, MQModule::Ferrow) {}
    void build(uint8_t type, const void *data, uint32_t length) override;
};
