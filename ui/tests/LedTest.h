// The LED test: all LEDs alternating red and green every 500 ms, or all green, or all red,
// chosen with the soft keys; the tester confirms with Ok or reports a fault.
#pragma once

#include "tests/TestUnit.h"

class QTimer;

class LedTest : public TestUnit {
    Q_OBJECT
public:
    enum LedMode { Red = 0, Green = 1, Off = 2 };
    static constexpr int kSwapMs = 500;

    explicit LedTest(MenuWindow *window);

    void start() override;
    void stop() override;
    // Starts the alternation already: the tester sees it while reading.
    void showDescription(Label *description) override;

    int ledMode() const { return m_mode; }
    bool swapping() const;

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    void ledSwap();

private:
    void automaticMode();

    QTimer *m_swap;
    int m_mode = Green;
};
