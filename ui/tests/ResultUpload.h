// The TFTP upload of the factory-test result file: the `tftp` client (busybox's applet form)
// puts one file to the server, asynchronously, with a time limit. A new upload ends this
// object's previous one, never another program's. Main thread only.
#pragma once

#include <QObject>
#include <QString>

class QProcess;
class QTimer;

class ResultUpload : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeLimitMs = 30000;

    // Process-wide, so that the last upload outlives the test screen that started it.
    static ResultUpload &instance();
    ~ResultUpload() override;

    // Each value goes to the client as one argument of its own.
    void put(const QString &localFile, const QString &remoteName, const QString &server);
    bool isRunning() const { return m_process != nullptr; }
    // For tests: a shorter limit than the device's.
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    // The server named by DHCP option 66 is usable as the client's last argument: not empty,
    // no leading '-' (it would be read as an option), no blank or control character. Null
    // when usable, else why not.
    static const char *refusal(const QString &server);

signals:
    // After every upload's end: true when the client reported success.
    void uploaded(bool ok);

private:
    ResultUpload();
    void ended(int exitCode, bool crashed);
    void stopRunning();

    QProcess *m_process = nullptr;
    QTimer *m_limit;
    int m_timeLimitMs = kTimeLimitMs;
};
