// Wi-Fi scan list.
#include "menumanager/screens/WiFiAvailableNetworksScreen.h"

#include <QTimer>

#include <algorithm>

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/ConfigRequest.h"
#include "menumanager/screens/ScreenRows.h"
#include "menumanager/screens/ScanTopWidget.h"
#include "menumanager/screens/WiFiAvailableNetworkInfoScreen.h"
#include "menumanager/screens/WiFiAvailableNetworkInputScreen.h"
#include "menumanager/screens/WiFiSlots.h"

namespace {
// Shows the scanned networks and joins or leaves the selected one. Scan results, connection
// notices, the connect timer and the return from the input screen can all lead to show(), which
// reads the networks again, puts the connected one first and rebuilds the rows. m_state decides
// which connection notices count while a connect or disconnect is under way. The m_pending fields
// carry the chosen network from prepareConnect(), through the input screen if needed, to
// connectNetwork(), and show() clears them afterwards.
const char kLogSource[] = "menumanager/screens/WiFiAvailableNetworksScreen";
const int kShownNetworks = 32;
// Indexed directly by signalBand(), which returns 2 to 4; the first two entries are there to keep
// the index simple.
const char *const kBandColours[] = {"", "", "#E75A5A", "#E3BC66", "#8FC351"};
const char kIdleColour[] = "#525d63";
}  // namespace

WiFiAvailableNetworksScreen::WiFiAvailableNetworksScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window), m_window(window),
      m_top(new ScanTopWidget(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_list(new DynamicFields(window ? window->getMainWidget() : nullptr)), m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &WiFiAvailableNetworksScreen::connectTimedOut);
    setTopWidget(m_top);
    setMainWidget(m_list);
    // The builder reads m_networks whenever it is called, so the networks must be replaced before
    // the list gets its new count.
    m_list->setTextBuilder([this](FieldButton *row, int index) { fillNetworkRow(row, index); });
    m_list->addSignalAndCheckIcons();
    m_list->hide();
    // The daemon scans for as long as the screen exists.
    m_top->setSearching(true);
    if (window) {
        connect(window, &MenuWindow::wifiConnectionUpdated, this, &WiFiAvailableNetworksScreen::processWiFiConnection);
        connect(window, &MenuWindow::wifiScanResultUpdated, this, &WiFiAvailableNetworksScreen::processWiFiScanResult);
    }
    // Asked for after the signals are connected, so that the first result is not missed. Later
    // scans are requested by processWiFiScanResult().
    MessageSender::instance().wifiScan();
}

WiFiAvailableNetworksScreen::~WiFiAvailableNetworksScreen() = default;

int WiFiAvailableNetworksScreen::signalBand(int level)
{
    // Examples: -30 gives 4, -31 and -67 give 3, -68 gives 2.
    return level >= -30 ? 4 : level >= -67 ? 3 : 2;
}

QString WiFiAvailableNetworksScreen::signalIcon(const WiFiNetworkRecord &network)
{
    // Just the exact text "None" counts as open; an empty or unknown mode gets the privacy icon.
    const bool open = network.SecurityMode == "None";
    return QString("/var/images/wifi_%1_signal_level%2.svg")
        .arg(open ? "free" : "privacy")
        .arg(signalBand(network.SignalLevel));
}

void WiFiAvailableNetworksScreen::fillNetworkRow(FieldButton *row, int index)
{
    // m_networks is replaced before the list count is updated, so a row can briefly ask for an
    // index that no longer exists.
    if (index < 0 || index >= m_networks.size())
        return;
    const WiFiNetworkRecord &network = m_networks.at(index);
    const bool connected = network.id == m_connectedId;
    row->setIcon(signalIcon(network), connected ? kBandColours[signalBand(network.SignalLevel)] : kIdleColour);
    row->setText(network.SSID);
    // Connected wins over connecting: 2 for the connected row, 1 for the one being joined, 0 for
    // the rest.
    row->setCheckIconState(connected ? 2 : network.id == m_connectingId ? 1 : 0);
}

void WiFiAvailableNetworksScreen::readConnectedSsid()
{
    m_connectedSsid = Monitoring::instance().getValue("WiFiConnection", "SSID", "").toStdString();
    // The id is found again by show() in the freshly read list; until then no row is treated as
    // connected.
    m_connectedId = -1;
}

