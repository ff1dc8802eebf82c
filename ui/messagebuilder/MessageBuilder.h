// Package builders: each subclass makes packages for one reader (queue type and
// destination fixed per subclass). A builder lives on the caller's stack; the caller sends
// the built package or takes it over with release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ipcmessagequeue/MQPackage.h"
#include "ipcmessagequeue/MQVocabulary.h"

class MessageQueue;

class MessageBuilder {
public:
    virtual ~MessageBuilder() = default;
    MessageBuilder(const MessageBuilder &) = delete;
    MessageBuilder &operator=(const MessageBuilder &) = delete;

    // Builds a package of message type with the payload this builder makes of data.
    virtual void build(uint8_t type, const void *data, uint32_t length) = 0;
    // eKeyPhone packages (VoipMB only); the base does nothing.
    virtual void buildControl(uint32_t kpe, const void *data, uint32_t length) {}

    // The built package (null before a build) and its size, header included.
    const MQPackage *package() const { return reinterpret_cast<const MQPackage *>(m_package.get()); }
    size_t size() const { return m_size; }
    // Hands the built package to the caller, who frees it.
    std::unique_ptr<uint8_t[]> release();
    // Sends the built package on queue; false when nothing was built or the send failed.
    bool send(MessageQueue &queue) const;

protected:
    MessageBuilder(uint64_t queueType, uint8_t destination) : m_queueType(queueType), m_destination(destination) {}
    // Makes the package: the optional command byte, then length bytes of data.
    void assemble(uint8_t type, const int *commandByte, const void *data, uint32_t length);

private:
    std::unique_ptr<uint8_t[]> m_package;
    size_t m_size = 0;
    uint64_t m_queueType;
    uint8_t m_source = MQModule::unknown;
    uint8_t m_destination;
};

// The payload unchanged, for the main window (queue 11).
class MenuManagerMB : public MessageBuilder {
public:
    MenuManagerMB() : MessageBuilder(mqMenuManager, MQModule::menuManager) {}
    void build(uint8_t type, const void *data, uint32_t length) override;
};

// The payload unchanged, for the configuration manager (queue 13).
class ConfigManagerMB : public MessageBuilder {
public:
    ConfigManagerMB() : MessageBuilder(mqConfigManager, MQModule::configManager) {}
    void build(uint8_t type, const void *data, uint32_t length) override;
};

// The payload unchanged, for the upgrade-status tool through the socket handler (queue 12).
class UpgradeMB : public MessageBuilder {
public:
    UpgradeMB() : MessageBuilder(mqSocketHandler, MQModule::upgrade) {}
    void build(uint8_t type, const void *data, uint32_t length) override;
};
