// The Bluetooth, Wi-Fi and VPN icons.
#include "menumanager/customwidgets/StatusIcons.h"

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/Restyle.h"

namespace {
// Keeps three network icons in step with their connection and their Enable switch. A window signal
// runs processConnection(), which hands a state to setState(); a changed state goes on to
// updateIcon(), which hides the icon or restyles it. A configuration change goes straight to
// updateIcon() and uses the stored state. Constructors take a first state, then attach, then
// connect to the window, which may be null.
const char kLogSource[] = "menumanager/customwidgets/StatusIconsNetwork";
// Both values differ from the initial 0, so the first reading always gets past setState()'s test
// and sets the icon up. VPNStatusIcon's own kConnected hides this one and is 2.
const uint8_t kConnected = 1;
const uint8_t kNotConnected = 2;
}  // namespace

// The two names are kept as bare pointers, so they must outlive the icon; the subclasses pass
// string literals.
NetworkStatusIcon::NetworkStatusIcon(const char *node, const char *connectedName, const char *otherName,
                                     MenuWindow *window, QWidget *parent)
    : QLabel(parent), m_window(window), m_node(node), m_connectedName(connectedName), m_otherName(otherName)
{
    setAlignment(Qt::AlignCenter);
    setObjectName(otherName);
    m_keys.push_back(m_node + ",Enable");
}

void NetworkStatusIcon::attach()
{
    // A notification ends in connected(), which is pure virtual until the subclass is built; hence
    // the call from there and not from the base constructor.
    MessageSender::instance().cmAttach(*this, m_keys);
}

NetworkStatusIcon::~NetworkStatusIcon()
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    // Takes the same key list as the attach, so m_keys must not change in between.
    MessageSender::instance().cmDetach(*this, m_keys);
}

void NetworkStatusIcon::setState(uint8_t state)
{
    if (state == m_state)
        return;
    m_state = state;
    updateIcon();
}

void NetworkStatusIcon::updateIcon()
{
    // A missing switch counts as off. The state is kept while hidden, so switching on again shows
    // the right picture without a new reading.
    if (RConfiguration::optionalBool(m_node, "Enable").value_or(false))
        restyle(this, connected() ? m_connectedName : m_otherName);
    else
        hide();
}

void NetworkStatusIcon::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
        updateIcon();
    }
}

BluetoothStatusIcon::BluetoothStatusIcon(MenuWindow *window, QWidget *parent)
    : NetworkStatusIcon("config.UserInterface.Bluetooth.Common", "BluetoothConnectedIcon", "BluetoothIcon", window,
                        parent)
{
    processConnection();
    attach();
    if (window)
        connect(window, &MenuWindow::bluetoothConnectUpdated, this, &BluetoothStatusIcon::processConnection);
}

BluetoothStatusIcon::~BluetoothStatusIcon() = default;

void BluetoothStatusIcon::processConnection(int)
{
    const QString value = Monitoring::instance().getValue("BLUETOOTH", "Connected", "Connected == 'true'");
    // One matching row is enough: any non-empty value means connected.
    setState(value.isEmpty() ? kNotConnected : kConnected);
}

WiFiStatusIcon::WiFiStatusIcon(MenuWindow *window, QWidget *parent)
    : NetworkStatusIcon("config.Network.WiFi.Common", "WiFiConnectedIcon", "WiFiDisconnectedIcon", window, parent)
{
    processConnection();
    attach();
    if (window)
        connect(window, &MenuWindow::wifiConnectionUpdated, this, &WiFiStatusIcon::processConnection);
}

WiFiStatusIcon::~WiFiStatusIcon() = default;

void WiFiStatusIcon::processConnection()
{
    const QString value = Monitoring::instance().getValue("WiFiConnection", "State", "");
    // The comparison is exact, so "Connected" or "connecting" counts as not connected.
    setState(value == QLatin1String("connected") ? kConnected : kNotConnected);
}

VPNStatusIcon::VPNStatusIcon(MenuWindow *window, QWidget *parent)
    : NetworkStatusIcon("config.Network.VPN.Common", "VPNConnectedIcon", "VPNDisconnectedIcon", window, parent)
{
    // 1 differs from both the initial 0 and kConnected, so the icon is set up as disconnected
    // until the window reports a state.
    processConnection(1);
    attach();
    if (window)
        connect(window, &MenuWindow::vpnConnectionUpdated, this, &VPNStatusIcon::processConnection);
}

VPNStatusIcon::~VPNStatusIcon() = default;

void VPNStatusIcon::processConnection(int state)
{
    // The raw value is stored: going from 1 to 3 evaluates the icon again but keeps the
    // disconnected name.
    setState(static_cast<uint8_t>(state));
}
