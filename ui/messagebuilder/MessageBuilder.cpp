// The builders' common package assembly and the three builders that pass data unchanged.
#include "messagebuilder/MessageBuilder.h"

#include <cstring>

#include "ipcmessagequeue/MessageQueue.h"

// Builds each package in a single allocation, header first and payload behind it, and keeps it
// until the next build replaces it. Sending only reads the package, so it can be repeated.
// Releasing hands the buffer to the caller and leaves the builder empty, and send then returns
// false until something is built again.
std::unique_ptr<uint8_t[]> MessageBuilder::release()
{
    m_size = 0;
    return std::move(m_package);
}

bool MessageBuilder::send(MessageQueue &queue) const
{
    return m_package && queue.send(package(), m_size);
}

void MessageBuilder::assemble(uint8_t type, const int *commandByte, const void *data, uint32_t length)
{
    const size_t prefix = commandByte ? 1 : 0;
    // Null data counts as no data whatever length says: with a command byte and a length of 10,
    // the payload is 1 byte.
    if (!data)
        length = 0;
    const size_t payload = prefix + length;
    m_size = kMQHeaderSize + payload;
    m_package.reset(new uint8_t[m_size]);
    MQPackage *p = reinterpret_cast<MQPackage *>(m_package.get());
    p->queueType = m_queueType;
    p->source = m_source;
    p->destination = m_destination;
    p->type = type;
    p->reserved = 0;
    p->length = static_cast<uint32_t>(payload);
    if (commandByte)
        p->payload[0] = static_cast<uint8_t>(*commandByte);
    if (length)
        memcpy(p->payload + prefix, data, length);
}

void MenuManagerMB::build(uint8_t type, const void *data, uint32_t length)
{
    assemble(type, nullptr, data, length);
}

void ConfigManagerMB::build(uint8_t type, const void *data, uint32_t length)
{
    assemble(type, nullptr, data, length);
}

void UpgradeMB::build(uint8_t type, const void *data, uint32_t length)
{
    assemble(type, nullptr, data, length);
}
