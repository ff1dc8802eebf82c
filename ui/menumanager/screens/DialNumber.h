// The dial-number screen: collects the typed digits and shows them, and hands every change
// to the current account's dial plan, which may dial on its own; the dial key (OK) asks the
// plan to dial now, or calls the number directly when the account has no plan.
#pragma once

#include <string>

#include "menumanager/screens/Screen.h"

class DialNumber : public Screen {
    Q_OBJECT
public:
    // config: the entry "DialNumber" (may be null).
    DialNumber(MenuConfig::ScreenConfig *config, MenuWindow *window);

    QString getName() const override { return "DialNumber"; }
    void enter(ScreenMsg *message) override;
    // Forgets the number in progress in the dial plan.
    void exit() override;
    const std::string &number() const { return m_number; }
    // "StopDialAtHash" of the current account: '#' ends the number.
    static bool stopDialAtHash();

    void pressDigit(char digit) override;
    // Dials the number.
    void actionOk() override;
    // Removes the last digit; with none left, leaves the screen.
    void actionBack() override;
    // The account key: the account becomes current and its plan starts afresh; every
    // other enabled account's plan forgets the number.
    void actionAccount(int account) override;
    // Keep the number; the plan's inter-digit timers start again.
    void moveLeft() override;
    void moveRight() override;

private:
    void showNumber();
    bool keepNumber();

    std::string m_number;
    QLabel *m_text;
};
