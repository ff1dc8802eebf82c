// The common steps of the handlers for other programs: take the packages of one source,
// log the arrival, check the frame against its layout, and turn a command of the
// program's table into a UI event for the main window (its payload without the command
// byte); a command outside the table is logged "Event(%d) %s ignored".
#pragma once

#include <cstdint>
#include <vector>

#include "eventhandler/AbstractHandler.h"

struct CommandRoute {
    uint8_t command;
    uint8_t type;  // MQType of the UI event
};

class CommandHandler : public AbstractHandler {
public:
    void handle(const MQPackage *package, size_t size) override;

protected:
    enum class ArrivalLog {
        OneLine,   // "Recv from: %s; Size: %d; Type: %s(%d)"
        TwoLines,  // "Recv from %s", then "Size: %d, Event(%d): %s"
    };
    CommandHandler(const MessageQueue &queue, uint8_t source, ArrivalLog log, std::vector<CommandRoute> routes);

    // Runs for every package of the source before its command is looked at.
    virtual void beforeCommand() {}
    // A command outside the table: true when the subclass handled it.
    virtual bool handleOther(uint8_t command, const MQPackage *package) { return false; }

private:
    void logArrival(const MQPackage *package, size_t size) const;

    uint8_t m_source;  // MQModule
    ArrivalLog m_log;
    std::vector<CommandRoute> m_routes;
};
