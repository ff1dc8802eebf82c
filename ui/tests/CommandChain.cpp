// Outside commands one after another, each with a time limit.
#include "tests/CommandChain.h"

#include <QProcess>
#include <QTimer>

#include "log/Log.h"

namespace {
// Works through a queue of steps from the event loop, with one process at a time. next runs
// in-process steps directly and returns as soon as it has started a command; commandEnded, reached
// by a normal end, a kill or a failed start, drops the process and schedules next again. A failed
// command is only logged and the chain goes on. Once the queue is empty, finished is emitted.
const char kLogSource[] = "tests/CommandChain";
}  // namespace

CommandChain::CommandChain(QObject *parent) : QObject(parent), m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        ULOG_ERROR("Command %s: no end after %d ms, killed", qPrintable(m_current), m_limit->interval());
        // The kill makes the process send finished as a crash, so clearing up is left to
        // commandEnded.
        m_process->kill();
    });
}

CommandChain::~CommandChain()
{
    // A command still running is not left behind as an orphan.
    if (m_process) {
        // Disconnected first, or the end caused by the kill would call commandEnded on a chain
        // being destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void CommandChain::addCommand(const QString &program, const QStringList &arguments, int timeoutMs)
{
    Step step;
    step.program = program;
    step.arguments = arguments;
    step.timeoutMs = timeoutMs;
    m_steps.push_back(std::move(step));
}

void CommandChain::addStep(std::function<void()> call)
{
    Step step;
    step.call = std::move(call);
    m_steps.push_back(std::move(step));
}

void CommandChain::start()
{
    if (m_running)
        return;
    // Stays true between two commands too, while m_process is null, so a second start cannot run
    // next twice.
    m_running = true;
    next();
}

void CommandChain::next()
{
    while (!m_steps.empty()) {
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.call) {
            step.call();
            continue;
        }
        m_current = (QStringList{step.program} + step.arguments).join(' ');
        ULOG_INFO("Run command: %s", qPrintable(m_current));
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int code, QProcess::ExitStatus status) { commandEnded(code, status == QProcess::CrashExit); });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A program that never ran sends no finished.
            if (error == QProcess::FailedToStart)
                commandEnded(-1, true);
        });
        // Started before the process: if start fails at once, commandEnded can stop the timer,
        // which would otherwise run on for a command already over.
        m_limit->start(step.timeoutMs);
        m_process->start(step.program, step.arguments);
        return;
    }
    // Cleared before the signal, so that a slot of finished can add steps and call start again.
    m_running = false;
    emit finished();
}

void CommandChain::commandEnded(int exitCode, bool crashed)
{
    m_limit->stop();
    if (crashed)
        ULOG_ERROR("Command %s failed: %s", qPrintable(m_current), qPrintable(m_process->errorString()));
    else if (exitCode != 0)
        ULOG_ERROR("Command %s failed: exit status %d", qPrintable(m_current), exitCode);
    else
        ULOG_INFO("Command %s done", qPrintable(m_current));
    // No late signal of this process may end the next command, and deleteLater is needed because
    // its own signal may be what called us.
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    // Out of the process's own signal before the next one starts.
    QTimer::singleShot(0, this, &CommandChain::next);
}

void CommandChain::runDetached(const QString &program, const QStringList &arguments, int timeoutMs)
{
    auto *chain = new CommandChain;
    chain->addCommand(program, arguments, timeoutMs);
    // deleteLater, since finished is emitted from inside the chain's own next.
    connect(chain, &CommandChain::finished, chain, &QObject::deleteLater);
    chain->start();
}