void WiFiAvailableNetworksScreen::show(ScreenMsg *msg)
{
    readConnectedSsid();
    m_networks = Monitoring::instance().getWiFiNetworks(0, kShownNetworks);
    // Errors of the answer show once this screen is up, so that the box covers it.
    const ConnectError error = takeCredentials(msg);
    // Must follow takeCredentials(), which needs the pending network. A started attempt has
    // already copied its id to m_connectingId.
    clearPending();
    if (!m_connectedSsid.empty()) {
        const QString ssid = QString::fromStdString(m_connectedSsid);
        // Networks are matched by name and those with an empty name are skipped. If several
        // entries share the SSID, the first one is marked as connected.
        auto it = std::find_if(m_networks.begin(), m_networks.end(),
                               [&](const WiFiNetworkRecord &n) { return !n.SSID.isEmpty() && n.SSID == ssid; });
        if (it != m_networks.end()) {
            // The id is taken before the rotation, after which the iterator points at another
            // network. The rotation keeps the order of the others: A, B, C with C connected
            // becomes C, A, B.
            m_connectedId = it->id;
            if (it != m_networks.begin())
                std::rotate(m_networks.begin(), it, it + 1);
        }
    }
    reloadList();
    // takeCredentials() has deleted msg, so it must not be passed on.
    BaseScreen::show(nullptr);
    showConnectError(error);
}

void WiFiAvailableNetworksScreen::showConnectError(ConnectError error)
{
    if (error == ConnectError::Refused)
        WiFiSlots::showRefusal();
    else if (error == ConnectError::Internal)
        ScreenStack::instance().showInternalError();
}

void WiFiAvailableNetworksScreen::reloadList()
{
    m_list->hide();
    m_list->setEmptyNote(QString::fromStdString(Localization::instance().text("loc.WiFiNoNetworks", "No networks found")));
    m_list->setCount(m_networks.size());
    // Set after the count, so that the restored index applies to the new rows.
    m_list->setCurrentIndex(m_indexToRestore);
    m_list->show();
    updateSoftkeys();
}

void WiFiAvailableNetworksScreen::hide()
{
    // Remembered so that the selection returns to the same row after an info or input screen.
    m_indexToRestore = m_list->currentIndex();
    BaseScreen::hide();
}

void WiFiAvailableNetworksScreen::updateSoftkeys()
{
    if (m_networks.isEmpty()) {
        setSoftkey(1, "");
        setSoftkey(3, "");
        return;
    }
    setSoftkey(1, "buttonWiFiNetworkInfo");
    const int i = m_list->currentIndex();
    const bool connected = i >= 0 && i < m_networks.size() && m_networks.at(i).id == m_connectedId;
    setSoftkey(3, connected ? "buttonDisconnect" : "buttonConnect");
}

void WiFiAvailableNetworksScreen::moveUp()
{
    m_list->selectPrevious();
    updateSoftkeys();
}

void WiFiAvailableNetworksScreen::moveDown()
{
    m_list->selectNext();
    updateSoftkeys();
}

void WiFiAvailableNetworksScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void WiFiAvailableNetworksScreen::onSoftkeyClicked(int key)
{
    // F1 and F4 keep the base class handling and F2 opens the details; other softkeys are ignored
    // here.
    if (key == Qt::Key_F1 || key == Qt::Key_F4)
        Screen::onSoftkeyClicked(key);
    else if (key == Qt::Key_F2)
        openInfoScreen();
}

void WiFiAvailableNetworksScreen::openInfoScreen()
{
    if (m_networks.isEmpty())
        return;
    auto *info = createScreen<WiFiAvailableNetworkInfoScreen>("WiFi.AvailableNetworkInfo", kLogSource);
    if (!info)
        return;
    // Covers a current index of -1 or one past the end. The empty check above is required, since
    // std::clamp needs an upper bound not below the lower one.
    const int i = std::clamp(m_list->currentIndex(), 0, int(m_networks.size()) - 1);
    info->setNetworkId(m_networks.at(i).id);
    ScreenStack::instance().showScreen(info, nullptr);
}

void WiFiAvailableNetworksScreen::actionOk()
{
    if (m_networks.isEmpty())
        return;
    const int i = std::clamp(m_list->currentIndex(), 0, int(m_networks.size()) - 1);
    // Any row other than the connected one starts a connection, even while another network is
    // connected.
    if (m_connectedId == -1 || m_networks.at(i).id != m_connectedId)
        prepareConnect(i);
    else
        disconnectNetwork(i);
    // An answer screen or an error box over the list: it reloads when shown again.
    if (!m_list->isVisible())
        return;
    m_connectedId = -1;
    if (m_state == Connecting)
        m_indexToRestore = i;
    else if (m_state == Disconnecting)
        m_indexToRestore = 0;
    m_list->hide();
    m_list->setCurrentIndex(m_indexToRestore);
    m_list->show();
    updateSoftkeys();
}

