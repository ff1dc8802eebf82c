// Packages for the SIP program (queue 12, destination voip): its commands 110 and 62 and
// the key-press command eKeyPhone (80).
#pragma once

#include "messagebuilder/MessageBuilder.h"

class VoipMB : public MessageBuilder {
public:
    VoipMB() : MessageBuilder(mqSocketHandler, MQModule::voip) {}
    // The broker command of type, then data for sendSipMessage and sipRegistration only.
    void build(uint8_t type, const void *data, uint32_t length) override;
    // {80, kpe (u32)} followed by data for the sub-commands that carry it (mask 0xBFF9).
    void buildControl(uint32_t kpe, const void *data, uint32_t length) override;
};
