// Command question screen.
#include "menumanager/screens/CommandQuestionScreen.h"

#include <QProcess>
#include <QTimer>

#include "log/Log.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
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
    ULOG_DEBUG("Executing command: %s", qPrintable(m_argv.join(' ')));
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int status, QProcess::ExitStatus exit) { finished(status, exit == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail("could not start: " + m_process->errorString());
    });
    m_limit->start(g_timeLimitMs);
    m_process->start(m_argv.first(), m_argv.mid(1));
}

void CommandQuestionScreen::finished(int status, bool crashed)
{
    if (crashed) {
        fail("crashed");
        return;
    }
    if (status != 0) {
        fail(QString("exit status %1").arg(status));
        return;
    }
    stop();
    ScreenStack::instance().exitScreen(nullptr);
}

void CommandQuestionScreen::fail(const QString &why)
{
    ULOG_ERROR("Command \"%s\" failed: %s", qPrintable(m_argv.first()), qPrintable(why));
    stop();
    ScreenStack::instance().showError("loc.CommandFailed", "Command failed");
}

void CommandQuestionScreen::stop()
{
    m_limit->stop();
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    process->deleteLater();
}
