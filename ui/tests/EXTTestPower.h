// The expansion-module power test: the tester short-circuits the modules' supply; the test
// passes 1.5 s after the console manager reports the supply down and then up again, and
// fails 1.5 s after the third repeated power-down report. A key leaves it not passed.
#pragma once

#include "tests/TestUnit.h"

#include "console/ExtPowerControl.h"

class QTimer;
namespace ExtConsole {
class ExtConsoleManager;
}

class EXTTestPower : public TestUnit {
    Q_OBJECT
public:
    static constexpr int kMessageMs = 1500;
    // Repeated power-down reports that fail the test once exceeded.
    static constexpr int kRepeatsAllowed = 2;

    // manager: the console manager to follow (the program's when null).
    explicit EXTTestPower(MenuWindow *window, ExtConsole::ExtConsoleManager *manager = nullptr);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override { m_label = description; }

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    void powerStateChanged(ExtConsole::PowerState state);
    void messageTimCallback();

private:
    ExtConsole::ExtConsoleManager &m_manager;
    Label *m_label = nullptr;
    ExtConsole::PowerState m_lastState = ExtConsole::PowerUp;
    QTimer *m_messageTimer;
    // Repeated power-down reports since the last drop; shared by every instance.
    static int s_repeats;
};
