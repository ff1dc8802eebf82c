// Command tables to UI events.
#include "eventhandler/CommandHandler.h"

#include <phone/parley.h>

#include "eventhandler/FrameLayouts.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"
#include "messagebuilder/MessageBuilder.h"

namespace {
// Takes the packages of one source and turns their commands into UI events through a table given
// by the subclass. handle() passes on other sources, then runs the subclass hook, the length
// checks, the table and finally handleOther(). A package of its own source ends here, even when it
// is dropped.
const char kLogSource[] = "eventhandler/CommandHandler";
}

CommandHandler::CommandHandler(const MessageQueue &queue, uint8_t source, ArrivalLog log,
                               std::vector<CommandRoute> routes)
    : AbstractHandler(queue), m_source(source), m_log(log), m_routes(std::move(routes))
{
}

void CommandHandler::handle(const MQPackage *package, size_t size)
{
    if (package->source != m_source) {
        AbstractHandler::handle(package, size);
        return;
    }
    // Comes before the length check, so the hook also runs for an empty package.
    beforeCommand();
    // Must precede logArrival() and the command lookup, which both read payload[0].
    if (package->length == 0) {
        ULOG_WARNING("Empty message from %s dropped", getStringMQModule(m_source).c_str());
        return;
    }
    logArrival(package, size);
    const uint8_t command = package->payload[0];
    const uint32_t needed = frameLayoutLength(m_source, package->payload, package->length);
    // Tested before the table and handleOther(), so a frame shorter than its layout reaches
    // neither.
    if (package->length < needed) {
        ULOG_WARNING("Event(%d) %s from %s: %u bytes, %u needed, dropped", command, getStringIpcCmd(command),
                     getStringMQModule(m_source).c_str(), package->length, needed);
        return;
    }
    // The first entry with the command wins and ends the handling.
    for (const CommandRoute &route : m_routes) {
        if (route.command != command)
            continue;
        MenuManagerMB builder;
        // A package of 9 bytes sends 8; one holding just the command sends an event of length 0.
        builder.build(route.type, package->payload + 1, package->length - 1);
        builder.send(m_queue);
        return;
    }
    if (!handleOther(command, package))
        ULOG_WARNING("Event(%d) %s ignored", command, getStringIpcCmd(command));
}

void CommandHandler::logArrival(const MQPackage *package, size_t size) const
{
    const uint8_t command = package->payload[0];
    const std::string source = getStringMQModule(m_source);
    if (m_log == ArrivalLog::OneLine) {
        ULOG_DEBUG("Recv from: %s; Size: %d; Type: %s(%d)", source.c_str(), static_cast<int>(size),
                   getStringIpcCmd(command), command);
        return;
    }
    ULOG_DEBUG("Recv from %s", source.c_str());
    ULOG_DEBUG("Size: %d, Event(%d): %s", static_cast<int>(size), command, getStringIpcCmd(command));
}
