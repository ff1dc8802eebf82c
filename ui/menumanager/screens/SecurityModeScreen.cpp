// Security-mode chooser.
#include "menumanager/screens/SecurityModeScreen.h"

#include "configmanager/RConfiguration.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/ConfigRequest.h"

// Checks the row of the stored security mode and writes a newly chosen mode together with its
// cipher. The node and parameter come from the base class, which is constructed before they are
// read here.
SecurityModeScreen::SecurityModeScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : RadioButtonScreen(config, window)
{
    selectValue(QString::fromStdString(RConfiguration::optionalString(m_node, m_param).value_or("None")));
}

void SecurityModeScreen::setConfigValue(std::string node, std::string param, std::string value)
{
    // The network daemon reads "TKIP" with every WPA mode, the WPA2 ones included.
    const std::string cipher = value == "None" ? "None" : value == "WEP" ? "WEP" : "TKIP";
    // Choosing "WEP" sends the mode and CipherType "WEP" in one request. If that fails, the
    // checked row is set back from the stored value before the error appears.
    if (!ConfigRequest::setAndSave({{node, param, value}, {node, "CipherType", cipher}})) {
        showStoredValue("None");
        ScreenStack::instance().showInternalError();
    }
}
