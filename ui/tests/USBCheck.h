// The USB drive check ("USBCheckTh"): mounts the first /dev/sd drive blkid names, writes
// 8 MiB of random data to it, compares the copy with the source, unmounts, mounts again and
// compares again, then removes the files and unmounts. Every outside command is run by
// argument vector with a time limit; every path goes through the run root.
//
// The check touches nothing of the UI: its two signals carry the number of the test run
// that started it, so that a check that ends after its run was left changes nothing.
// cancel() (any thread) kills the running command; the clean-up still runs in the check.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class USBCheck : public QThread {
    Q_OBJECT
public:
    enum State { Idle = 0, Mount = 1, Write = 2, Compare = 3, Unmount = 4, Remount = 5, CompareAgain = 6, CleanUp = 7,
                 Done = 8, Failed = 9 };
    static constexpr int kCommandLimitMs = 30000;
    static constexpr qint64 kNeededBytes = 8 * 1024 * 1024;
    // Device paths.
    static constexpr const char *kSourceFile = "/tmp/test/test_file";
    static constexpr const char *kMountPoint = "/tmp/test/media/usb";
    static constexpr const char *kCopyFile = "/tmp/test/media/usb/zd300_test_flash";
    static constexpr const char *kRandomSource = "/dev/urandom";

    explicit USBCheck(QObject *parent = nullptr);

    // Main thread, before start().
    void setRunNumber(int run) { m_run = run; }
    int runNumber() const { return m_run; }
    // Any thread.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

    // The device of the first blkid line that starts with "/dev/sd": the whole field up to its
    // colon. "" when there is none or it is not /dev/sd, letters, then optional digits.
    static QString deviceFromBlkid(const QByteArray &output);
    // For tests.
    static void setCommandLimitForTest(int ms);

signals:
    void stateChanged(int run, int newState);
    void stateFailed(int run, const QString &failMessage);

protected:
    void run() override;

private:
    void setState(int state);
    void nextState();
    void fail(const QString &message);
    void finish(const QString &message);
    void step();
    void mount();
    void write();
    void compare();
    void cleanUp();
    // The exit code; -1 when the command could not run, crashed, hit its limit or was
    // cancelled (unless it runs whatever happens). output: its standard output, if wanted.
    int runCommand(const QString &program, const QStringList &arguments, bool cancellable = true,
                   QByteArray *output = nullptr);

    int m_state = Mount;  // check thread only
    int m_run = 0;
    std::atomic<bool> m_cancelled{false};
};
