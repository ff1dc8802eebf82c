// The Bluetooth scan list: the 32 newest devices the daemon sees (Class 0 never), the
// connected one first and checked. OK connects the highlighted device and remembers it in a
// free slot, or disconnects the connected one. The daemon scans from the screen's
// construction to its destruction, and stops while a device is connected; the head shows
// the loading mark while it scans, and an empty list says that nothing was found. Main
// thread only.
#pragma once

#include <QList>

#include "database/MonitoringRecords.h"
#include "menumanager/screens/Screen.h"

class DynamicFields;
class FieldButton;
class ScanTopWidget;

class BluetoothScanScreen : public Screen {
    Q_OBJECT
public:
    BluetoothScanScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~BluetoothScanScreen() override;

    void moveUp() override;
    void moveDown() override;
    void onSoftkeyClicked(int key) override;

    DynamicFields *list() const { return m_list; }
    ScanTopWidget *head() const { return m_top; }
    const QList<BluetoothDeviceRecord> &devices() const { return m_devices; }
    int connectedId() const { return m_connectedId; }

public slots:
    void show(ScreenMsg *msg) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void processBluetoothPropertiesUpdate(int state);
    void processBluetoothConnectUpdate(int state);

private:
    void fillRow(FieldButton *row, int index);
    void updateSoftkey();
    // False only when the request did not leave; a device already saved or a full store
    // only logs.
    bool saveDevice(const BluetoothDeviceRecord &device);
    void reload();

    MenuWindow *m_window;
    ScanTopWidget *m_top;
    DynamicFields *m_list;
    QList<BluetoothDeviceRecord> m_devices;
    int m_rememberedRow = 0;
    int m_connectedId = -1;
    // The device whose connect went out last: the one a connection report marks.
    int m_requestedId = -1;
};
