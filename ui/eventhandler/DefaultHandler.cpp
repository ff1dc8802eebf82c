// Unknown sources.
#include "eventhandler/DefaultHandler.h"

#include "log/Log.h"

namespace {
// Logs the package and ends the chain by not calling the base class's handle().
const char kLogSource[] = "eventhandler/DefaultHandler";
}

void DefaultHandler::handle(const MQPackage *package, size_t size)
{
    ULOG_DEBUG("Unknown src: %d; Size: %d", package->source, static_cast<int>(size));
}
