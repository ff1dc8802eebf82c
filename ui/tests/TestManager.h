// The factory self-test screen ("TestState"). This is the part the main window drives: it
// starts, takes every key while on top and keeps its results in the run root; the tests
// themselves come with the self-test.
#pragma once

#include <string>

#include "menumanager/screens/BaseScreen.h"

class QKeyEvent;
namespace MenuConfig {
class MenuScreen;
}

class TestManager : public BaseScreen {
    Q_OBJECT
public:
    TestManager(MenuConfig::MenuScreen *config, QWidget *window);
    QString getName() const override { return "TestState"; }

    void start();
    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);
    std::string resultFileName() const;
    bool writeResults(const std::string &path);
    void sendResults(const std::string &path);

private:
    QLabel *m_text;
    int m_keys = 0;
};
