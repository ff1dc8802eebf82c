// The interface of every screen: enter, exit, show and hide, the UI events offered by the
// screen stack's visits and the key actions. The defaults log that they ignore the offer
// and return false. Main thread only.
#pragma once

#include <QObject>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "ipcmessagequeue/MQPackage.h"
#include "menumanager/screens/ScreenMsg.h"

#include <QWidget>

class VolumeViewWidget;

class BaseScreen : public QObject {
    Q_OBJECT
public:
    enum Type { incomingCall = 3, answeredCall = 4, outcomingCall = 5, localConference = 6, noType = 88 };

    // window: the parent of the three area widgets (may be null in tests).
    explicit BaseScreen(QWidget *window = nullptr);
    ~BaseScreen() override;

    // The screen becomes the current one; it owns message (may be null).
    virtual void enter(ScreenMsg *message);
    virtual void exit();
    // Shows the widgets; owns message (may be null).
    virtual void show(ScreenMsg *message);
    virtual void hide();
    virtual QString getName() const { return m_name; }
    virtual int getType() const { return noType; }
    virtual void updateLanguage() {}
    QWidget *getTopWidget() const { return m_top; }
    QWidget *getMainWidget() const { return m_main; }
    QWidget *getBottomWidget() const { return m_bottom; }
    bool isShown() const;

    // Event offers: true when handled (a visit then stops).
    virtual bool processVoIPCallReceiveInvite(const uint8_t *payload);
    virtual bool processVoIPCallSendInvite(const uint8_t *payload);
    virtual bool processVoIPEndCall(const uint8_t *payload);
    virtual bool processVoIPInternalError(const uint8_t *payload);
    virtual bool processVoIPCallChangeUserInfo(const uint8_t *payload);
    virtual bool processVoIPCallTrying(const uint8_t *payload);
    virtual bool processVoIPCallRinging(const uint8_t *payload);
    virtual bool processVoIPCallTalking(const uint8_t *payload);
    virtual bool processVoIPCallHold(const uint8_t *payload);
    virtual bool processNewCallState(const uint8_t *payload);
    virtual bool processVoIPNotifyResponse(const uint8_t *payload);
    virtual bool processRemoteBookUpdateResponse(const MQPackage *package);
    virtual bool processCommandResponse(const uint8_t *payload);

    // Key actions: true when handled.
    virtual bool actionAnswerCall();
    virtual bool actionOffhook();
    virtual bool actionOnhook();
    virtual bool actionSpeaker();
    virtual bool actionHeadset();
    virtual bool actionMute();
    virtual bool actionGroupListening();

    // Called on the top screen only.
    virtual bool pressDigit(char digit);
    virtual bool onSoftkeyClicked(int key);
    virtual bool actionOk();
    virtual bool actionBack();
    virtual bool actionHold();
    // For the current account: a disabled account shows "loc.accountDisabled"; an enabled
    // one presses the remote conference's key when it has one, else only logs.
    virtual bool actionConference();
    virtual bool actionTransfer();
    virtual bool actionRedial();
    virtual bool moveUp();
    virtual bool moveDown();
    virtual bool moveLeft();
    virtual bool moveRight();
    // An account key: the account becomes current (taking the line is the function keys').
    virtual bool actionAccount(int account);
    // The volume keys: while the pop-up is up the volume steps by one (with the ring-tone
    // sample while idle); the pop-up is then shown, so a first key only brings it up.
    virtual bool actionIncreaseVolume(VolumeViewWidget *volumeWidget);
    virtual bool actionDecreaseVolume(VolumeViewWidget *volumeWidget);
    // Shows the "UpgradeFW" screen.
    virtual bool processUpgradeStatus(const uint8_t *payload);

signals:
    // The screen asks to be shown; the screen stack shows it.
    void enterToScreen(ScreenMsg *message);

protected:
    void setName(const QString &name) { m_name = name; }
    // Logs "%s(): [Screen: %s] Ignore"; returns false.
    bool ignore(const char *function) const;
    // A label in the main area, one line below the other.
    QLabel *addLine(const QString &objectName);

private:
    bool stepVolume(VolumeViewWidget *volumeWidget, bool up, const char *function);

    QString m_name = "unknown";
    // Children of the window, which may go first.
    QPointer<QWidget> m_top;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_bottom;
    bool m_shown = false;
};
