// One test of the factory self-test: the interface the test manager drives (start, stop,
// description, keys) and the settings by which the manager shows it. Every test is a widget
// under the main window's main area; the manager owns it for the whole test mode. Main
// thread only.
#pragma once

#include <QWidget>

#include <array>
#include <string>

class Label;
class MenuWindow;

class TestUnit : public QWidget {
    Q_OBJECT
public:
    // -1 never decided (or left unfinished), 0 passed, 1 failed.
    enum Result { NotPassed = -1, Success = 0, Error = 1 };

    // window: the source of parent widgets (may be null in tests that need none).
    explicit TestUnit(MenuWindow *window);

    virtual void start() = 0;
    // Decides the result where the test does so at its end and returns every device it
    // touched to its normal state.
    virtual void stop() = 0;
    // description: the manager's description label, alive as long as the manager.
    virtual void showDescription(Label *description) = 0;

    const std::string &name() const { return m_name; }
    const std::string &resultName() const { return m_resultName; }
    bool hasDescription() const { return m_hasDescription; }
    bool waitForKey() const { return m_waitForKey; }
    bool hasSoftkeys() const { return m_hasSoftkeys; }
    int result() const { return m_result; }
    // An index outside 0..3 gives the first text.
    const std::string &softkeyText(int index) const;

    void setName(const std::string &name) { m_name = name; }
    void setResultName(const std::string &name) { m_resultName = name; }
    void setHasDescription(bool value) { m_hasDescription = value; }
    void setWaitForKey(bool value) { m_waitForKey = value; }
    void setSoftkeyText(int index, const std::string &text);
    void setResult(int result) { m_result = result; }

    // True while the marker of a finished factory test is absent (a fresh device).
    static bool isFirstRun();
    // The marker's device path, as logs name it.
    static const char *markerPath();

public slots:
    virtual void getKeyPress(int key) = 0;
    virtual void getKeyRelease(int key) = 0;

signals:
    // true: on to the next test; false: back to the previous one.
    void testComplete(bool showNextTest);

protected:
    MenuWindow *window() const { return m_window; }

private:
    MenuWindow *m_window;
    std::string m_name;
    std::string m_resultName;
    bool m_hasDescription = false;
    bool m_waitForKey = true;
    bool m_hasSoftkeys = false;
    int m_result = NotPassed;
    std::array<std::string, 4> m_softkeyTexts;
};
