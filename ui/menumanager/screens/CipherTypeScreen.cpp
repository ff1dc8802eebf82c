// Cipher chooser.
#include "menumanager/screens/CipherTypeScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/ConfigRequest.h"

namespace {
// Reads the security mode of the same node before each store, and calls showStoredValue() when the
// mode is missing or the request fails.
const char kLogSource[] = "menumanager/screens/CipherTypeScreen";
}

void CipherTypeScreen::setConfigValue(std::string node, std::string param, std::string value)
{
    const std::string mode = RConfiguration::optionalString(node, "SecurityMode").value_or("");
    if (mode.empty()) {
        ULOG_ERROR("%s is not accepted, SecurityMode not set", value.c_str());
        showStoredValue(QString());
        return;
    }
    // Cipher and mode go into one request; the mode is written back just as it was read.
    if (!ConfigRequest::setAndSave({{node, param, value}, {node, "SecurityMode", mode}})) {
        showStoredValue(QString());
        ScreenStack::instance().showInternalError();
    }
}
