// The dial-number screen: the number entry under the dial header. Every typed digit goes to
// the current account's dial plan, which may dial on its own; the make-call key dials at
// once, OK asks the plan to decide now. While it is up every other call is held, and the
// account's hotline calls its number when nothing is typed in time. Persistent.
#pragma once

#include <string>

#include "menumanager/screens/Screen.h"

class InputNumberWidget;
class QTimer;
class TopDialWidget;

class DialNumber : public Screen {
    Q_OBJECT
public:
    // config: the entry "DialNumber" (may be null); window: may be null outside the program.
    DialNumber(MenuConfig::ScreenConfig *config, MenuWindow *window);

    QString getName() const override { return "DialNumber"; }
    // The typed number, UTF-8.
    std::string number() const;
    InputNumberWidget *entry() const { return m_entry; }
    bool isHotlineRunning() const;
    // "StopDialAtHash" of the current account: '#' ends the number.
    static bool stopDialAtHash();
    // The plan when it is in force, else the local conference's next party, else directly.
    void callNumber(const std::string &number);

    void enter(ScreenMsg *message) override;
    void exit() override;
    bool actionOffhook(BaseScreen *dialNumber) override;
    bool actionOnhook() override;
    bool actionSpeaker(BaseScreen *dialNumber) override;
    bool actionHeadset(BaseScreen *dialNumber) override;
    void actionMakeCall() override;
    void actionMute() override;
    // The current account's key leaves; another account's key makes it current and its plan
    // analyses the digits already typed.
    void actionAccount(int account) override;
    void actionGroupListening() override;
    void moveLeft() override;
    void moveRight() override;
    // Leaves; false, so that the call screen below handles the end too.
    bool processVoIPEndCall(const uint8_t *payload) override;
    void pressDigit(char digit) override;

public slots:
    void show(ScreenMsg *message) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void actionBackspace() override;
    void actionTransfer() override;

private:
    void startHotline();
    void hotlineTimeout();
    // A running hotline timer starts again with its interval.
    void restartHotline();
    void reapplyDialplan();
    void cursorStep(int direction);

    TopDialWidget *m_header;
    InputNumberWidget *m_entry;
    QTimer *m_hotline;
    int m_hotlineTimeout = 0;
    MenuWindow *m_window;
};
