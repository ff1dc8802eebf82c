// Edit screen of a saved Wi-Fi network.
#include "menumanager/screens/WiFiNetworkScreen.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/ScreenRows.h"
#include "menumanager/screens/WiFiSlots.h"

namespace {
// Builds one row for each child object of the screen, then greys the cipher, login and password
// rows to suit the slot's security mode. The slot node comes from the chooser behind the
// SecurityMode row, so the rows must be built before the mode is first looked up. Later
// configuration notices about that node's SecurityMode repeat the same lookup.
const char kLogSource[] = "menumanager/screens/WiFiNetworkScreen";
const char *const kChildren[] = {"SecurityMode", "Name", "SSID", "CipherType.List3", "Login", "Password"};

struct RowsOfMode {
    const char *mode;
    bool cipher, login, password;
};
// An empty stored mode has its own entry and acts like None. A mode that is not in this table
// matches nothing, and the three rows then keep the enabled state they had.
const RowsOfMode kRowsOfModes[] = {
    {"None", false, false, false},    {"", false, false, false},       {"WEP", false, false, true},
    {"WPA-PSK", true, false, true},   {"WPA2-PSK", true, false, true}, {"WPA-EAP", true, true, true},
    {"WPA2-EAP", true, true, true},
};
}  // namespace

WiFiNetworkScreen::WiFiNetworkScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window), m_keys({WiFiSlots::kSlotBase})
{
    buildRows();
    updateSecurityRows();
    MessageSender::instance().cmAttach(*this, m_keys);
}

WiFiNetworkScreen::~WiFiNetworkScreen()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

void WiFiNetworkScreen::buildRows()
{
    for (const char *child : kChildren)
        addParamRow(child);
}

void WiFiNetworkScreen::addParamRow(const std::string &child)
{
    const std::string name = getName().toStdString() + "." + child;
    // The count advances only for a row that went in, so a child that fails leaves no gap in the
    // row indices.
    if (!insertScreenRow(this, m_rowCount, name))
        return;
    m_rowCount++;
    if (child == "SecurityMode")
        if (auto *chooser = dynamic_cast<MenuConfig::MenuScreen *>(ScreenFactory::instance().getConfigObject(name)))
            m_slotNode = chooser->configNode();
}

void WiFiNetworkScreen::updateSecurityRows()
{
    // An absent mode reads as None, which greys all three rows. WPA2-PSK enables cipher and
    // password but leaves login greyed.
    m_securityMode = RConfiguration::optionalString(m_slotNode, "SecurityMode").value_or("None");
    const std::string own = getName().toStdString() + ".";
    for (const RowsOfMode &rows : kRowsOfModes) {
        if (m_securityMode != rows.mode)
            continue;
        m_fields->setFieldEnabled(QString::fromStdString(own + "CipherType.List3"), rows.cipher);
        m_fields->setFieldEnabled(QString::fromStdString(own + "Login"), rows.login);
        m_fields->setFieldEnabled(QString::fromStdString(own + "Password"), rows.password);
        break;
    }
    m_fields->updateCount(m_rowCount);
}

void WiFiNetworkScreen::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key), &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        // The attached key carries no slot number, so the node is compared before reacting.
        if (node == m_slotNode && param == "SecurityMode")
            updateSecurityRows();
    }
}
