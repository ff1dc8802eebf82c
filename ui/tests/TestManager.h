// The factory self-test screen ("TestState"): runs the tests in their fixed order, routes the
// keys to the running test, writes the result file after every test and uploads it by TFTP
// to the server DHCP option 66 names, and ends a fresh device's first run with the reset
// question and the final sequence. Main thread only.
//
// First-run mode (no marker): passed tests are not offered again and the sequence returns
// to the first test not passed until all have passed. Re-run mode (marker present): every
// test once in order, then the result screen and out.
#pragma once

#include <QList>
#include <QPointer>

#include <string>

#include "menumanager/screens/Screen.h"

class CommandChain;
class Label;
class QKeyEvent;
class ResultUpload;
class TestUnit;
namespace MenuConfig {
class MenuScreen;
}

class TestManager : public Screen {
    Q_OBJECT
public:
    enum Mode { Describing = 1, Running = 2, Leaving = 3, ResetQuestion = 4 };
    // Time limit of each outside command of the test mode.
    static constexpr int kCommandTimeLimitMs = 30000;

    // The device's ten tests (see defaultTests).
    TestManager(MenuConfig::MenuScreen *config, MenuWindow *window);
    // tests: run instead of the device's (ownership taken); the last one is the result screen.
    TestManager(MenuConfig::MenuScreen *config, MenuWindow *window, const QList<TestUnit *> &tests);
    ~TestManager() override;

    // The nine tests and the result screen in the order the manager runs them.
    static QList<TestUnit *> defaultTests(MenuWindow *window);

    QString getName() const override { return "TestState"; }
    void show(ScreenMsg *message) override;

    void start();
    // Every key press that is not an auto-repeat, and every release, while on top.
    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);

    // "<LAN address>.test", "null.test" without a usable address.
    std::string resultFileName() const;
    // Under /tmp/status/; false (logged) when the file cannot be written.
    bool writeResults(const std::string &name);
    // Uploads /tmp/status/<name> when a port has a link and option 66 names a server.
    void sendResults(const std::string &name);

    int mode() const { return m_mode; }
    int current() const { return m_current; }
    TestUnit *test(int id) const;
    int count() const { return m_tests.size(); }
    Label *description() const { return m_description; }
    // For tests: the upload's and the outside commands' time limits.
    static void setTimeLimitsForTest(int uploadMs, int commandMs);

signals:
    void keyPress(int key);
    void keyRelease(int key);

public slots:
    void actionTestCompleted(bool showNextTest);
    void actionBack() override;

private:
    void showTest(int id);
    void describeTest(int id);
    void startTest(int id);
    int nextTestId() const;
    int previousTestId() const;
    // The first test from position 0 that has not passed (the result screen included); -1.
    int firstNotPassed() const;
    bool skipConsoleTest(int id) const;
    void finish();
    void runFinalSequence();
    void putSoftkeys(const TestUnit *test);
    void putDefaultSoftkeys();
    void setBarVisible(bool visible);
    void setDescriptionVisible(bool visible);
    void connectTest(TestUnit *test);
    void disconnectTest(TestUnit *test);

    Label *m_title;
    Label *m_description;
    // The tests are widgets of the window: they may go with it first.
    QList<QPointer<TestUnit>> m_tests;
    int m_current = 0;
    int m_mode = Leaving;
    bool m_descriptionVisible = true;
    bool m_barVisible = true;
    // The reset was confirmed: the final sequence runs or ran.
    bool m_resetConfirmed = false;
    CommandChain *m_finalSequence = nullptr;
};
