// The one screen on the stack for all calls ("CallScreen"): a per-call screen for each
// call (incoming, outgoing, answered, or the local conference under -1), made and replaced
// as the SIP program reports the calls' states, the current one shown in this screen's
// three containers; keys go to the current one, and call failures become texts on the
// error screen with the busy tone. Main thread only.
#pragma once

#include <set>
#include <vector>

#include "calls/CallScreenList.h"
#include "calls/LocalConference.h"
#include "menumanager/screens/BaseScreen.h"

class AnsweredCall;
class BaseCallScreen;
class MenuWindow;
namespace MenuConfig {
class ConfigObject;
class MenuScreen;
}

class CallScreen : public BaseScreen {
    Q_OBJECT
public:
    // window: the main window, or any widget that holds the screen areas in tests.
    explicit CallScreen(QWidget *window);
    ~CallScreen() override;

    QString getName() const override { return "CallScreen"; }
    void enter(ScreenMsg *message) override;
    void exit() override;

    // The four per-call configurations (not owned); one of another kind counts as none,
    // and no screen of a kind without configuration is made.
    void setIncomingCallConfig(MenuConfig::ConfigObject *config);
    void setOutcomingCallConfig(MenuConfig::ConfigObject *config);
    void setAnsweredCallConfig(MenuConfig::ConfigObject *config);
    void setLocalConferenceConfig(MenuConfig::ConfigObject *config);
    MenuConfig::MenuScreen *answeredCallConfig() const { return m_answeredConfig; }

    // A per-call screen of a kind (BaseScreen::incomingCall ...) for a call, its widgets in
    // this screen's containers and its end wired to processCallTermination; not listed.
    // Null without the kind's configuration.
    BaseCallScreen *createCallScreen(int type, int callId);
    void addIncomingCall(int callId);
    void addOutcomingCall(int callId);
    void initAnsweredCallScreen(MenuConfig::MenuScreen *config, int callId);
    void createLocalConferenceScreen(int firstCallId, int secondCallId);
    // Forgets the call's screen (deleted later); a transfer that involved the call stops.
    void removeCall(int callId);
    // Screens for the calls that exist at start-up.
    void restoreCallScreens();
    // Leaves "Transfer", then shows the current call, or leaves the call screen.
    void nextScreen();
    // The SIP program started (again) and emptied the Calls table: the screens of calls it
    // no longer lists go with their voice streams, without failure texts, and with no call
    // left the stack returns to the idle screen. The calls cache must be read afresh.
    void dropGoneCalls();

    void setCurrentByCallId(int callId);
    // -1 when no call screen is listed.
    int getCurrentCallId() const;
    // The call's screen saw its end reported, or the call has no screen.
    bool isCallEnded(int callId) const;
    // 3, 4, 5 or 6 by the current per-call screen; 88 without one.
    int currentScreenType() const;
    CallScreenList *getCallScreenList() { return &m_list; }
    void setHoldState(int callId, bool held);
    int errorShowAndBusyToneTime() const { return m_errorShowAndBusyToneTime; }

    // The failure text of an ended call from its history row; empty when there is none.
    static QString endCallReasonText(int historyId);

    void processVoIPCallSendInvite(const uint8_t *payload) override;
    bool processVoIPEndCall(const uint8_t *payload) override;
    bool processVoIPInternalError(const uint8_t *payload) override;
    bool processVoIPCallChangeUserInfo(const uint8_t *payload) override;
    bool processVoIPCallTrying(const uint8_t *payload) override;
    bool processVoIPCallRinging(const uint8_t *payload) override;
    bool processVoIPCallTalking(const uint8_t *payload) override;
    bool processVoIPCallHold(const uint8_t *payload) override;
    // payload: call id and state, or null for a notice that names no call.
    bool processNewCallState(const uint8_t *payload) override;
    // A transfer's outcome.
    bool processVoIPNotifyResponse(const uint8_t *payload) override;
    bool processCommandResponse(const uint8_t *payload) override;

    bool actionAnswerCall() override { return m_list.actionAnswerCall(); }
    bool actionOffhook(BaseScreen *dialNumber) override { return m_list.actionOffhook(dialNumber); }
    bool actionOnhook() override { return m_list.actionOnhook(); }
    bool actionSpeaker(BaseScreen *dialNumber) override { return m_list.actionSpeaker(dialNumber); }
    bool actionHeadset(BaseScreen *dialNumber) override { return m_list.actionHeadset(dialNumber); }
    void actionMute() override { m_list.actionMute(); }
    void actionGroupListening() override { m_list.actionGroupListening(); }
    // Answers, shows or dials on the account, by what the account's calls are doing.
    void actionAccount(int account) override;
    void pressDigit(char digit) override { m_list.pressDigit(digit); }
    void onSoftkeyClicked(int key) override { m_list.onSoftkeyClicked(key); }
    void moveUp() override;
    void moveDown() override;
    void configNotify(const ObserverKeyList &keys) override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionOk() override { m_list.actionOk(); }
    // Ends the current call when its bar offers "buttonEndCall".
    void actionBack() override;
    void actionTransfer() override { m_list.actionTransfer(); }
    void actionHold() override { m_list.actionHold(); }
    void actionConference() override { m_list.actionConference(); }
    void updateLanguage() override;

    // A per-call screen's end; earlyEnd: the SIP program did not confirm it in time.
    void processCallTermination(int callId, bool earlyEnd);
    // The transfer went to the SIP program: both calls' screens stay, as in transfer, until
    // the outcome.
    void endTransferedCall();
    void answer(int callId);
    // The call was resumed: every other talking call is held.
    void unHold(int callId);
    void processLocalConference(LocalConference::Action action, std::vector<int> callIds);

private:
    // The error screen with a call-failure text (close cascade); busy: with the busy tone
    // unless the display time is 0.
    void showFailure(const QString &text, bool busy);
    QString internalErrorText() const;
    // "Transfer failed: 486 Busy Here" in the user's language.
    static QString transferFailedText(int code);
    // A transfer ended without handing the calls on: every call hidden for it is shown again.
    void keepTransferCalls();
    AnsweredCall *makeAnsweredCall(MenuConfig::MenuScreen *config, int callId);
    // Its widgets into the containers, its end wired, its call id set.
    BaseCallScreen *adopt(BaseCallScreen *screen, int callId);
    void readErrorTime();

    QWidget *m_window;
    MenuWindow *m_menuWindow;
    CallScreenList m_list;
    CustomQWidget *m_containers[3];
    MenuConfig::MenuScreen *m_incomingConfig = nullptr;
    MenuConfig::MenuScreen *m_outcomingConfig = nullptr;
    MenuConfig::MenuScreen *m_answeredConfig = nullptr;
    MenuConfig::MenuScreen *m_conferenceConfig = nullptr;
    bool m_errorShown = false;
    std::set<int> m_transferring; // calls handed to the SIP program's transfer, no outcome yet
    int m_errorShowAndBusyToneTime;
    const std::list<std::string> m_observedKeys;
};