void WiFiAvailableNetworksScreen::disconnectNetwork(int index)
{
    const std::string ssid = m_networks.at(index).SSID.toStdString();
    ULOG_DEBUG("Disconnect from '%s'", ssid.c_str());
    MessageSender::instance().wifiDisconnect(ssid);
    // Cleared at once rather than when the notice arrives. The timer is stopped because an earlier
    // attempt may still be running.
    m_connectedSsid.clear();
    m_state = Disconnecting;
    m_connectTimer->stop();
}

void WiFiAvailableNetworksScreen::prepareConnect(int index)
{
    const WiFiNetworkRecord &network = m_networks.at(index);
    const std::string mode = network.SecurityMode.toStdString();
    // A mode containing "EAP" asks for login and password, "None" for neither, and any other mode
    // for the password alone.
    m_askLogin = mode.find("EAP") != std::string::npos;
    m_askPassword = mode != "None";
    // The network is copied field by field because show() replaces m_networks before the typed
    // credentials are used.
    m_pendingId = network.id;
    m_pendingMode = mode;
    m_pendingCipher = network.CipherType.toStdString();
    m_pendingSsid = network.SSID.toStdString();
    m_pendingLogin.clear();
    m_pendingPassword.clear();
    if (m_askLogin || m_askPassword) {
        loadSavedCredentials(network);
        // The flags now name just what the saved slot could not supply: with a saved login but no
        // password, the input screen asks for the password alone.
        if (m_askLogin || m_askPassword) {
            openInputScreen();
            return;
        }
    }
    showConnectError(connectNetwork());
}

void WiFiAvailableNetworksScreen::loadSavedCredentials(const WiFiNetworkRecord &network)
{
    const std::string ssid = network.SSID.toStdString();
    for (int n = 1; n <= WiFiSlots::kSlots; n++) {
        const std::string node = WiFiSlots::slotNode(n);
        if (!RConfiguration::instance().hasNode(node))
            continue;
        const std::string saved = RConfiguration::optionalString(node, "SSID").value_or("");
        // The first slot with this SSID decides, even if it lacks a login or password. The empty
        // check keeps a network without a name from matching an unused slot.
        if (saved.empty() || saved != ssid)
            continue;
        if (m_askLogin) {
            m_pendingLogin = RConfiguration::optionalString(node, "Login").value_or("");
            m_askLogin = m_pendingLogin.empty();
        }
        if (m_askPassword) {
            // Used as stored: saveNetwork() writes this field from m_pendingPassword, so it is not
            // passed through encryptPassword() again.
            m_pendingPassword = RConfiguration::optionalString(node, "Password").value_or("");
            m_askPassword = m_pendingPassword.empty();
        }
        return;
    }
}

void WiFiAvailableNetworksScreen::openInputScreen()
{
    auto *input = createScreen<WiFiAvailableNetworkInputScreen>("WiFi.AvailableNetworkInput", kLogSource);
    if (!input)
        return;
    input->setNeedLogin(m_askLogin);
    input->setNeedPassword(m_askPassword);
    ScreenStack::instance().showScreen(input, nullptr);
}

WiFiAvailableNetworksScreen::ConnectError WiFiAvailableNetworksScreen::takeCredentials(ScreenMsg *msg)
{
    ConnectError error = ConnectError::None;
    auto *answer = dynamic_cast<WiFiCredentialsMsg *>(msg);
    // The cast gives null for no message or one of another kind, and a pending id of -1 means that
    // no network is waiting for credentials.
    if (answer && m_pendingId != -1) {
        // Just the fields that were asked for are taken; the others keep what
        // loadSavedCredentials() found.
        if (m_askLogin)
            m_pendingLogin = answer->login();
        bool sealed = true;
        if (m_askPassword)
            sealed = WiFiSlots::encryptPassword(answer->password(), &m_pendingPassword);
        // Without the encrypted password nothing is sent or saved.
        error = sealed ? connectNetwork() : ConnectError::Internal;
    }
    // This method owns the message, whatever its kind, and the caller must not use it afterwards.
    delete msg;
    return error;
}

