// The USB test: finds a drive with blkid and runs the drive check on it (USBCheck), showing
// its steps on a progress bar. Success passes and moves on after 1.4 s; no drive fails and
// moves on after 1.4 s; a failed check shows its reason in red and waits for the tester.
//
// Leaving the test never waits for a check: the check is cancelled, cleans up in its own
// thread and is deleted when it ends; its late signals belong to an older run and are
// ignored. Main thread only.
#pragma once

#include <QPointer>

#include "tests/TestUnit.h"
#include "tests/USBCheck.h"

class QLabel;
class QProcess;
class QProgressBar;
class QTimer;

class USBTest : public TestUnit {
    Q_OBJECT
public:
    static constexpr int kErrorScreenMs = 1400;

    explicit USBTest(MenuWindow *window);
    ~USBTest() override;

    void start() override;
    void stop() override;
    void showDescription(Label *) override {}

    QProgressBar *progressBar() const { return m_progress; }
    QLabel *attemptLabel() const { return m_attempt; }
    int attempt() const { return m_attemptNumber; }
    // The check of the current run while it runs.
    bool checkRunning() const;
    // The latest check, until it has ended and gone.
    USBCheck *check() const { return m_check; }
    // For tests: the time limit of blkid at the start.
    static void setCommandLimitForTest(int ms);

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    void updateProgress(int run, int state);
    void handleFail(int run, const QString &message);
    void errorScreenTimCallback();

private:
    void drivePresent(bool present);
    void startCheck();
    void setBarStyle(const char *chunkColour);
    // Cancels the check of a run left behind; it is deleted when it ends.
    void releaseCheck();

    QProgressBar *m_progress;
    QLabel *m_attempt;
    int m_attemptNumber = 1;
    QPointer<USBCheck> m_check;
    bool m_started = false;
    QTimer *m_errorTimer;
    // Counts starts and stops: what arrives for another number is of a run left behind.
    int m_run = 0;
    QPointer<QProcess> m_blkid;
    QTimer *m_blkidLimit;
};
