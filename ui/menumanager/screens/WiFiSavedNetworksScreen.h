// The saved Wi-Fi networks: one row per occupied slot (by Name, else SSID), the connected
// one checked. OK connects the highlighted network or disconnects the connected one; F2
// opens its options (edit, move, delete), F3 the edit screen of the next free slot. The
// list follows the slots through their configuration notices. An attempt that no connected
// report ends in time is shown failed. Main thread only.
#pragma once

#include <list>
#include <string>

#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/ScreenRows.h"

class QTimer;

class WiFiSavedNetworksScreen : public MenuState {
    Q_OBJECT
public:
    WiFiSavedNetworksScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~WiFiSavedNetworksScreen() override;

    void moveUp() override;
    void moveDown() override;
    void onSoftkeyClicked(int key) override;
    void configNotify(const ObserverKeyList &keys) override;

    // The highlighted network swaps slots with the one above or below (one write of both
    // slots' six values); the moved network stays highlighted after the rebuild.
    void moveRowUp();
    void moveRowDown();

    int rowCount() const { return m_rowCount; }
    int connectedRow() const { return m_connectedRow; }
    // The slot (1-5) a row shows, -1 for none. Rows follow the slots in order; a slot
    // without a network (no SSID) has no row.
    int slotOfRow(int row) const { return m_rows.slotOf(row); }

public slots:
    void actionOk() override;
    // A connection report of the network daemon.
    void processWiFiConnection();
    // No connected report came in time: the attempt failed.
    void connectTimedOut();

private:
    enum State : uint8_t { Idle = 0, Connecting = 1, Disconnecting = 2 };

    void readConnectedSsid();
    // Marks the row of the connected SSID (none when it is empty or not saved).
    void markConnectedRow();
    static std::string displayName(int slot);
    void fillList();
    void clearList();
    void updateConnectSoftkey();
    void setRowIcon(int row, int state);
    bool connectSlot(int slot);
    void disconnectSlot(int slot);
    void swapSlots(int row, int target);
    // The first slot without a row: where a new network goes (0 when all five hold one).
    int freeSlot() const;

    SlotRows m_rows;
    int m_rowCount = 0;
    int m_rowToSelect = -1;
    int m_connectedRow = -1;
    std::string m_connectedSsid;
    State m_state = Idle;
    QTimer *m_connectTimer;
    std::list<std::string> m_keys;
};
