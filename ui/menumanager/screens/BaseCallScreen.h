// The common base of the per-call screens the call screen keeps, one per call: the call
// header and call line, the call's id and account, the end of the call with its time limit
// for the SIP program's answer, and the caller's name from the name sources. Main thread only.
#pragma once

#include "menumanager/screens/Screen.h"
#include "phonebook/Contact.h"

class CWDialNumber;
class CallWidget;
class MenuWindow;
class QTimer;
class ScrollLabel;
class TopCallWidget;
namespace MenuConfig {
class MenuScreen;
}

class BaseCallScreen : public Screen {
    Q_OBJECT
public:
    // The SIP program's time to confirm an end or a forward, with and without the network.
    static constexpr int kResponseMs = 2000;
    static constexpr int kResponseOfflineMs = 200;

    BaseCallScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~BaseCallScreen() override;

    // "current/total" in the header; hidden below two calls.
    virtual void setCallCounter(int number, int total);
    // The SIP program reported the end: the screen goes (busyTime is for the screens that
    // linger after a remote hang-up).
    virtual void processEndAll(int busyTime);
    virtual void updateSoftkeys() {}
    // The SIP program did not confirm in time.
    virtual void responseTimeout();

    // Also reads the call's account.
    void setCallId(int callId);
    int getCallId() const { return m_callId; }
    int getAccount() const { return m_account; }
    bool isEndRequested() const { return m_endRequested; }
    bool isCallEnded() const { return m_endReported; }
    void setCallEnded() { m_endReported = true; }
    bool isHeld() const { return m_held; }
    void setHeld(bool held) { m_held = held; }

    QString displayedName() const { return m_name; }
    // Without its parentheses.
    QString displayedNumber() const { return m_number; }
    // Both forms drop double quotes: they come from SIP display names.
    void setDisplayedName(const QString &name);
    void setDisplayedName(const char *name);
    void setDisplayedNumber(const QString &number);
    QString ldapName() const { return m_ldapName; }
    // The first name of the configured name sources, else the number; stored in the row.
    void updateName();

    TopCallWidget *header() const { return m_header; }
    CallWidget *callLine() const { return m_line; }
    bool isResponsePending() const;

    void updateLanguage() override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionMute() override;
    void actionEndCall() override;
    virtual void actionForwardCall(QString forwardNmb);
    virtual void changeNameFromPhoneBook(Contact contact);
    void changeLDAPName(Contact contact);

signals:
    void callEnded(int callId, bool earlyEnd);

protected:
    // A line of the call screen's state texts: centred, scrolling while shown.
    static ScrollLabel *makeStateLine(const char *objectName);
    // Shows a localisation key's text on a line and keeps the key for a language switch;
    // a missing key leaves the line as it is.
    void setLineText(ScrollLabel *line, const char *key);
    // The user-info update of a ringing or answered call: the payload's number, the name of
    // the name sources, else the payload's name.
    bool applyUserInfo(const uint8_t *payload);
    void startResponseTimer(int ms);
    // The SIP program's time to confirm an end, by the network state.
    static int responseTime();
    void setEndRequested() { m_endRequested = true; }
    void showFunctionKeys(bool shown);
    MenuWindow *window() const { return m_window; }

    // Audio paths.
    static bool inStandby();
    static uint8_t audioMode();
    static void setAudioMode(uint8_t mode);
    // Handset and handset group listening swap, headset and headset group listening swap.
    static void swapGroupListening();

    // The audio keys of a talking call (answered and conference screens). Putting the
    // device down hands over a transfer under way, else ends the call unless it is held;
    // the speaker or headset key gives way to a lifted handset.
    bool talkingOffhook();
    bool talkingOnhook();
    bool talkingSpeaker();
    bool talkingHeadset();
    bool handsOverTransfer() const;
    // Held, or in a transfer under way: putting the device down leaves the call up.
    bool keptOnRelease() const;
    void releaseDevice();
    // A dialling key on the call: while it is held the dial-number screen opens with the key,
    // else the key goes into the call as DTMF and onto display. False with no call left.
    bool dialKeyIntoCall(char digit, CWDialNumber *display);
    // The key posted to the window as a keypad press; false for a character that is none.
    static bool postDialKey(char digit);
    // A character the keypad has (digits, '*', '#'); logs any other.
    static bool isDialKey(char digit);
    // The key handed to window at once as a keypad press: posted, it would come after the
    // keys already queued behind the one being handled and change the number's order.
    static void sendDialKey(MenuWindow *window, char digit);

private:
    void showCallLine();

    TopCallWidget *m_header;
    CallWidget *m_line;
    QTimer *m_responseTimer;
    int m_callId = -1;
    int m_account = 1;
    QString m_ldapName;
    QString m_name;
    QString m_number;
    MenuWindow *m_window;
    bool m_endRequested = false;
    bool m_endReported = false;
    bool m_held = false;
    std::vector<std::pair<ScrollLabel *, const std::string *>> m_lineTexts;
};
