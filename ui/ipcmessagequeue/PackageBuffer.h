// A package assembled in an owned buffer, for the places that set every header field
// themselves (the socket handler's raw route, the configuration manager's notices).
#pragma once

#include <cstring>
#include <vector>

#include "ipcmessagequeue/MQPackage.h"

inline std::vector<uint8_t> makePackage(uint64_t queueType, uint8_t source, uint8_t destination, uint8_t type,
                                        const void *payload, size_t length)
{
    std::vector<uint8_t> bytes(kMQHeaderSize + length, 0);
    MQPackage *p = reinterpret_cast<MQPackage *>(bytes.data());
    p->queueType = queueType;
    p->source = source;
    p->destination = destination;
    p->type = type;
    p->length = static_cast<uint32_t>(length);
    if (length)
        memcpy(p->payload, payload, length);
    return bytes;
}

inline const MQPackage *asPackage(const std::vector<uint8_t> &bytes)
{
    return reinterpret_cast<const MQPackage *>(bytes.data());
}
