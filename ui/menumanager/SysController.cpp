// System LED controller (entry point only).
#include "menumanager/SysController.h"

#include "log/Log.h"

namespace {
// Hands out one controller, built at the first call of instance(), whose update() so far writes a
// debug line.
const char kLogSource[] = "menumanager/SysController";
}

SysController &SysController::instance()
{
    static SysController controller;
    return controller;
}

void SysController::update()
{
    ULOG_DEBUG("Current event displayed is: %s", "none");
}
