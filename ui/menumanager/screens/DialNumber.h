// The dial-number screen: collects the typed digits and shows them, and hands every change
// to the current account's dial plan, which may dial on its own; the dial key (OK) asks the
// plan to dial now, or calls the number directly when the account has no plan.
#pragma once

#include <string>

#include "menumanager/screens/BaseScreen.h"

class DialNumber : public BaseScreen {
    Q_OBJECT
public:
    explicit DialNumber(QWidget *window);

    QString getName() const override { return "DialNumber"; }
    void enter(ScreenMsg *message) override;
    // Forgets the number in progress in the dial plan.
    void exit() override;
    const std::string &number() const { return m_number; }
    // "StopDialAtHash" of the current account: '#' ends the number.
    static bool stopDialAtHash();

    bool pressDigit(char digit) override;
    // Dials the number.
    bool actionOk() override;
    // Removes the last digit; with none left, leaves the screen.
    bool actionBack() override;
    // The account key: the account becomes current and its plan starts afresh; every
    // other enabled account's plan forgets the number.
    bool actionAccount(int account) override;
    // Keep the number; the plan's inter-digit timers start again.
    bool moveLeft() override;
    bool moveRight() override;

private:
    void showNumber();
    bool keepNumber();

    std::string m_number;
    QLabel *m_text;
};
