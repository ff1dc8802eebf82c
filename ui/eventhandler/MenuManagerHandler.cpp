// MessageSender packages to their builders.
#include "eventhandler/MenuManagerHandler.h"

#include <memory>

#include <phone/parley.h>

#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"
#include "messagebuilder/FerrowMB.h"
#include "messagebuilder/MessageBuilder.h"
#include "messagebuilder/PellamMB.h"
#include "messagebuilder/VoipMB.h"

namespace {
// Turns the requests that the UI queues for itself into outgoing messages. A package from any
// other source goes on down the chain through AbstractHandler; for its own, the handler picks a
// builder by type, has it built from the payload and then lets it send through the queue.
const char kLogSource[] = "eventhandler/MenuManagerHandler";
}

void MenuManagerHandler::handle(const MQPackage *package, size_t size)
{
    if (package->source != MQModule::menuManager) {
        AbstractHandler::handle(package, size);
        return;
    }
    const uint8_t type = package->type;
    ULOG_DEBUG("Recv from %s, Size: %d, Event: %s", getStringMQModule(package->source).c_str(), static_cast<int>(size),
               getStringMQType(type).c_str());

    std::unique_ptr<MessageBuilder> builder;
    // These types form one unbroken run, 17 to 36, and are translated to the kpe numbering first,
    // so 20 (hold) is built as kpeHold. The types in the switch below are passed to build
    // unchanged.
    if (type >= MQType::keyPressDigit && type <= MQType::consoleEvent) {
        builder.reset(new VoipMB);
        builder->buildControl(convertMQTypeToKpe(type), package->payload, package->length);
    } else {
        switch (type) {
        case MQType::sendSipMessage:
        case MQType::sipRegistration:
            builder.reset(new VoipMB);
            break;
        case MQType::cmSet:
        case MQType::cmAttach:
        case MQType::cmDetach:
            builder.reset(new ConfigManagerMB);
            break;
        case MQType::respUpgradeStatus:
            builder.reset(new UpgradeMB);
            break;
        case MQType::ldapSearchContact:
            builder.reset(new FerrowMB);
            break;
        case MQType::updateRemoteBook:
            builder.reset(new PellamMB);
            break;
        // Has to return rather than break: builder is still empty here, and the build call below
        // would go through a null pointer.
        default:
            ULOG_WARNING("Event(%d) %s ignored", type, getStringMQType(type).c_str());
            return;
        }
        builder->build(type, package->payload, package->length);
    }
    builder->send(m_queue);
}
