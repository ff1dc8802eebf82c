// The modules' power supply, watched through /dev/ext_con: read once at start, then the
// driver signals the registered process (40 power down, 41 power up). The handler only
// writes the signal number to a self-pipe; the thread owning the notifier (the main
// thread) logs the change and hands it to the manager.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace ExtConsole {

enum PowerState { PowerDown = 0, PowerUp = 1 };

class ExtConsoleManager;

class ExtPowerControl : public QObject {
    Q_OBJECT
public:
    static constexpr int kSignalDown = 40;
    static constexpr int kSignalUp = 41;

    explicit ExtPowerControl(ExtConsoleManager *manager);
    ~ExtPowerControl() override;

    // Installs the handling of 41 and 40, then readState. Once, from the manager's
    // construction, before its worker threads exist.
    void init(PowerState &state);
    // "OK" in the device's status text means powered; registers this process's pid.
    static void readState(PowerState &state);
    // Applies one change notice (main thread).
    void onSignal(int signal);

private slots:
    void readPipe();

private:
    ExtConsoleManager *m_manager;
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace ExtConsole
