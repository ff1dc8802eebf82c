// Details of a scanned Wi-Fi network.
#include "menumanager/screens/WiFiAvailableNetworkInfoScreen.h"

WiFiAvailableNetworkInfoScreen::WiFiAvailableNetworkInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : InfoEnumScreen(config, window)
{
    // Read when shown, never refreshed: the scan rows change under a covered list.
    m_refreshPeriodMs = -1;
}

void WiFiAvailableNetworkInfoScreen::setNetworkId(int id)
{
    m_defaultFilter = QString("id='%1'").arg(id);
}
