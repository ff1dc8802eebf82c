// The screen of a local conference (the two calls the phone mixes), listed under the
// conference's call id: both calls' names, the talk time, hold and resume of both, the
// digits sent into the first call, and the end.
#pragma once

#include "menumanager/screens/BaseCallScreen.h"

class CWDialNumber;
class CWMiddleAnsweredCall;

class ConferenceScreen : public BaseCallScreen {
    Q_OBJECT
public:
    ConferenceScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    void setSecondCallId(int callId) { m_secondCallId = callId; }
    int getSecondCallId() const { return m_secondCallId; }
    // Each line without a name takes its call's contact name, else its number.
    void updateCallNames();
    bool isConferenceHeld() const { return m_conferenceHeld; }
    CallWidget *secondLine() const { return m_second; }
    CWMiddleAnsweredCall *middle() const { return m_middle; }
    CWDialNumber *dtmfDisplay() const { return m_dtmf; }

    void enter(ScreenMsg *message) override;
    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionGroupListening() override;
    // DTMF into the first call; while held, the dial-number screen with the key; with no
    // call left, a keypad press of the window.
    void pressDigit(char digit) override;
    void updateSoftkeys() override;
    void responseTimeout() override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionEndCall() override;
    void actionHold() override;
    void actionConference() override;
    void actionForwardCall(QString forwardNmb) override;
    // The second call's name from the phonebook; the first call's through the base.
    void changeNameFromPhoneBook(Contact contact) override;

signals:
    void unHold(int callId);

private:
    CallWidget *m_second;
    CWMiddleAnsweredCall *m_middle;
    CWDialNumber *m_dtmf;
    int m_secondCallId = -1;
    bool m_conferenceHeld = false;
};
