// A question whose confirmation runs the menu's command: the text split at blanks into a
// program and its arguments, run without a shell and without blocking the display, within
// a time limit. Success leaves the screen; a failure shows the error box over the question.
// A program named by its path runs from the run root. Before a configuration reset the TR-069
// client's status file is removed and the client's files saved (ConfigurationReset).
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
    // Starts the first of m_steps.
    void startNext();
    void finished(int status, bool crashed);
    // A step that failed: the command's failure, or a step before it logged and passed over.
    void stepFailed(const QString &why);
    void fail(const QString &why);
    void stop();
    void releaseProcess();

    QStringList m_argv;
    // What is still to run, the command last; one time limit for them all.
    QList<QStringList> m_steps;
    QProcess *m_process = nullptr;
    QTimer *m_limit;
};
