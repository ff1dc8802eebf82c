// Discovery: walks the addresses 1..6 for ever in the thread "Km40Scaner", creates the
// console object of an address, asks the module for its information, brings a module in
// boot mode into its application, and drops an address (with every address behind it)
// whose module stopped answering or was exchanged.
#pragma once

#include <QObject>

#include <memory>

namespace ExtConsole {

class ExtBaseConsole;
class ExtConsoleManager;

class ExtNetworkScaner : public QObject {
    Q_OBJECT
public:
    explicit ExtNetworkScaner(ExtConsoleManager *manager) : m_manager(manager) {}

    // Whether the Consoles row of the address reads "Does not connected".
    static bool isNotConnected(int address);

public slots:
    // The scan loop; returns when its thread is asked to stop.
    void doScan();

private:
    void handleBootMode(const std::shared_ptr<ExtBaseConsole> &console);
    // Flashes the firmware when needed, then asks the module to start (event 1003).
    bool prepareApplication(const std::shared_ptr<ExtBaseConsole> &console);
    bool waitForApplication(const std::shared_ptr<ExtBaseConsole> &console);
    // Sleeps in short steps; false when the thread was asked to stop meanwhile.
    static bool pause(int ms);

    ExtConsoleManager *m_manager;
    int m_address = 1;
};

}  // namespace ExtConsole
