// Saved Wi-Fi networks list.
#include "menumanager/screens/WiFiSavedNetworksScreen.h"

#include <QTimer>

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/screens/ScreenRows.h"
#include "menumanager/screens/WiFiSavedNetworksOptionsScreen.h"
#include "menumanager/screens/WiFiSlots.h"

namespace {
// Lists the occupied slots, starts and ends connections, and reorders networks by swapping slot
// contents. OK sets m_state to Connecting or Disconnecting; a connection report, or the timer for
// an attempt, returns it to Idle. Row and slot numbers can differ, because a slot with nothing to
// display gets no row, so rows are translated through m_rows. A swap does not touch the rows
// itself: it sends an event, and the rows are rebuilt when the configuration notice arrives.
const char kLogSource[] = "menumanager/screens/WiFiSavedNetworksScreen";
const char *const kSwappedParams[] = {"Name", "SSID", "SecurityMode", "CipherType", "Login", "Password"};
}  // namespace

WiFiSavedNetworksScreen::WiFiSavedNetworksScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window), m_connectTimer(new QTimer(this)), m_keys({WiFiSlots::kSlotBase})
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, &WiFiSavedNetworksScreen::connectTimedOut);
    // Must come before fillList, which compares this SSID with each slot to set the check icons.
    readConnectedSsid();
    fillList();
    MessageSender::instance().cmAttach(*this, m_keys);
    if (window)
        connect(window, &MenuWindow::wifiConnectionUpdated, this, &WiFiSavedNetworksScreen::processWiFiConnection);
}

WiFiSavedNetworksScreen::~WiFiSavedNetworksScreen()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

void WiFiSavedNetworksScreen::readConnectedSsid()
{
    m_connectedSsid = Monitoring::instance().getValue("WiFiConnection", "SSID", "").toStdString();
}

// An absent SSID gives an empty string, which fillList takes as an unused slot. An absent or empty
// Name falls back to the SSID.
std::string WiFiSavedNetworksScreen::displayName(int slot)
{
    const std::string node = WiFiSlots::slotNode(slot);
    const std::optional<std::string> ssid = RConfiguration::optionalString(node, "SSID");
    if (!ssid)
        return std::string();
    const std::string name = RConfiguration::optionalString(node, "Name").value_or("");
    return name.empty() ? *ssid : name;
}

void WiFiSavedNetworksScreen::fillList()
{
    // Row indices are dealt out afresh here, so the old connected row means nothing until a
    // matching slot is found again.
    m_connectedRow = -1;
    RConfiguration &store = RConfiguration::instance();
    for (int n = 1; n <= WiFiSlots::kSlots; n++) {
        const std::string name = store.hasNode(WiFiSlots::slotNode(n)) ? displayName(n) : std::string();
        if (name.empty())
            continue;
        auto *row = new FieldButton(name, m_fields);
        row->addCheckIcon();
        const std::string ssid = RConfiguration::optionalString(WiFiSlots::slotNode(n), "SSID").value_or("");
        // The test for empty keeps a slot with an empty SSID from matching when nothing is
        // connected.
        const bool connected = !m_connectedSsid.empty() && m_connectedSsid == ssid;
        // State 2 marks the connected network and 0 one that is not connected; actionOk uses 1 for
        // an attempt under way.
        row->setCheckIconState(connected ? 2 : 0);
        if (connected)
            m_connectedRow = m_rowCount;
        m_rows.append(m_fields, row, n);
        m_rowCount++;
    }
    m_fields->updateCount(m_rowCount);
    // A rebuild with fewer rows can leave the highlight past the end: with 3 rows left, index 3
    // becomes 2. An empty list gives 0, not -1.
    if (m_fields->currentIndex() >= m_rowCount)
        m_fields->setCurrentIndex(std::max(0, m_rowCount - 1));
    setSoftkey(1, m_rowCount > 0 ? "buttonWiFiSavedNetworksOptions" : "");
    setSoftkey(2, m_rowCount < WiFiSlots::kSlots ? "buttonWiFiNetworkAdd" : "");
    updateConnectSoftkey();
}

void WiFiSavedNetworksScreen::clearList()
{
    m_rows.clear(m_fields);
    m_rowCount = 0;
}

