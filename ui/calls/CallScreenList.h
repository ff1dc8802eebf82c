// The per-call screens of the call screen: call ids in the order their screens were added,
// the screen of each id (owned, deleted through deferred deletion) and the current entry,
// which the calls manager always follows. Main (Qt) thread only.
#pragma once

#include <QMap>
#include <QVector>

class BaseCallScreen;
class BaseScreen;
class QWidget;
class ScreenMsg;

class CallScreenList {
public:
    // owner: the main window (not owned).
    explicit CallScreenList(QWidget *owner);
    ~CallScreenList();
    CallScreenList(const CallScreenList &) = delete;
    CallScreenList &operator=(const CallScreenList &) = delete;

    QVector<int> getCallIds() const { return m_ids; }
    bool contains(int callId) const { return m_screens.contains(callId); }
    BaseCallScreen *getScreen(int callId) const { return m_screens.value(callId, nullptr); }
    BaseCallScreen *getCurrentScreen() const;
    // -1 (with an error line) when the list is empty.
    int getCurrentCallId() const;
    BaseCallScreen *getTalkingScreen() const;
    int currentScreenType() const;
    int getIndex() const { return m_index; }

    void setCurrentCallId(int callId);
    void setCurrentByCallId(int callId);
    // Takes ownership of screen and enters it.
    void addScreen(int callId, BaseCallScreen *screen);
    void removeCall(int callId);
    void removeScreen(int callId);
    void hideScreen();
    void enterScreen(BaseCallScreen *screen);
    void deleteScreen(BaseCallScreen *screen);
    // The current screen takes message (may be null) and its position among the calls.
    void show(ScreenMsg *message);
    void showCurrentScreen();
    bool showCurrentIfAny();
    void previousScreen();
    void nextScreen();
    // Form 1: holds the talking calls other than exceptCallId.
    void setTalkingCallToHold(int exceptCallId);
    // Form 2 (endDialling true): also ends the outgoing calls still being set up.
    void setTalkingCallToHold(int exceptCallId, bool endDialling);

    // Passed on to the current screen: true when there is one (actionOnhook: to the first
    // talking call's screen when there is one, and also true without any; the audio keys
    // and the answer: the screen's own answer).
    bool actionConference();
    bool pressDigit(char digit);
    bool onSoftkeyClicked(int key);
    bool actionOffhook(BaseScreen *dialNumber);
    bool actionOnhook();
    bool actionSpeaker(BaseScreen *dialNumber);
    bool actionHeadset(BaseScreen *dialNumber);
    bool actionMute();
    bool actionTransfer();
    bool actionHold();
    bool actionOk();
    bool actionGroupListening();
    bool actionAnswerCall();

private:
    // The current call id given to the calls manager.
    void tellCallsManager() const;

    QWidget *m_owner;
    BaseCallScreen *m_current = nullptr;
    int m_index = -1;
    QVector<int> m_ids;
    QMap<int, BaseCallScreen *> m_screens;
};
