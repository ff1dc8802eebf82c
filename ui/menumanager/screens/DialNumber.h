// The dial-number screen: collects the typed digits and shows them; the dial key (OK)
// places the call through the calls manager.
#pragma once

#include <string>

#include "menumanager/screens/BaseScreen.h"

class DialNumber : public BaseScreen {
    Q_OBJECT
public:
    explicit DialNumber(QWidget *window);

    QString getName() const override { return "DialNumber"; }
    void enter(ScreenMsg *message) override;
    const std::string &number() const { return m_number; }

    bool pressDigit(char digit) override;
    // Dials the number.
    bool actionOk() override;
    // Removes the last digit; with none left, leaves the screen.
    bool actionBack() override;

private:
    void showNumber();

    std::string m_number;
    QLabel *m_text;
};
