// The screen of a local conference (the two calls the phone mixes), listed under the
// conference's call id: both calls' names, hold and resume of both, and the end.
#pragma once

#include "menumanager/screens/BaseCallScreen.h"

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

    void enter(ScreenMsg *message) override;
    bool actionOnhook() override;
    void updateSoftkeys() override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionEndCall() override;
    void actionHold() override;
    void actionConference() override;
    void actionForwardCall(QString forwardNmb) override;

signals:
    void unHold(int callId);

private:
    CallWidget *m_second;
    CWMiddleAnsweredCall *m_middle;
    int m_secondCallId = -1;
    bool m_conferenceHeld = false;
};