WiFiAvailableNetworksScreen::ConnectError WiFiAvailableNetworksScreen::connectNetwork()
{
    WiFiSlots::Network network;
    network.securityMode = m_pendingMode;
    network.cipherType = m_pendingCipher;
    network.ssid = m_pendingSsid;
    network.login = m_pendingLogin;
    network.password = m_pendingPassword;
    bool refused = false;
    // On failure nothing is saved, and the state, the connecting id and the timer stay as they
    // were.
    if (!WiFiSlots::connect(network, &refused))
        return refused ? ConnectError::Refused : ConnectError::None;
    // The join is under way either way; only the saving may have failed.
    const bool saved = saveNetwork();
    m_state = Connecting;
    m_connectingId = m_pendingId;
    // Starting a running timer begins its period anew, so a second attempt gets the full time.
    m_connectTimer->start(WiFiSlots::connectTimeoutMs());
    return saved ? ConnectError::None : ConnectError::Internal;
}

// Slots are tried from 1 upwards, and the search ends at the first one that does not exist yet,
// has an empty SSID or already holds this SSID.
bool WiFiAvailableNetworksScreen::saveNetwork()
{
    int slot = 0;
    for (int n = 1; n <= WiFiSlots::kSlots && !slot; n++) {
        const std::string node = WiFiSlots::slotNode(n);
        if (!RConfiguration::instance().hasNode(node)) {
            slot = n;
            break;
        }
        const std::string ssid = RConfiguration::optionalString(node, "SSID").value_or("");
        if (ssid.empty())
            slot = n;
        else if (ssid == m_pendingSsid) {
            ULOG_DEBUG("Update network with SSID='%s'", ssid.c_str());
            slot = n;
        }
    }
    // Slot 0 means that every slot holds another network. This returns true, so the connection
    // goes on unsaved and no error box appears.
    if (!slot) {
        ULOG_WARNING("Free node not found");
        return true;
    }
    ULOG_DEBUG("Found free node (index=%d)", slot);
    const std::string node = WiFiSlots::slotNode(slot);
    // Login and password are written even when empty, so a reused slot keeps no old values. The
    // password is already in its encrypted form here.
    return ConfigRequest::setAndSave({{node, "Name", m_pendingSsid},
                                      {node, "SSID", m_pendingSsid},
                                      {node, "SecurityMode", m_pendingMode},
                                      {node, "CipherType", m_pendingCipher},
                                      {node, "Login", m_pendingLogin},
                                      {node, "Password", m_pendingPassword}});
}

void WiFiAvailableNetworksScreen::clearPending()
{
    m_pendingId = -1;
    m_pendingMode.clear();
    m_pendingCipher.clear();
    m_pendingSsid.clear();
    m_pendingLogin.clear();
    // Overwritten first, because clear() resets the length and need not erase the characters.
    std::fill(m_pendingPassword.begin(), m_pendingPassword.end(), '\0');
    m_pendingPassword.clear();
    m_askLogin = false;
    m_askPassword = false;
}

void WiFiAvailableNetworksScreen::processWiFiConnection()
{
    readConnectedSsid();
    if (!m_connectedSsid.empty()) {
        ULOG_DEBUG("Incoming status: %s", "connected");
        // While disconnecting, the old connection may still be reported, so this notice is not
        // taken as a new one.
        if (m_state == Disconnecting)
            return;
        if (m_state == Connecting) {
            m_state = Idle;
            m_connectTimer->stop();
        }
    } else {
        ULOG_DEBUG("Incoming status: %s", "disconnected");
        // While connecting, the loss of the previous network is not a failure; the attempt ends
        // with a connected notice or with the timer.
        if (m_state == Connecting)
            return;
        // The awaited end of a disconnect. actionOk() has already updated the rows, so there is no
        // reload.
        if (m_state == Disconnecting) {
            m_state = Idle;
            return;
        }
    }
    // show() puts the connected network first, so the selection moves there.
    m_indexToRestore = 0;
    m_connectingId = -1;
    // While the input screen covers the list, show() must not run: it would clear the network that
    // is waiting for its credentials.
    if (m_list->isVisible())
        show(nullptr);
}

void WiFiAvailableNetworksScreen::connectTimedOut()
{
    // Ignores a timeout that arrives after the attempt has ended or a disconnect was requested.
    if (m_state != Connecting)
        return;
    ULOG_WARNING("No connection within %d s: the attempt failed", WiFiSlots::connectTimeoutMs() / 1000);
    m_state = Idle;
    m_connectingId = -1;
    // Covered by another screen, the list reloads when it is shown again.
    if (!m_list->isVisible())
        return;
    // The list is rebuilt first, so that the error box opens above it.
    show(nullptr);
    WiFiSlots::showConnectFailed();
}

void WiFiAvailableNetworksScreen::processWiFiScanResult()
{
    m_indexToRestore = 0;
    if (m_list->isVisible())
        show(nullptr);
    // Requested even while the list is covered, since each result triggers the next scan and a
    // skipped request would end the chain.
    MessageSender::instance().wifiScan();
}
