// The screen of a call that talks or is held: talk timer and hold state, hold and resume
// (with the media engine told at once), DTMF, transfer, conference, end, and the busy
// state that lingers after a remote hang-up.
#pragma once

#include <QDateTime>

#include "menumanager/screens/BaseCallScreen.h"

class CWDialNumber;
class CWMiddleAnsweredCall;

class AnsweredCall : public BaseCallScreen {
    Q_OBJECT
public:
    enum ConferenceKind { localConference = 0, remoteConference = 1, noConference = 2 };
    enum MiddleState { stateActive = 0, stateHeld = 1, stateTerminated = 2 };

    AnsweredCall(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~AnsweredCall() override;

    // The talk timer's value: the time since the talk started (UTC), never negative.
    static QDateTime talkTime(const QDateTime &startUtc, const QDateTime &nowUtc);

    void setConferenceAllowed(bool allowed) { m_conferenceNotAllowed = !allowed; }
    bool isConferenceAllowed() const { return !m_conferenceNotAllowed; }
    void setConferenceKind(int kind) { m_conferenceKind = kind; }
    int conferenceKind() const { return m_conferenceKind; }
    void setHoldFailed(bool failed);
    bool isHoldFailed() const { return m_holdFailed; }
    void setHeldIcon(bool held);
    bool isBusy() const { return m_busyTimer != 0; }

    void enter(ScreenMsg *message) override;
    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionGroupListening() override;
    bool processVoIPCallChangeUserInfo(const uint8_t *payload) override;
    // A refused hold (403 or 488) of this held call.
    bool processCommandResponse(const uint8_t *payload) override;
    void pressDigit(char digit) override;
    void processEndAll(int busyTime) override;
    void updateSoftkeys() override;

    CWMiddleAnsweredCall *middle() const { return m_middle; }
    ScrollLabel *stateLine() const { return m_state; }
    CWDialNumber *dtmfDisplay() const { return m_dtmf; }

signals:
    void unHold(int callId);

public slots:
    void show(ScreenMsg *message) override;
    // Ends the busy state.
    void actionBack() override;
    void actionEndCall() override;
    void actionTransfer() override;
    void actionHold() override;
    void actionConference() override;
    void changedRConferenceInfo(QString confState, int conferenceCallId);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startLocalConference();
    QString transferKey() const;
    QString conferenceKey() const;
    // The call is in a remote conference that is under way on its account.
    bool inActiveRemoteConference() const;
    void stopBusy();

    int m_busyTimer = 0;
    bool m_conferenceNotAllowed = false;
    bool m_holdFailed = false;
    int m_conferenceKind = noConference;
    CWMiddleAnsweredCall *m_middle;
    ScrollLabel *m_state;
    CWDialNumber *m_dtmf;
};
