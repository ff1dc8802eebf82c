// The rows of status icons: RSTopWidget, the idle screen's top line (audio path, current
// account, DND and forwarding, networks, mutes, counters), and StatusLine, the screen
// saver's smaller row. Both show the DND and forwarding state of the current account only:
// DND hides the forwarding icons, unconditional forwarding hides the conditional ones.
// Main thread only.
#pragma once

#include <list>
#include <string>

#include <QWidget>

#include "configmanager/IObserver.h"
#include "menumanager/customwidgets/CustomQWidget.h"

class BluetoothStatusIcon;
class CFBStatusIcon;
class CFNRStatusIcon;
class CFUStatusIcon;
class CWAccountLabel;
class CWAudioInterface;
class CWDND;
class CWMissedCalls;
class CWMuteMic;
class CWMuteSpeaker;
class CWNewVMails;
class MenuWindow;
class VPNStatusIcon;
class WiFiStatusIcon;

// The account checks and the DND/forwarding rule both lines share.
namespace AccountServices {
std::string commonNode(int account);
// "DND", "CFU", "CFB" or "CFNR".
std::string serviceNode(int account, const char *service);
// The change is the Name or Number of the current account; false without a current account.
bool isCurrentAccountCommon(const std::string &node, const std::string &param);
// The node is a DND or forwarding node of the current account; false without one.
bool isCurrentAccountService(const std::string &node);
// Shows and hides the four icons for the current account (all hidden without one).
void applyTo(QWidget *dnd, QWidget *cfu, QWidget *cfb, QWidget *cfnr);
}  // namespace AccountServices

class RSTopWidget : public CustomQWidget, public IObserver {
    Q_OBJECT
public:
    // window: handed to the network icons, which follow its signals.
    explicit RSTopWidget(MenuWindow *window, QWidget *parent = nullptr);
    ~RSTopWidget() override;

    bool checkAccountCommon(const std::string &node, const std::string &param) const;
    bool checkAccountServices(const std::string &node) const;
    void configNotify(const ObserverKeyList &keys) override;

    CWAudioInterface *audioInterface() const { return m_audio; }
    CWAccountLabel *accountLabel() const { return m_account; }
    CWDND *dnd() const { return m_dnd; }
    CFNRStatusIcon *cfnr() const { return m_cfnr; }
    CFBStatusIcon *cfb() const { return m_cfb; }
    CFUStatusIcon *cfu() const { return m_cfu; }
    BluetoothStatusIcon *bluetooth() const { return m_bluetooth; }
    WiFiStatusIcon *wifi() const { return m_wifi; }
    VPNStatusIcon *vpn() const { return m_vpn; }
    CWMuteSpeaker *muteSpeaker() const { return m_speaker; }
    CWMuteMic *muteMic() const { return m_mic; }
    CWMissedCalls *missedCalls() const { return m_missed; }
    CWNewVMails *newVMails() const { return m_vmails; }

public slots:
    void updateServiceIcons();
    void show() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    CWAudioInterface *m_audio;
    CWAccountLabel *m_account;
    CWDND *m_dnd;
    CFNRStatusIcon *m_cfnr;
    CFBStatusIcon *m_cfb;
    CFUStatusIcon *m_cfu;
    BluetoothStatusIcon *m_bluetooth;
    WiFiStatusIcon *m_wifi;
    VPNStatusIcon *m_vpn;
    CWMuteSpeaker *m_speaker;
    CWMuteMic *m_mic;
    CWMissedCalls *m_missed;
    CWNewVMails *m_vmails;
    std::list<std::string> m_keys;
};

class StatusLine : public QWidget, public IObserver {
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);
    ~StatusLine() override;

    bool checkAccountServices(const std::string &node) const;
    void configNotify(const ObserverKeyList &keys) override;

    CFBStatusIcon *cfb() const { return m_cfb; }
    CFNRStatusIcon *cfnr() const { return m_cfnr; }
    CFUStatusIcon *cfu() const { return m_cfu; }
    CWDND *dnd() const { return m_dnd; }
    CWMuteSpeaker *muteSpeaker() const { return m_speaker; }
    CWMuteMic *muteMic() const { return m_mic; }
    CWMissedCalls *missedCalls() const { return m_missed; }
    CWNewVMails *newVMails() const { return m_vmails; }

public slots:
    void updateServiceIcons();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CFBStatusIcon *m_cfb;
    CFNRStatusIcon *m_cfnr;
    CFUStatusIcon *m_cfu;
    CWDND *m_dnd;
    CWMuteSpeaker *m_speaker;
    CWMuteMic *m_mic;
    CWMissedCalls *m_missed;
    CWNewVMails *m_vmails;
    std::list<std::string> m_keys;
};
