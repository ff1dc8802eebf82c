// The persistent container of the per-call screens ("CallScreen"): one CallScreenList, the
// screens of calls started here or elsewhere, and the key actions passed on to the current
// call's screen. Main thread only.
#pragma once

#include <memory>

#include <vector>

#include "calls/CallScreenList.h"
#include "calls/LocalConference.h"
#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class ConfigObject;
}

class CallScreen : public BaseScreen {
    Q_OBJECT
public:
    explicit CallScreen(QWidget *window);
    ~CallScreen() override;

    QString getName() const override { return "CallScreen"; }
    void enter(ScreenMsg *message) override;
    void show(ScreenMsg *message) override;
    void hide() override;

    // The four call-screen configurations (not owned; may be null).
    void setIncomingCallConfig(MenuConfig::ConfigObject *config) { m_incomingConfig = config; }
    void setAnsweredCallConfig(MenuConfig::ConfigObject *config) { m_answeredConfig = config; }
    void setOutcomingCallConfig(MenuConfig::ConfigObject *config) { m_outcomingConfig = config; }
    void setLocalConferenceConfig(MenuConfig::ConfigObject *config) { m_conferenceConfig = config; }

    void addIncomingCall(int callId);
    void addOutcomingCall(int callId);
    // Forgets the call's screen (deleted later); a transfer that involved the call stops.
    void removeCall(int callId);
    // One screen per visible call at start-up.
    void restoreCallScreens();
    void setCurrentByCallId(int callId);
    // -1 when no call screen is shown.
    int getCurrentCallId() const;
    // The call has no view here, or the calls manager no longer has it.
    bool isCallEnded(int callId) const;
    int currentScreenType() const;
    CallScreenList *getCallScreenList() { return &m_list; }

    void processVoIPCallSendInvite(const uint8_t *payload) override;
    bool processVoIPEndCall(const uint8_t *payload) override;
    bool processVoIPCallTalking(const uint8_t *payload) override;
    // The local conference hears of every new call state; the offers go on (false).
    bool processVoIPCallRinging(const uint8_t *payload) override;
    bool processVoIPCallHold(const uint8_t *payload) override;
    // The SIP program's new state of a call (the window reads the id: the same notice also
    // carries do-not-disturb changes, two bytes that name no call).
    void newCallState(int callId);
    // earlyEnd: the call ended before it was shown.
    void processCallTermination(int callId, bool earlyEnd);
    void endTransferedCall();

    bool actionAnswerCall() override { return m_list.actionAnswerCall(); }
    bool actionOffhook(BaseScreen *dialNumber) override { return m_list.actionOffhook(dialNumber); }
    bool actionOnhook() override { return m_list.actionOnhook(); }
    bool actionSpeaker(BaseScreen *dialNumber) override { return m_list.actionSpeaker(dialNumber); }
    bool actionHeadset(BaseScreen *dialNumber) override { return m_list.actionHeadset(dialNumber); }
    void actionMute() override { m_list.actionMute(); }
    void actionGroupListening() override { m_list.actionGroupListening(); }
    void pressDigit(char digit) override { m_list.pressDigit(digit); }
    void onSoftkeyClicked(int key) override { m_list.onSoftkeyClicked(key); }
    void actionOk() override { m_list.actionOk(); }
    void actionHold() override { m_list.actionHold(); }
    void actionConference() override { m_list.actionConference(); }
    void actionTransfer() override { m_list.actionTransfer(); }
    void moveUp() override;
    void moveDown() override;

public slots:
    // The local conference's screen (call id -1) takes the place of its calls' screens
    // (CREATE), gives it back to the calls still there (SPLIT); DESTROY ends the calls,
    // and the screen goes when the last of them has left the conference.
    void processLocalConference(LocalConference::Action action, std::vector<int> callIds);

private:
    // The local conference hears of the call's new state.
    static void conferenceStatus(int callId);
    // Screens again for the listed calls that still exist (other than exceptCallId).
    void restoreScreens(const std::vector<int> &callIds, int exceptCallId);
    void addCall(int callId, int type);
    // The next call's screen, or the call screen is left when no call is left.
    void showNextOrLeave();

    QWidget *m_window;
    CallScreenList m_list;
    MenuConfig::ConfigObject *m_incomingConfig = nullptr;
    MenuConfig::ConfigObject *m_answeredConfig = nullptr;
    MenuConfig::ConfigObject *m_outcomingConfig = nullptr;
    MenuConfig::ConfigObject *m_conferenceConfig = nullptr;
};
