// Outside commands and in-process steps run one after another from the event loop: a
// command starts when the step before has ended, by argument vector (never a shell), and is
// killed at its time limit. The UI thread never waits for a command. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QProcess;
class QTimer;

class CommandChain : public QObject {
    Q_OBJECT
public:
    explicit CommandChain(QObject *parent = nullptr);
    ~CommandChain() override;

    // program: a path or a name looked up on PATH.
    void addCommand(const QString &program, const QStringList &arguments, int timeoutMs);
    void addStep(std::function<void()> step);
    // Runs the steps added so far, and those added while it runs.
    void start();
    bool isRunning() const { return m_running; }

    // A chain of one command that deletes itself once it has ended: for a command whose
    // starter may be gone by then.
    static void runDetached(const QString &program, const QStringList &arguments, int timeoutMs);

signals:
    // After the last step.
    void finished();

private:
    struct Step {
        QString program;
        QStringList arguments;
        int timeoutMs = 0;
        std::function<void()> call;
    };

    void next();
    void commandEnded(int exitCode, bool crashed);

    std::deque<Step> m_steps;
    QProcess *m_process = nullptr;
    QTimer *m_limit;
    QString m_current;
    bool m_running = false;
};
