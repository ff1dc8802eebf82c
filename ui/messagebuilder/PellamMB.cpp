// The broker command byte in front of the data.
#include "messagebuilder/PellamMB.h"

#include "log/Log.h"

namespace {
const char kLogSource[] = "messagebuilder/PellamMB";
}

void PellamMB::build(uint8_t type, const void *data, uint32_t length)
{
    ULOG_DEBUG("%s\n", getStringMQType(type).c_str());
    const int cmd = convertMQTypeToIpcCmd(type);
    assemble(type, &cmd, data, length);
}
