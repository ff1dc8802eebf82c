// "Forward": the number a ringing incoming call is forwarded to (or, for an answered call,
// the consultation call of a transfer). While it is up the calls manager is in transfer
// mode, so the current account's dial plan hands a completed number to the transfer.
// Made anew by the screen factory each time it opens.
#pragma once

#include <string>

#include "menumanager/screens/BaseScreen.h"

namespace MenuConfig {
class MenuScreen;
}

class Forward : public BaseScreen {
    Q_OBJECT
public:
    Forward(MenuConfig::MenuScreen *config, QWidget *window);

    QString getName() const override { return "Forward"; }
    const std::string &number() const { return m_number; }

    // Holds the other calls, starts the dial tone and the plan afresh, transfer mode on.
    void show(ScreenMsg *message) override;
    void hide() override;
    // Transfer mode off.
    void exit() override;
    void pressDigit(char digit) override;
    // Forwards a ringing call, else places the consultation call.
    void actionOk() override;
    // Removes the last digit; with none left, gives up the transfer and leaves.
    void actionBack() override;
    // The current account's key gives up the transfer.
    void actionAccount(int account) override;
    // The forward (or blind transfer) to the typed number.
    void actionTransfer() override;
    // The transfer call ended: back to the call screen. Other screens see it too (false).
    bool processVoIPEndCall(const uint8_t *payload) override;

private:
    void showNumber();
    void makeCall();
    void leave();

    std::string m_number;
    QLabel *m_call;
    QLabel *m_text;
};
