// The discovery loop and the start of a module from its boot loader.
#include "console/ExtNetworkScaner.h"

#include <QCoreApplication>
#include <QThread>

#include "console/ConsoleInfo.h"
#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/Frame.h"
#include "console/ScanTimings.h"
#include "database/Monitoring.h"
#include "menumanager/CustomEvent.h"

namespace {
// Scans the module addresses in a loop that only moves on from an address once its module answers
// and is out of boot mode. A failure sends the scan back to address 1, so addresses behind a
// silent module are not asked. Console objects come from the manager, and state changes are posted
// to them as events rather than carried out here. Every wait goes through pause, which lets the
// thread's interruption request end the loop.
const char kLogSource[] = "console/ExtNetworkScaner";
const int kPauseStepMs = 50;

bool stopping()
{
    return QThread::currentThread()->isInterruptionRequested();
}

void post(const std::shared_ptr<ExtConsole::ExtBaseConsole> &console, QEvent::Type type)
{
    // The event is only queued, and Qt then owns it; it is handled in the thread the console
    // object lives in.
    QCoreApplication::postEvent(console.get(), new CustomEvent(type));
}

ExtConsole::ScanTimings g_timings;
}  // namespace

namespace ExtConsole {

const ScanTimings &scanTimings()
{
    return g_timings;
}

void setScanTimings(const ScanTimings &timings)
{
    g_timings = timings;
}

bool ExtNetworkScaner::isNotConnected(int address)
{
    return Monitoring::instance().getValueById("Consoles", address, "state") ==
           ExtBaseConsole::stateText(StateUnknown);
}

bool ExtNetworkScaner::pause(int ms)
{
    // pause(120) sleeps 50, 50 and 20 ms, so a stop request is noticed after one step at the
    // latest.
    for (int slept = 0; slept < ms && !stopping(); slept += kPauseStepMs)
        QThread::msleep(static_cast<unsigned long>(std::min(kPauseStepMs, ms - slept)));
    return !stopping();
}

void ExtNetworkScaner::doScan()
{
    EXT_LOG(LOG_FLAG_DEBUG, "Perform ZD-KM40 searching");
    m_address = 1;
    while (!stopping()) {
        if (m_address > kLastAddress) {
            m_address = 1;
            // Each return to address 1 pauses once, here after a full sweep or below after a
            // failure; without it a bus with no modules would be queried without a break.
            if (!pause(scanTimings().sweepPauseMs))
                break;
        } else if (m_address == 1 && !pause(scanTimings().sweepPauseMs)) {
            break;
        }
        std::shared_ptr<ExtBaseConsole> console = m_manager->getConsole(m_address);
        if (!console)
            console = m_manager->createConsole(m_address);
        if (!console) {
            EXT_LOG(LOG_FLAG_WARNING, "[Console %d] Object don`t created", m_address);
            continue;
        }
        if (isNotConnected(m_address)) {
            if (!console->updateInfo())
                m_address = 1;
            else if (console->isState(StateBootMode))
                handleBootMode(console);
            else
                post(console, CustomEventType::ExtConsoleState1);
            continue;
        }
        // Taken before updateInfo, which may replace it; a different serial number afterwards
        // means that the module was exchanged.
        const QString serial = console->serialNumber();
        if (console->updateInfo() && console->serialNumber() == serial) {
            if (console->isState(StateBootMode))
                handleBootMode(console);
            else
                m_address++;
        } else {
            m_manager->disconnectConsolesFrom(m_address);
            m_address = 1;
        }
    }
    EXT_LOG(LOG_FLAG_DEBUG, "Suspended ZD-KM40 searching");
}

void ExtNetworkScaner::handleBootMode(const std::shared_ptr<ExtBaseConsole> &console)
{
    if (!prepareApplication(console))
        return;
    // Without a running application the address is kept, and the next round tries the same module
    // again.
    if (waitForApplication(console)) {
        EXT_LOG(LOG_FLAG_DEBUG, "Application start on console Id: %d", m_address);
        m_address++;
    }
}

bool ExtNetworkScaner::prepareApplication(const std::shared_ptr<ExtBaseConsole> &console)
{
    if (!console->isFirmwareCurrent() || !console->firmwareFlagClear()) {
        if (!console->updateFirmware()) {
            post(console, CustomEventType::ExtConsoleState1);
            EXT_LOG(LOG_FLAG_WARNING, "Update software unsuccess, consoleId %d", m_address);
            return false;
        }
    }
    post(console, CustomEventType::ExtConsoleState2);
    return true;
}

bool ExtNetworkScaner::waitForApplication(const std::shared_ptr<ExtBaseConsole> &console)
{
    for (int i = 0; i < scanTimings().applicationPolls; i++) {
        if (!pause(scanTimings().applicationPollMs))
            return false;
        // The result is ignored because a starting module may not answer yet; the state held by
        // the manager decides. With 3 polls of 1000 ms the wait is 3 s plus the queries.
        console->updateInfo();
        if (m_manager->hasConsoleState(m_address, StateRunning))
            return true;
    }
    return false;
}

}  // namespace ExtConsole
