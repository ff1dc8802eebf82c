// The interface of every screen: entering, leaving, showing and hiding, the keys the window
// routes and the events of other programs offered to the stacked screens. Everything a
// screen does not override is logged as ignored; an event offer then answers false so the
// screens below still get it. A screen supplies the widgets of the window's header, body
// and soft-key areas and owns them. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MQPackage.h"
#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/screens/ScreenMsg.h"

class Audio;
class QLabel;
class Softkey;
class VolumeViewWidget;

class BaseScreen : public QObject, public IObserver {
    Q_OBJECT
public:
    enum Type { incomingCall = 3, answeredCall = 4, outcomingCall = 5, localConference = 6, noType = 88 };

    BaseScreen();
    // Deletes the three area widgets that are set.
    ~BaseScreen() override;

    // The screen takes ownership; a widget set before is not deleted.
    void setTopWidget(CustomQWidget *widget) { m_top = widget; }
    void setMainWidget(CustomQWidget *widget) { m_main = widget; }
    void setBottomWidget(CustomQWidget *widget) { m_bottom = widget; }
    CustomQWidget *getTopWidget() const { return m_top; }
    CustomQWidget *getMainWidget() const { return m_main; }
    CustomQWidget *getBottomWidget() const { return m_bottom; }
    bool isShown() const { return m_shown; }

    // The screen becomes current; it owns message (may be null). Default: show.
    virtual void enter(ScreenMsg *message);
    // The screen leaves the stack. Default: hide.
    virtual void exit();

    // The audio keys, offered from the top down: true when handled. dialNumber is the
    // persistent dial-number screen, the one to open when the key starts a call.
    virtual bool actionOffhook(BaseScreen *dialNumber);
    virtual bool actionOnhook();
    virtual bool actionSpeaker(BaseScreen *dialNumber);
    virtual bool actionHeadset(BaseScreen *dialNumber);
    virtual bool actionAnswerCall();
    virtual void actionMakeCall();
    // Opens "UpgradeFW".
    virtual void processUpgradeStatus();
    // Toggles the microphone while KeepMute is on, a call exists or "DialNumber" is stacked.
    virtual void actionMute();
    virtual void actionRedial();
    // An account key: the account becomes current and the key that takes the line in the
    // current audio mode is posted to the window.
    virtual void actionAccount(int account);
    virtual void actionGroupListening();
    virtual void moveUp();
    virtual void moveDown();
    virtual void moveLeft();
    virtual void moveRight();

    // Events of other programs (payload without its command byte): true when handled.
    virtual bool processVoIPCallReceiveInvite(const uint8_t *payload);
    virtual void processVoIPCallSendInvite(const uint8_t *payload);
    virtual bool processVoIPEndCall(const uint8_t *payload);
    virtual bool processVoIPInternalError(const uint8_t *payload);
    virtual bool processVoIPCallChangeUserInfo(const uint8_t *payload);
    virtual bool processVoIPCallTrying(const uint8_t *payload);
    virtual bool processVoIPCallRinging(const uint8_t *payload);
    virtual bool processVoIPCallTalking(const uint8_t *payload);
    virtual bool processVoIPCallHold(const uint8_t *payload);
    // Answers false without a log line.
    virtual bool processNewCallState(const uint8_t *payload);
    virtual bool processVoIPNotifyResponse(const uint8_t *payload);
    // Answers true: the answer goes no further than the first screen.
    virtual bool processRemoteBookUpdateResponse(const MQPackage *package);
    virtual bool processCommandResponse(const uint8_t *payload);

    // The top screen's keys.
    virtual void pressDigit(char digit);
    // key: Qt::Key_F1 to Qt::Key_F4.
    virtual void onSoftkeyClicked(int key);
    void configNotify(const ObserverKeyList &keys) override;

    // The menu-tree node name; "unknown" here.
    virtual QString getName() const;
    virtual int getType() const;
    virtual QString getLabel() const;

public slots:
    // Deletes message (may be null), then shows the area widgets.
    virtual void show(ScreenMsg *message);
    void show() { show(nullptr); }
    virtual void hide();
    virtual void actionChangeAccount();
    virtual void actionOk();
    virtual void actionBack();
    // Opens the soft key's target screen.
    virtual void actionGoTo(Softkey *softkey);
    virtual void actionIncrease();
    virtual void actionDecrease();
    virtual void actionBackspace();
    virtual void actionEndCall();
    virtual void actionTransfer();
    virtual void actionRingMute();
    virtual void actionHold();
    // For the current account: a disabled account shows "loc.accountDisabled"; an enabled
    // one presses the remote conference's key when it has one, else only logs.
    virtual void actionConference();
    virtual void actionChangeKeyboardLayout(Softkey *softkey);
    virtual void actionSave();
    // While the pop-up is up the volume steps by one (with the ring-tone sample while
    // idle); the pop-up is then shown, so a first key only brings it up.
    virtual void actionIncreaseVolume(VolumeViewWidget *volumeWidget);
    virtual void actionDecreaseVolume(VolumeViewWidget *volumeWidget);
    virtual void actionLayoutDialTransfer();
    virtual void actionPlay();
    virtual void actionStop();
    virtual void actionSetAll();
    virtual void updateLanguage();

signals:
    // The screen asks to be brought to the top; the screen stack shows it.
    void enterToScreen(ScreenMsg *msg);
    void enterToScreen();
    // The keyboard layout of an input line, for the layout soft key.
    void changeKeyboardLayout(QString text);

protected:
    // Logs "%s(): [Screen: %s] Ignore"; answers false.
    bool ignore(const char *function) const;
    // A centred line of text in a plain body, made on first use; for the screens that show
    // a few lines only.
    QLabel *addLine(const QString &objectName);

    Audio *m_audio;

private:
    void stepVolume(VolumeViewWidget *volumeWidget, bool up);

    // Children of the window's areas once attached: the window may be destroyed first.
    QPointer<CustomQWidget> m_top;
    QPointer<CustomQWidget> m_main;
    QPointer<CustomQWidget> m_bottom;
    bool m_shown = false;
};
