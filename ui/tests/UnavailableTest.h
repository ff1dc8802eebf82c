// The place of a test this build does not have: it says so, never passes (its result stays
// "Not passed"), and lets the tester move on (→, Back) or back (Left).
#pragma once

#include "tests/TestUnit.h"

class QLabel;

class UnavailableTest : public TestUnit {
    Q_OBJECT
public:
    // number: the test's number on screen (position + 1).
    UnavailableTest(MenuWindow *window, int number, const std::string &name, const std::string &resultName,
                    bool hasDescription);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

    QString text() const;

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}

private:
    QLabel *m_notice;
    int m_number;
};
