// The UI package: the in-process message that the program's threads pass on the System V
// queue. The queue type is the System V message type and addresses the reading thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum MQQueueType : uint64_t {
    mqEventManager = 10,   // "EventHandlerTh": raw frames of other programs, MessageSender requests
    mqMenuManager = 11,    // "EventReceiverThread": UI events for the main window
    mqSocketHandler = 12,  // "SHReaderTh": packages to send through the broker
    mqConfigManager = 13,  // "ConfigManagerTh": configuration frames and requests
};

// Byte layout, host order, no padding: 8 queue type, 1 source, 1 destination, 1 message
// type, 1 reserved (0), 4 payload length, then the payload.
struct __attribute__((packed)) MQPackageS {
    uint64_t queueType;
    uint8_t source;       // MQModule
    uint8_t destination;  // MQModule
    uint8_t type;         // MQType
    uint8_t reserved;
    uint32_t length;      // payload bytes
    uint8_t payload[];
};
typedef MQPackageS MQPackage;

static_assert(sizeof(MQPackageS) == 16, "package header is 16 bytes");

constexpr size_t kMQHeaderSize = sizeof(MQPackageS);
// The largest package, header included.
constexpr size_t kMQMaxPackageSize = 65536;
constexpr size_t kMQMaxPayload = kMQMaxPackageSize - kMQHeaderSize;
