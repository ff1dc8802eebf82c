// Cipher chooser.
#include "menumanager/screens/CipherTypeScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/screens/ConfigRequest.h"

namespace {
const char kLogSource[] = "menumanager/screens/CipherTypeScreen";
}

void CipherTypeScreen::showStoredValue(const std::string &node, const std::string &param)
{
    // The click checked the refused row: the check goes back to what is stored (none).
    const QString stored = QString::fromStdString(RConfiguration::optionalString(node, param).value_or(""));
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        if (it.key() != stored && it.value()->isChecked())
            it.value()->uncheck();
    }
    selectValue(stored);
}

void CipherTypeScreen::setConfigValue(std::string node, std::string param, std::string value)
{
    const std::string mode = RConfiguration::optionalString(node, "SecurityMode").value_or("");
    if (mode.empty()) {
        ULOG_ERROR("%s is not accepted, SecurityMode not set", value.c_str());
        showStoredValue(node, param);
        return;
    }
    ConfigRequest::setAndSave({{node, param, value}, {node, "SecurityMode", mode}});
}