int WiFiSavedNetworksScreen::freeSlot() const
{
    // A slot counts as free when no row shows it. With rows for slots 1, 2 and 4 the result is 3.
    for (int n = 1; n <= WiFiSlots::kSlots; n++)
        if (m_rows.rowOf(n) < 0)
            return n;
    return 0;
}

// Depends on both the highlight and m_connectedRow, so it has to run after either changes.
void WiFiSavedNetworksScreen::updateConnectSoftkey()
{
    if (m_rowCount == 0)
        setSoftkey(3, "");
    else
        setSoftkey(3, m_fields->currentIndex() == m_connectedRow ? "buttonDisconnect" : "buttonConnect");
}

// The row can be -1 when no network was marked, so setIconState has to accept that value.
void WiFiSavedNetworksScreen::setRowIcon(int row, int state)
{
    m_rows.setIconState(row, state);
}

void WiFiSavedNetworksScreen::actionOk()
{
    if (m_rowCount == 0)
        return;
    const int r = m_fields->currentIndex();
    // m_connectedRow is set as soon as a request is sent, not when the connection is reported. A
    // second OK on the same row during an attempt therefore takes the other branch and
    // disconnects.
    if (m_connectedRow == -1 || m_connectedRow != r) {
        // A refused connect text leaves the list as it was.
        if (!connectSlot(slotOfRow(r)))
            return;
        setRowIcon(m_connectedRow, 0);
        m_connectedRow = r;
        setRowIcon(r, 1);
    } else {
        setRowIcon(m_connectedRow, 0);
        disconnectSlot(slotOfRow(r));
        m_connectedRow = -1;
    }
    updateConnectSoftkey();
}

bool WiFiSavedNetworksScreen::connectSlot(int slot)
{
    bool refused = false;
    if (!WiFiSlots::connect(WiFiSlots::readSlot(slot), &refused)) {
        // The flag separates settings that cannot be put in the request, which get their own box,
        // from a request that the bus did not take, which only returns false.
        if (refused)
            WiFiSlots::showRefusal();
        return false;
    }
    m_state = Connecting;
    // Starting a running timer restarts it, so a new attempt made during an earlier one gets the
    // full time.
    m_connectTimer->start(WiFiSlots::connectTimeoutMs());
    return true;
}

void WiFiSavedNetworksScreen::disconnectSlot(int slot)
{
    MessageSender::instance().wifiDisconnect(
        RConfiguration::optionalString(WiFiSlots::slotNode(slot), "SSID").value_or(""));
    m_state = Disconnecting;
    // Without this, the time-out of the abandoned attempt would still fire later.
    m_connectTimer->stop();
}

void WiFiSavedNetworksScreen::processWiFiConnection()
{
    readConnectedSsid();
    if (m_state == Connecting) {
        // An empty report is the old network dropping: the attempt goes on.
        if (m_connectedSsid.empty())
            return;
        m_state = Idle;
        m_connectTimer->stop();
    } else if (m_state == Disconnecting) {
        // actionOk has already cleared the row's mark, so reports that still name a network are
        // ignored here. The first empty one ends the disconnection.
        if (m_connectedSsid.empty())
            m_state = Idle;
        return;
    }
    markConnectedRow();
}

void WiFiSavedNetworksScreen::connectTimedOut()
{
    // In any other state there is no open attempt to declare failed.
    if (m_state != Connecting)
        return;
    ULOG_WARNING("No connection within %d s: the attempt failed", WiFiSlots::connectTimeoutMs() / 1000);
    m_state = Idle;
    // The row of the attempt shows not connected again; a network still up keeps its mark.
    readConnectedSsid();
    markConnectedRow();
    // Over another screen (the options, an edit) the row alone tells it.
    if (ScreenStack::instance().top() == this)
        WiFiSlots::showConnectFailed();
}

void WiFiSavedNetworksScreen::markConnectedRow()
{
    setRowIcon(m_connectedRow, 0);
    m_connectedRow = -1;
    // Compares the stored SSIDs, not the row texts, because a row shows the Name when there is
    // one. An empty connected SSID matches no slot, so no row stays marked.
    for (int n = 1; n <= WiFiSlots::kSlots; n++) {
        const std::string ssid = RConfiguration::optionalString(WiFiSlots::slotNode(n), "SSID").value_or("");
        if (!ssid.empty() && ssid == m_connectedSsid) {
            m_connectedRow = m_rows.rowOf(n);
            setRowIcon(m_connectedRow, 2);
            break;
        }
    }
    updateConnectSoftkey();
}

