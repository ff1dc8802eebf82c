// The Wi-Fi scan list: the 32 strongest networks of the daemon's WiFiNetworks table with
// signal icons, the connected one first. OK joins the highlighted network (asking its
// credentials unless a saved slot holds them, then saving it in its slot) or leaves the
// connected one; F2 shows its details. While the screen exists the daemon keeps scanning:
// one request at construction and one after every scan report; the head shows the loading
// mark, and an empty list says that nothing was found. An attempt that no connected report
// ends in time is shown failed. Main thread only.
#pragma once

#include <QList>

#include <string>

#include "database/MonitoringRecords.h"
#include "menumanager/screens/Screen.h"

class DynamicFields;
class FieldButton;
class QTimer;
class ScanTopWidget;

class WiFiAvailableNetworksScreen : public Screen {
    Q_OBJECT
public:
    WiFiAvailableNetworksScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~WiFiAvailableNetworksScreen() override;

    void moveUp() override;
    void moveDown() override;
    void onSoftkeyClicked(int key) override;

    DynamicFields *list() const { return m_list; }
    ScanTopWidget *head() const { return m_top; }
    const QList<WiFiNetworkRecord> &networks() const { return m_networks; }
    int connectedId() const { return m_connectedId; }
    int connectingId() const { return m_connectingId; }

    // The icon file of a row and its colour ("#525d63" unless it is the connected one).
    static QString signalIcon(const WiFiNetworkRecord &network);
    static int signalBand(int level);

public slots:
    // msg: the credentials screen's answer, or null.
    void show(ScreenMsg *msg) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void processWiFiConnection();
    void processWiFiScanResult();
    // No connected report came in time: the attempt failed.
    void connectTimedOut();

private:
    enum State : uint8_t { Idle = 0, Connecting = 1, Disconnecting = 2 };
    // The error box a connect attempt ends with.
    enum class ConnectError { None, Refused, Internal };

    void readConnectedSsid();
    void reloadList();
    void fillNetworkRow(FieldButton *row, int index);
    void updateSoftkeys();
    void openInfoScreen();
    void prepareConnect(int index);
    void loadSavedCredentials(const WiFiNetworkRecord &network);
    void openInputScreen();
    // Consumes msg. Internal: the password could not be encrypted (nothing sent or saved),
    // or the network was joined but its slot not sent to the configuration daemon.
    ConnectError takeCredentials(ScreenMsg *msg);
    ConnectError connectNetwork();
    static void showConnectError(ConnectError error);
    // False only when the request did not leave; a full store only logs.
    bool saveNetwork();
    void disconnectNetwork(int index);
    void clearPending();

    MenuWindow *m_window;
    ScanTopWidget *m_top;
    DynamicFields *m_list;
    QList<WiFiNetworkRecord> m_networks;
    State m_state = Idle;
    QTimer *m_connectTimer;
    int m_indexToRestore = 0;
    int m_connectingId = -1;
    int m_connectedId = -1;
    std::string m_connectedSsid;
    // The network being joined: its row id, the five values of its connect text (the
    // password encrypted) and what is still to be asked.
    int m_pendingId = -1;
    std::string m_pendingMode, m_pendingCipher, m_pendingSsid, m_pendingLogin, m_pendingPassword;
    bool m_askLogin = false;
    bool m_askPassword = false;
};
