// A question whose confirmation runs the menu's command: the text split at blanks into a
// program and its arguments, run without a shell and without blocking the display, within
// a time limit. Success leaves the screen; a failure shows the error box over the question.
#pragma once

#include <QStringList>

#include "menumanager/screens/QuestionScreen.h"

class QProcess;
class QTimer;

class CommandQuestionScreen : public QuestionScreen {
    Q_OBJECT
public:
    CommandQuestionScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~CommandQuestionScreen() override;

    // Starts the command; ignored while it runs.
    void actionOk() override;
    bool isRunning() const { return m_process != nullptr; }
    // For tests: the time a command may run (30 s).
    static void setTimeLimitMs(int ms);

private:
    void finished(int status, bool crashed);
    void fail(const QString &why);
    void stop();

    QStringList m_argv;
    QProcess *m_process = nullptr;
    QTimer *m_limit;
};
