// eKeyPhone and the SIP program's other commands.
#include "messagebuilder/VoipMB.h"

#include <cstring>
#include <vector>

namespace {
// Puts a command byte in front of a body and hands both to assemble(); build() derives the command
// from the message type, while buildControl() uses a fixed one and starts the body with the
// sub-command.
const uint8_t kKeyPhone = 80;
// Sub-commands 0-15 whose bit is set carry the caller's data.
const uint32_t kDataMask = 0xBFF9;
}  // namespace

void VoipMB::build(uint8_t type, const void *data, uint32_t length)
{
    const int cmd = convertMQTypeToIpcCmd(type);
    const bool withData = type == MQType::sendSipMessage || type == MQType::sipRegistration;
    assemble(type, &cmd, withData ? data : nullptr, withData ? length : 0);
}

void VoipMB::buildControl(uint32_t kpe, const void *data, uint32_t length)
{
    // The range test must come first, since shifting a 32-bit value by 32 or more is undefined.
    // Sub-command 3 finds its bit set; 1, 2 and 14 find it clear and go out without data.
    const bool withData = kpe <= 15 && ((kDataMask >> kpe) & 1) && data;
    std::vector<uint8_t> body(sizeof(kpe) + (withData ? length : 0));
    memcpy(body.data(), &kpe, sizeof(kpe));
    if (withData && length)
        memcpy(body.data() + sizeof(kpe), data, length);
    const int cmd = kKeyPhone;
    assemble(MQType::unknown, &cmd, body.data(), static_cast<uint32_t>(body.size()));
}
