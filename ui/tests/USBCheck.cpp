// The USB drive check's steps and commands.
#include "tests/USBCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {
// Works through the drive check as a state machine in its own thread: run() makes the source file,
// then calls step() until a final state is reached. A step runs outside commands through
// runCommand() and either moves m_state on by one or ends the check through fail(). Success and
// failure both pass through finish(), so the clean-up is attempted before the end is signalled. A
// cancel from another thread is noticed between steps and while a cancellable command runs.
const char kLogSource[] = "tests/USBCheck";
std::atomic<int> usbCommandLimitMs{USBCheck::kCommandLimitMs};

QString usbPath(const char *devicePath)
{
    return QString::fromStdString(phone_path(devicePath));
}
}  // namespace

USBCheck::USBCheck(QObject *parent) : QThread(parent)
{
    setObjectName("USBCheckTh");
}

void USBCheck::setCommandLimitForTest(int ms)
{
    usbCommandLimitMs = ms;
}

QString USBCheck::deviceFromBlkid(const QByteArray &output)
{
    static const QRegularExpression valid("^/dev/sd[a-z]+[0-9]*$");
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("/dev/sd"))
            continue;
        const int colon = line.indexOf(':');
        const QString device = QString::fromLocal8Bit(colon < 0 ? line : line.left(colon));
        // The first line with the prefix decides, and later lines are not tried. "/dev/sdb1:
        // TYPE=..." gives "/dev/sdb1", while "/dev/sdb1x: ..." gives an empty string.
        return valid.match(device).hasMatch() ? device : QString();
    }
    return QString();
}

int USBCheck::runCommand(const QString &program, const QStringList &arguments, bool cancellable, QByteArray *output)
{
    const QString line = (QStringList{program} + arguments).join(' ');
    // Commands started with cancellable false pass this point, which lets the clean-up run after a
    // cancel.
    if (cancellable && m_cancelled)
        return -1;
    QProcess process;
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ULOG_ERROR("Command %s: %s", qPrintable(line), qPrintable(process.errorString()));
        return -1;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // Short waits, so that a cancel is seen at once.
    while (!process.waitForFinished(50)) {
        // waitForFinished() also returns false when the process has already ended; the state tells
        // that from a wait that ran out.
        if (process.state() == QProcess::NotRunning)
            break;
        const bool late = elapsed.elapsed() >= usbCommandLimitMs;
        if (late || (cancellable && m_cancelled)) {
            ULOG_ERROR("Command %s: %s, killed", qPrintable(line), late ? "no end in time" : "cancelled");
            process.kill();
            // kill() does not wait, so the end is awaited here before the QProcess goes out of
            // scope.
            process.waitForFinished(-1);
            return -1;
        }
    }
    if (output)
        *output = process.readAllStandardOutput();
    // An exit code means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit) {
        ULOG_ERROR("Command %s crashed", qPrintable(line));
        return -1;
    }
    return process.exitCode();
}

void USBCheck::run()
{
    setState(Mount);
    // The source file's folder exists before the mount step makes the mount point.
    QDir().mkpath(usbPath("/tmp/test"));
    // Eight blocks of 1 MiB make 8388608 bytes, the same as kNeededBytes. The exit code is not
    // looked at; write() reports a source that cannot be opened.
    runCommand("dd", {"if=" + usbPath(kRandomSource), "of=" + usbPath(kSourceFile), QString("count=%1").arg(8), "bs=1M"});
    while (m_state != Idle && m_state != Done && m_state != Failed) {
        if (m_cancelled)
            fail("cancelled");
        else
            step();
    }
}

void USBCheck::setState(int state)
{
    m_state = state;
    emit stateChanged(m_run, state);
}

void USBCheck::nextState()
{
    // Write (2) becomes Compare (3); Done and Failed lead to Idle, which ends the loop in run().
    m_state = m_state >= Idle && m_state < Done ? m_state + 1 : Idle;
    emit stateChanged(m_run, m_state);
}

void USBCheck::fail(const QString &message)
{
    // Must be set before finish(), which chooses its signal by this state.
    m_state = Failed;
    finish(message);
}

void USBCheck::finish(const QString &message)
{
    cleanUp();
    if (m_state == Failed)
        emit stateFailed(m_run, message);
    else
        setState(Done);
}

void USBCheck::step()
{
    switch (m_state) {
    case Mount:
    case Remount: mount(); break;
    case Write: write(); break;
    case Compare:
    case CompareAgain: compare(); break;
    case Unmount:
        // A successful unmount writes cached data out, so that the second compare reads the drive
        // and not memory.
        runCommand("umount", {usbPath(kMountPoint)}, false);
        nextState();
        break;
    case CleanUp: finish(QString()); break;
    default: nextState(); break;
    }
}

void USBCheck::mount()
{
    QDir().mkpath(usbPath(kMountPoint));
    QByteArray listing;
    // A failed blkid needs no check of its own: its empty listing gives an empty device, which
    // fails below.
    runCommand("blkid", {}, true, &listing);
    const QString device = deviceFromBlkid(listing);
    ULOG_DEBUG("USB path: %s", qPrintable(device));
    if (device.isEmpty()) {
        fail("Ошибка чтения flash");
        return;
    }
    if (runCommand("mount", {device, usbPath(kMountPoint)}) != 0) {
        fail("Ошибка монтирования!");
        return;
    }
    nextState();
}

void USBCheck::write()
{
    QFile source(usbPath(kSourceFile));
    if (!source.open(QIODevice::ReadOnly)) {
        fail("Ошибка открытия исходного файла!");
        return;
    }
    source.close();
    const QStorageInfo storage(usbPath(kMountPoint));
    // bytesAvailable() is -1 for an invalid storage, so that case fails here too.
    if (storage.bytesAvailable() < kNeededBytes) {
        ULOG_DEBUG("USB flash: total %lld, available %lld, needed %lld", storage.bytesTotal(), storage.bytesAvailable(),
                   kNeededBytes);
        fail("Необходимо 8 МБ для проведения теста!");
        return;
    }
    if (runCommand("dd", {"if=" + usbPath(kSourceFile), "of=" + usbPath(kCopyFile), QString("count=%1").arg(8), "bs=1M"}) !=
        0) {
        fail("Ошибка записи в файл!");
        return;
    }
    nextState();
}

void USBCheck::compare()
{
    if (!QFile::exists(usbPath(kCopyFile))) {
        fail("Ошибка чтения файла!");
        return;
    }
    // cmp exits with 0 for equal files, 1 for different ones and more for trouble; anything but 0,
    // a killed cmp included, gives this message.
    if (runCommand("cmp", {"-s", usbPath(kCopyFile), usbPath(kSourceFile)}) != 0) {
        fail("Файлы не совпадают!");
        return;
    }
    nextState();
}

void USBCheck::cleanUp()
{
    // The copy lies on the drive, so it has to be removed while the drive is still mounted.
    runCommand("rm", {"-rf", usbPath(kSourceFile), usbPath(kCopyFile)}, false);
    runCommand("umount", {usbPath(kMountPoint)}, false);
}
