// The console manager: single owner of the RS-422 line to the expansion modules and of
// everything that runs on it: the serial device, the frame sender, the four workers
// ("Km40PacketSender", "Km40PacketBuilder", "Km40Scaner", "Km40QueueUpdate"), the table of
// attached consoles (addresses 1..6, one thread each), the power state and the settings
// that concern all consoles. The rest of the program reaches the modules only through it.
//
// Made on the main thread (by the main window at the latest): it owns QObjects, threads and
// the power notifier. The configuration thread only sets the mark (setConfigReceived).
// Locks: a handler's store lock may be held while the line lock is taken, never the other
// way round; the table lock is held only to read or change an entry.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <sys/select.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "configmanager/IObserver.h"
#include "console/ConsoleLine.h"
#include "console/ExtPowerControl.h"
#include "console/ImageCommands.h"

namespace ExtConsole {

class ExtBaseConsole;
class ExtConsoleManager;
class ExtDataPolling;
class ExtNetworkScaner;
class ReceivedFrame;

// select() for reading over a list of descriptors; a time-out of 0 waits without limit.
class FdSelector {
public:
    void watch(const int *fds, int count, int timeoutMs);
    void clear();
    // The ready count of select().
    int wait();
    bool isSet(int fd) const { return FD_ISSET(fd, &m_readSet); }

private:
    int m_maxFd = 0;
    fd_set m_readSet;
    long m_seconds = 0;
    long m_microseconds = 0;
    const int *m_fds = nullptr;
    int m_count = 0;
    int m_ready = 0;
};

// The packet sender: runs the consoles' send cycles whenever requests become due.
// Wake-ups are permits of a semaphore; several make one pass.
class ExtPacketSender : public QObject {
    Q_OBJECT
public:
    explicit ExtPacketSender(ExtConsoleManager *manager) : m_manager(manager) {}
    // Any thread.
    void wake() { m_permits.release(); }

public slots:
    void doPacketSend();

private:
    ExtConsoleManager *m_manager;
    QSemaphore m_permits{0};
};

class ExtConsoleManager : public QObject, public IObserver, public ConsoleLine {
    Q_OBJECT
public:
    // The program's manager, made on first use (main thread).
    static ExtConsoleManager &instance();
    // Tests make their own; the program uses instance().
    ExtConsoleManager();
    ~ExtConsoleManager() override;

    // The configuration thread marks the consoles' configuration as received; the manager
    // is not made for it.
    static void setConfigReceived();
    static bool configReceived();

    // The main window, handed to each new console.
    void setMenuWindow(QObject *window) { m_menuWindow = window; }
    // Sets the line's speed and starts the workers: 0, or -1 without the line or before the
    // configuration has arrived.
    int startPolling();
    void startScan();
    // Interrupts the scanner and joins it.
    void stopScan();
    bool scanning() const { return m_scannerThread.isRunning(); }
    // Stops scanner, queue clock, sender, receiver and the consoles' threads at once, whatever
    // the modules do: pending requests are released and no console takes new ones; joins
    // them. The consoles stay in the table. Final.
    void stop();
    // Stops the program's manager if instance() made it; it does not make one.
    static void stopProgramManager();

    // The line (any thread). sendMessage frames one payload and writes it within a deadline.
    int sendMessage(int consoleAddress, QByteArray data) override;
    void drain() override;
    void wakeSender() override { m_sender->wake(); }
    // Receive thread: waits at most 500 ms, then reads up to max bytes; 0 when nothing came.
    int readLine(uint8_t *buffer, int max);

    // Console table (any thread).
    std::shared_ptr<ExtBaseConsole> getConsole(int address);
    std::shared_ptr<ExtBaseConsole> createConsole(int address);
    bool disconnectConsole(int address);
    void disconnectConsolesFrom(int address);
    void dispatchFrame(const ReceivedFrame &frame);
    bool hasConsoleState(int address, int state);

    // Posted to every console running its application.
    void setBrightness(unsigned brightness);
    void enableScreenSaver(bool enable);
    void updateButton(int address, int keyIndex, bool labelChanged);
    // Posted to one attached console whatever its state.
    void echo(int address, const std::string &text);
    void showLineStatistics(int address);
    // Requests of the `control` tool: always answered (0 queued, 1 no running console).
    void loadBackground(int address, const std::string &file);
    void loadScreensaver(int address, const std::string &file);
    // Main thread.
    void pressButton(int address, int keyIndex);
    // The receiver's frame counters; either pointer may be null.
    void lineStatistics(int *good, int *bad) const;
    void setPowerState(PowerState state);
    PowerState powerState() const { return m_powerState.load(); }
    bool lineOpen() const { return m_fd >= 0; }
    ExtPowerControl *powerControl() const { return m_power; }

    void configNotify(const ObserverKeyList &keys) override;

signals:
    void powerStateUpdated(ExtConsole::PowerState newState);
    void startNetworkScan();
    void startPacketBuilder();

private:
    friend class ExtPacketSender;
    void resetConsoles();
    void createWorkers();
    void openLine();
    int setRawMode();
    int setSpeed(int baud);
    // Each attached console in address order.
    template <typename F>
    void forEachConsole(F fn);
    void loadImage(int address, const std::string &file, int action);
    void runImageCommand(int address, const std::string &param);
    void queueClock();

    int m_fd = -1;
    std::shared_ptr<ExtBaseConsole> m_consoles[6];
    std::mutex m_tableLock;
    bool m_stopped = false;  // under m_tableLock
    ImageCommands m_imageCommands;
    QObject *m_menuWindow = nullptr;
    std::atomic<PowerState> m_powerState{PowerDown};
    QThread m_scannerThread;
    QThread m_receiverThread;
    QThread m_senderThread;
    QThread *m_queueThread = nullptr;
    FdSelector m_selector;
    std::mutex m_lineLock;
    bool m_hungUp = false;  // receive thread only
    ExtPowerControl *m_power = nullptr;
    ExtNetworkScaner *m_scanner = nullptr;
    ExtDataPolling *m_receiver = nullptr;
    ExtPacketSender *m_sender = nullptr;
    std::list<std::string> m_observedKeys;
};

}  // namespace ExtConsole

Q_DECLARE_METATYPE(ExtConsole::PowerState)
