// The result file's TFTP upload.
#include "tests/ResultUpload.h"

#include <QProcess>
#include <QTimer>

#include "log/Log.h"

namespace {
// Runs one tftp client process at a time and reports its end through uploaded(). put() stops a
// running upload, then starts the new process and the time limit together; ended() clears both.
// m_process is non-null exactly while an upload is under way.
const char kLogSource[] = "tests/ResultUpload";
}  // namespace

ResultUpload &ResultUpload::instance()
{
    // Held by pointer and never deleted, so its destructor does not run at program exit.
    static ResultUpload *upload = new ResultUpload;
    return *upload;
}

ResultUpload::ResultUpload() : m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        ULOG_ERROR("Results upload: no answer after %d ms, stopped", m_timeLimitMs);
        // The kill makes the process finish as crashed, so ended() does the clean-up and reports
        // false.
        m_process->kill();
    });
}

ResultUpload::~ResultUpload()
{
    stopRunning();
}

const char *ResultUpload::refusal(const QString &server)
{
    if (server.isEmpty())
        return "empty";
    if (server.startsWith('-'))
        return "starts with '-'";
    for (const QChar c : server)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return "holds a blank or a control character";
    return nullptr;
}

void ResultUpload::stopRunning()
{
    if (!m_process)
        return;
    m_limit->stop();
    // Disconnected before the kill, so ended() does not run for a replaced upload and uploaded()
    // is not emitted for it.
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
    m_process->deleteLater();
    m_process = nullptr;
}

void ResultUpload::put(const QString &localFile, const QString &remoteName, const QString &server)
{
    // The previous upload of this file is out of date.
    if (m_process) {
        ULOG_INFO("Results upload: the previous one is stopped");
        stopRunning();
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { ended(code, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so this is its only way to ended().
        if (error == QProcess::FailedToStart)
            ended(-1, true);
    });
    ULOG_INFO("Results upload: %s to %s as %s", qPrintable(localFile), qPrintable(server), qPrintable(remoteName));
    // Started before the process, so that a failure inside start() finds the timer running and
    // stops it.
    m_limit->start(m_timeLimitMs);
    m_process->start("tftp", {"-p", "-r", remoteName, "-l", localFile, server});
}

void ResultUpload::ended(int exitCode, bool crashed)
{
    m_limit->stop();
    const bool ok = !crashed && exitCode == 0;
    if (ok)
        ULOG_INFO("Results uploaded");
    else
        ULOG_ERROR("Results upload failed: %d", crashed ? -1 : exitCode);
    m_process->disconnect(this);
    // Deleted later because this runs inside the process's own signal.
    m_process->deleteLater();
    // Cleared before the signal, so a slot may call put() again.
    m_process = nullptr;
    emit uploaded(ok);
}
