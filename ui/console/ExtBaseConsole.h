// One expansion module at one address of the line: its five command handlers (indexed by
// CMD), what it reports about itself, the packing of its due requests into frames, and the
// long operations other threads ask of it through custom events, run in its own thread
// ("ConsoleThread%1").
//
// Threads: custom events run in the console's thread; processIncomingMessage in the receive
// thread; sendCycle in the packet sender; queueTick in the queue clock; updateInfo in the
// scanner; pressKey in the main thread. The information record is guarded by its lock, the
// configured flag is atomic, the image paths have their own lock.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>

#include "configmanager/IObserver.h"
#include "console/ConsoleInfo.h"
#include "console/PacketHandle.h"

class QThread;

namespace ExtConsole {

class ConsoleLine;
class ConsoleKeySet;
class ExtBaseCommand;
class ExtConfigHandler;
class ExtConsoleMonitoring;
class ExtFileLoader;
class ExtSoftwareUpdate;
class ReceivedFrame;

class ExtBaseConsole : public QObject, public IObserver {
    Q_OBJECT
public:
    static constexpr int kHandlers = 5;

    // Made by the manager in the creating thread, then moved to thread.
    ExtBaseConsole(int address, QObject *menuWindow, QThread *thread, ConsoleLine *line);
    ~ExtBaseConsole() override;

    int address() const { return m_address; }
    QThread *consoleThread() const { return m_thread; }
    bool isConfigured() const { return m_configured.load(); }
    bool isState(int state) const;
    QString serialNumber() const;
    ConsoleInfo info() const;
    // The texts of the Consoles table's state column.
    static QString stateText(int state);

    // Scanner thread: asks the module, writes its Consoles row; false without an answer.
    bool updateInfo();
    bool firmwareFlagClear() const;
    // The firmware image for the module's revision against its software version.
    bool isFirmwareCurrent() const;
    // Scanner thread: loads and writes the firmware; blocks until done.
    bool updateFirmware();
    // Console thread: brings the boot loader up to its image, writes its version row.
    void checkBootloader();

    // Receive thread.
    void processIncomingMessage(const ReceivedFrame &frame);
    // Packet sender: packable requests in containers, the others one frame each.
    void sendCycle();
    // Payloads of the list through the line: one TLV alone, more in containers.
    void sendTLVs(const QList<PacketHandle> &tlvs);
    // One 10 ms tick.
    void queueTick();
    // Queue clock: the ticks that ended by now (see ExtBaseCommand::queueTimerHandler).
    void queueTick(int ticks, std::chrono::steady_clock::time_point now);
    // Releases every waiting caller; no request is taken afterwards.
    void clearPackageQueues();
    void setLogLevel(int level);
    // Main thread; an index outside the key list does nothing.
    void pressKey(int keyIndex);

    void setBackgroundPath(const QString &path);
    QString backgroundPath() const;
    void setScreensaverPath(const QString &path);
    QString screensaverPath() const;
    // "/usr/images/console/<file>" when present, else "/usr/images/custom/<file>".
    QString configuredBackgroundPath() const;
    QString configuredScreensaverPath() const;

    // Image numbers on the wire: 0 background, 1-15 key icons (13 unused), 64 screensaver.
    enum ImageNumber { Background = 0, Screensaver = 64 };
    // Console thread: the current picture, converted to 24-bit RGB when it is not.
    void loadBackground();
    void loadScreensaver();
    // A 32 x 32 PNG of the SVG into a private file (device paths); colour replaces the
    // style colour unless empty.
    static bool renderIcon(const QString &svg, const QString &output, const QString &colour);

    ExtConsoleMonitoring *monitoring() const { return m_monitoring; }
    ExtConfigHandler *config() const { return m_config; }
    ConsoleKeySet *keys() const { return m_keySet; }
    ExtFileLoader *fileLoader() const { return m_fileLoader; }
    ExtSoftwareUpdate *softwareUpdate() const { return m_softwareUpdate; }
    ExtBaseCommand *handler(int cmd) const { return cmd >= 0 && cmd < kHandlers ? m_handlers[cmd] : nullptr; }

    void configNotify(const ObserverKeyList &keys) override;

public slots:
    // Sends one file as image num; a background stops when another one has been chosen.
    // Blocks the calling thread until the transfer has ended.
    void loadImage(QString filePath, int num);

protected:
    void customEvent(QEvent *event) override;

private:
    void fullConfiguration();
    void createKeys();
    void keysCreated();
    void sendKeyUpdate(int keyIndex, bool labelChanged);
    QString configuredImagePath(const char *param) const;
    std::string configuredImageName(const char *param) const;
    void loadPicture(bool background);
    void controlLoad(bool background);
    void sendIcons(const std::pair<QString, QString> &colours);
    void postToWindow(QEvent *event);

    const int m_address;
    std::atomic<bool> m_configured{false};
    QObject *const m_menuWindow;
    mutable std::mutex m_infoLock;
    ConsoleInfo m_info;
    // The module's keys: widgets of the main thread, read here only as copies.
    ConsoleKeySet *m_keySet = nullptr;
    ExtBaseCommand *m_handlers[kHandlers] = {};
    ExtConsoleMonitoring *m_monitoring = nullptr;
    ExtConfigHandler *m_config = nullptr;
    ExtFileLoader *m_fileLoader = nullptr;
    ExtSoftwareUpdate *m_softwareUpdate = nullptr;
    QThread *const m_thread;
    ConsoleLine *const m_line;
    std::list<std::string> m_observedKeys;
    mutable std::mutex m_pathLock;
    QString m_backgroundPath;
    QString m_screensaverPath;
};

}  // namespace ExtConsole
