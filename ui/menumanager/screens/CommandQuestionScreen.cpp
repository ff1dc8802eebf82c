// Command question screen.
#include "menumanager/screens/CommandQuestionScreen.h"

#include <QProcess>
#include <QTimer>

#include <phone/run_root.h>

#include "log/Log.h"
#include "menumanager/ConfigurationReset.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Runs the confirmed command as a queue of steps, one process at a time, driven by process signals
// and not by waiting. actionOk() fills the queue and starts the timer, startNext() launches a
// step, and finished() or stepFailed() decides whether to go on, leave the screen or show the
// error. Both ends go through stop(), which also clears what is left of the queue.
const char kLogSource[] = "menumanager/screens/CommandQuestionScreen";
int g_timeLimitMs = 30000;
}  // namespace

void CommandQuestionScreen::setTimeLimitMs(int ms)
{
    g_timeLimitMs = ms;
}

CommandQuestionScreen::CommandQuestionScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : QuestionScreen(config, window), m_limit(new QTimer(this))
{
    // Another kind of configuration, or none, leaves the command empty, and actionOk() then only
    // logs.
    if (auto *command = dynamic_cast<MenuConfig::CommandQuestionScreenConfig *>(config))
        m_argv = QString::fromStdString(command->command()).split(' ', Qt::SkipEmptyParts);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] { fail(QString("timed out after %1 ms").arg(g_timeLimitMs)); });
}

CommandQuestionScreen::~CommandQuestionScreen()
{
    stop();
}

void CommandQuestionScreen::actionOk()
{
    if (m_argv.isEmpty()) {
        ULOG_DEBUG("Can't execute command. Command or script not finded");
        return;
    }
    if (m_process) {
        ULOG_DEBUG("%s(): the command still runs", "actionOk");
        return;
    }
    m_steps.clear();
    if (ConfigurationReset::isReset(m_argv)) {
        ConfigurationReset::forgetAcs();
        m_steps.push_back({ConfigurationReset::saveProgram()});
    }
    m_steps.push_back(m_argv);
    m_limit->start(g_timeLimitMs);
    startNext();
}

void CommandQuestionScreen::startNext()
{
    // The step is taken out of the queue as it starts, so an empty queue means that the menu's own
    // command is running. finished() and stepFailed() rely on this.
    QStringList argv = m_steps.takeFirst();
    ULOG_DEBUG("Executing command: %s", qPrintable(argv.join(' ')));
    // A device tool named by its path runs from the run root, as the board has it.
    if (argv.first().startsWith('/'))
        argv.first() = QString::fromStdString(phone_path(argv.first().toStdString()));
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int status, QProcess::ExitStatus exit) { finished(status, exit == QProcess::CrashExit); });
    // Only a failed start is handled here, since QProcess sends no finished() for it. A crash is
    // reported by both signals and is left to finished(), so one failure is not handled twice.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            stepFailed("could not start: " + m_process->errorString());
    });
    m_process->start(argv.first(), argv.mid(1));
}

void CommandQuestionScreen::stepFailed(const QString &why)
{
    if (m_steps.isEmpty()) {
        fail(why);
        return;
    }
    // A step before the command (saving the TR-069 client's files) does not stop it.
    ULOG_ERROR("Command \"%s\" failed: %s", qPrintable(m_process->program()), qPrintable(why));
    releaseProcess();
    startNext();
}

void CommandQuestionScreen::finished(int status, bool crashed)
{
    if (crashed) {
        stepFailed("crashed");
        return;
    }
    if (status != 0) {
        stepFailed(QString("exit status %1").arg(status));
        return;
    }
    if (!m_steps.isEmpty()) {
        releaseProcess();
        startNext();
        return;
    }
    stop();
    ScreenStack::instance().exitScreen(nullptr);
}

void CommandQuestionScreen::fail(const QString &why)
{
    // Names the menu's command even if the time ran out in an earlier step. The list is not empty
    // here, as actionOk() starts nothing without a command.
    ULOG_ERROR("Command \"%s\" failed: %s", qPrintable(m_argv.first()), qPrintable(why));
    stop();
    ScreenStack::instance().showError("loc.CommandFailed", "Command failed");
}

void CommandQuestionScreen::stop()
{
    m_limit->stop();
    m_steps.clear();
    releaseProcess();
}

void CommandQuestionScreen::releaseProcess()
{
    if (!m_process)
        return;
    // The signals are disconnected before the kill, or waitForFinished() would call finished() for
    // a process being dropped. Deletion is deferred because this may run inside one of the
    // process's own signals. The wait blocks for at most one second.
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    process->deleteLater();
}