void WiFiSavedNetworksScreen::moveRowUp()
{
    const int r = m_fields->currentIndex();
    if (r < 1) {
        ULOG_DEBUG("Ignored. Cur row: %d, min row: %d", r, 0);
        return;
    }
    swapSlots(r, r - 1);
}

void WiFiSavedNetworksScreen::moveRowDown()
{
    const int r = m_fields->currentIndex();
    if (r < m_rowCount - 1) {
        swapSlots(r, r + 1);
        return;
    }
    ULOG_DEBUG("Ignored. Cur row: %d, max row: %d", r, m_rowCount - 1);
}

void WiFiSavedNetworksScreen::swapSlots(int row, int target)
{
    // Remembered until configNotify has rebuilt the rows, so that the highlight follows the moved
    // network.
    m_rowToSelect = target;
    const std::string a = WiFiSlots::slotNode(slotOfRow(row)), b = WiFiSlots::slotNode(slotOfRow(target));
    // Absent values are written out as None or an empty string, so the swap overwrites whatever
    // the other slot held. If one slot has no Login, the other ends up with an empty one.
    auto value = [](const std::string &node, const std::string &param) {
        const bool security = param == "SecurityMode" || param == "CipherType";
        return RConfiguration::optionalString(node, param).value_or(security ? "None" : "");
    };
    // Every value is read before the event goes: the write changes both slots.
    ConfigEvent event(1000, 0);
    // The first pair writes b's values into a and the second a's into b, twelve values in one
    // event.
    for (const auto &[to, from] : {std::make_pair(a, b), std::make_pair(b, a)})
        for (const char *param : kSwappedParams)
            event.add(to, param, value(from, param));
    event.finish();
    EventSender::instance().sendEvent(&event);
}

void WiFiSavedNetworksScreen::configNotify(const ObserverKeyList &keys)
{
    bool rebuild = false;
    for (const auto &key : keys) {
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), param.c_str());
        // Only an empty param, Name or SSID leads to a rebuild, since other values do not show in
        // the rows. One rebuild serves the whole batch of keys.
        rebuild = rebuild || param.empty() || param == "Name" || param == "SSID";
    }
    if (!rebuild)
        return;
    clearList();
    fillList();
    // Set only when a move is pending; otherwise the highlight stays where fillList left it. It is
    // cleared at the end, so a later rebuild does not jump back to this row.
    if (m_rowToSelect >= 0)
        m_fields->setCurrentIndex(m_rowToSelect);
    // fillList chose the softkey for the highlight before this selection, so it is worked out
    // again.
    updateConnectSoftkey();
    if (m_fields->isVisible()) {
        m_fields->hide();
        m_fields->show();
    }
    m_rowToSelect = -1;
}

void WiFiSavedNetworksScreen::moveUp()
{
    // The highlight has to move first, as the connect softkey is chosen from the new row.
    MenuState::moveUp();
    updateConnectSoftkey();
}

void WiFiSavedNetworksScreen::moveDown()
{
    MenuState::moveDown();
    updateConnectSoftkey();
}

void WiFiSavedNetworksScreen::onSoftkeyClicked(int key)
{
    switch (key) {
    case Qt::Key_F1:
    case Qt::Key_F4: Screen::onSoftkeyClicked(key); return;
    case Qt::Key_F2: {
        if (m_rowCount == 0)
            return;
        auto *options = createScreen<WiFiSavedNetworksOptionsScreen>("WiFi.SavedNetworks.Options", kLogSource);
        if (!options)
            return;
        // The row is turned into its slot before the options are filled, because the Edit row is
        // built from the slot.
        options->setSlot(slotOfRow(m_fields->currentIndex()));
        options->fillOptions();
        ScreenStack::instance().showScreen(options, nullptr);
        return;
    }
    case Qt::Key_F3: {
        const int slot = freeSlot();
        if (slot == 0)
            return;
        // With slots 1 and 2 in use this opens WiFi.Network.3. Opening it reserves nothing: the
        // slot gets a row only after a notice rebuilds the list.
        BaseScreen *screen = createScreen<BaseScreen>("WiFi.Network." + std::to_string(slot), kLogSource);
        if (!screen)
            return;
        ScreenStack::instance().showScreen(screen, nullptr);
        return;
    }
    default: return;
    }
}
