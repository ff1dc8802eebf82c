// The screen of a call the phone places, until it is answered or fails: the called party,
// the progress texts, the phone's own ringback, DTMF for digits typed meanwhile, and the
// hand-over of an attended transfer while the consultation call rings.
#pragma once

#include "menumanager/screens/BaseCallScreen.h"

class CallAnimation;
class CWDialNumber;

class OutcomingCall : public BaseCallScreen {
    Q_OBJECT
public:
    OutcomingCall(MenuConfig::MenuScreen *config, MenuWindow *window);

    void enter(ScreenMsg *message) override;
    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionGroupListening() override;
    bool processVoIPCallChangeUserInfo(const uint8_t *payload) override;
    bool processVoIPCallTrying(const uint8_t *payload) override;
    // Payload: call id, then the flag "no early media": the phone rings back itself.
    bool processVoIPCallRinging(const uint8_t *payload) override;
    void pressDigit(char digit) override;

    ScrollLabel *stateLine() const { return m_state; }
    CWDialNumber *dtmfDisplay() const { return m_dtmf; }

public slots:
    void show(ScreenMsg *message) override;
    void actionEndCall() override;
    // Hands an attended transfer over to this ringing party.
    void actionTransfer() override;

private slots:
    void hideDial(bool visible);

private:
    // The progress text of the state the SIP program last wrote into the call's row, which
    // it writes before each progress event; frameKey's when the row shows none. The ringing
    // event comes by another road than the trying event, so the two may be handled in
    // either order: the text follows the row, not the order.
    void showProgress(const char *frameKey);
    // This call is part of a prepared attended transfer that is not ending.
    bool handsOverTransfer() const;
    // The key of the active device again: hand-over, the handset when lifted, else the end.
    void releaseDevice();

    ScrollLabel *m_state;
    CWDialNumber *m_dtmf;
    CallAnimation *m_arrows;
};
