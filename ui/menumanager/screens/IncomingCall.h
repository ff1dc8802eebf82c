// The screen of a ringing incoming call: who calls (and from where it was diverted), the
// ring or call-waiting tone, and answering, rejecting, forwarding or silencing the call.
#pragma once

#include "menumanager/screens/BaseCallScreen.h"

class CallAnimation;
class CallEntity;

class IncomingCall : public BaseCallScreen {
    Q_OBJECT
public:
    IncomingCall(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~IncomingCall() override;

    // Not brought forward while a number is being dialled.
    void enter(ScreenMsg *message) override;
    // The handset answers only when no other call holds an audio path.
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    bool actionAnswerCall() override;
    void actionGroupListening() override;
    bool processVoIPCallChangeUserInfo(const uint8_t *payload) override;
    void actionOk() override;
    // Opens "Forward" with this call as the call to forward.
    void actionTransfer() override;
    void actionRingMute() override;

    void showDiversion(const CallEntity &call);
    bool isRingMuted() const { return m_ringMuted; }
    ScrollLabel *stateLine() const { return m_state; }
    ScrollLabel *diversionLine() const { return m_diversion; }

signals:
    void answer(int callId);

public slots:
    void show(ScreenMsg *message) override;
    void changeLDAPDiversion(Contact contact);

private:
    // The audio path is chosen: the establishing text, then the answer.
    void answerWith(uint8_t mode);
    void emitAnswer();
    // Wherever the menu description put it.
    void hideRingMuteKey();

    CallAnimation *m_arrows;
    ScrollLabel *m_state;
    ScrollLabel *m_diversion;
    bool m_ringMuted = false;
};
