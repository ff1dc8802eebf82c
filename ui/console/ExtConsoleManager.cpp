// The console manager: the line, the workers, the console table and the settings of all
// consoles.
#include "console/ExtConsoleManager.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>
#include <vector>

#include <phone/run_root.h>

#include "configmanager/RConfiguration.h"
#include "console/ConsoleHost.h"
#include "console/ConsoleImages.h"
#include "console/ConsoleLog.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtDataPolling.h"
#include "console/ExtNetworkScaner.h"
#include "console/Frame.h"
#include "console/ReceivedFrame.h"
#include "database/Monitoring.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/CustomEvent.h"
#include "menumanager/MessageSender.h"

namespace {
// Runs the serial line shared by all consoles and keeps the table of connected ones. A receiver
// thread reads bytes and passes finished frames to the addressed console, a sender thread runs the
// consoles' send cycles, a clock thread ages their requests, and a scanner thread runs the network
// scan. m_tableLock guards the table and m_lineLock the reads and writes. Console references are
// copied out under the table lock and used after it is released. Polling starts only once the line
// is open and the configuration has been received.
const char kLogSource[] = "console/ExtConsoleManager";
const char kLine[] = "/dev/ttyS11";
const int kSelectorMs = 500;
const uint16_t kInterPacketMs = 500;
const int kBaud = 2000000;
const int kWriteDeadlineMs = 100;
const int kConsoleQuitMs = 5000;
const int kQueueTickMs = 10;
const int kSenderWaitMs = 10;
// The `control` tool sets an image on a module; it answers later with command 122.
const int kControlTimeoutMs = 30000;
const uint8_t kActionBackground = 2;
const uint8_t kActionScreensaver = 3;
const char kTraceNode[] = "config.Trace.Quillon";
const char kLogLevel[] = "EMMLevel";

// Set once by setConfigReceived and not cleared again; startPolling refuses to run before that.
std::atomic<bool> g_configReceived{false};
// The program's manager once instance() made it; tests make their own.
std::atomic<ExtConsole::ExtConsoleManager *> g_programManager{nullptr};

// The row of a module that is not there: empty texts and "Does not connected".
void markAbsent(int address)
{
    const QString none = ExtConsole::columnText(QString());
    Monitoring::instance().updateConsole(address, none, none, none, none,
                                         ExtConsole::ExtBaseConsole::stateText(ExtConsole::StateUnknown));
}

std::string displayNode(int address)
{
    return "config.Console.Console" + std::to_string(address) + ".Display";
}

bool stopping()
{
    // The flag belongs to the calling thread, so this works only when called from the worker's own
    // loop.
    return QThread::currentThread()->isInterruptionRequested();
}

// Writes all of frame to a non-blocking descriptor unless the deadline passes first.
int writeWithin(int fd, const QByteArray &frame, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    const char *p = frame.constData();
    int sent = 0;
    while (sent < frame.size()) {
        // The line may take only part of a frame, so the loop goes on from the first unsent byte.
        ssize_t n = write(fd, p + sent, static_cast<size_t>(frame.size() - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // poll gets only the time that is left, so the limit covers the frame as a whole and not
        // each wait. With 30 of 100 ms used, it waits at most 70.
        const int left = deadlineMs - static_cast<int>(clock.elapsed());
        if (left <= 0)
            break;
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, left) <= 0)
            break;
    }
    // A result below the frame's size means that the deadline passed or the line failed;
    // sendMessage turns it into an error.
    return sent;
}

struct Speed {
    int baud;
    speed_t code;
};
const Speed kSpeeds[] = {{9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
                         {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
                         {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                         {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
                         {3500000, B3500000}, {4000000, B4000000}};
}  // namespace

namespace ExtConsole {

// Keeps the pointer and does not copy the descriptors, so the array must outlive the selector's
// use of it. A time-out of 500 ms is split into 0 seconds and 500000 microseconds.
void FdSelector::watch(const int *fds, int count, int timeoutMs)
{
    m_fds = fds;
    m_count = count;
    m_seconds = timeoutMs / 1000;
    m_microseconds = (timeoutMs % 1000) * 1000L;
}

void FdSelector::clear()
{
    m_fds = nullptr;
    m_count = 0;
    m_maxFd = 0;
    m_ready = 0;
    FD_ZERO(&m_readSet);
}

int FdSelector::wait()
{
    FD_ZERO(&m_readSet);
    m_maxFd = 0;
    for (int i = 0; i < m_count; i++) {
        // An fd_set has room only for descriptors from 0 to FD_SETSIZE - 1; setting another one
        // would write outside it.
        if (m_fds[i] < 0 || m_fds[i] >= FD_SETSIZE)
            continue;
        FD_SET(m_fds[i], &m_readSet);
        // select() wants the highest descriptor plus one, not a count.
        m_maxFd = std::max(m_maxFd, m_fds[i] + 1);
    }
    // Built anew for each wait, because select() on Linux may change the structure it is given.
    timeval timeout{m_seconds, m_microseconds};
    // A time-out of zero means waiting without limit here, not returning at once.
    const bool unlimited = m_seconds == 0 && m_microseconds == 0;
    m_ready = select(m_maxFd, &m_readSet, nullptr, nullptr, unlimited ? nullptr : &timeout);
    return m_ready;
}

// Runs on the sender's thread until interrupted, and makes one send cycle over all consoles for
// each group of wake-ups.
void ExtPacketSender::doPacketSend()
{
    while (!stopping()) {
        // The wait is limited to 10 ms so that an interruption is noticed even when nobody
        // releases a permit.
        if (!m_permits.tryAcquire(1, kSenderWaitMs))
            continue;
        // Several wake-ups make one pass.
        const int more = m_permits.available();
        // With three permits released, the first is taken above and the other two here. One
        // released after the count was read stays for the next pass.
        if (more > 0)
            m_permits.tryAcquire(more);
        m_manager->forEachConsole([](const std::shared_ptr<ExtBaseConsole> &console) { console->sendCycle(); });
    }
    EXT_LOG(LOG_FLAG_DEBUG, "Resend packet suspended");
}

ExtConsoleManager &ExtConsoleManager::instance()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static ExtConsoleManager *manager = [] {
        auto *made = new ExtConsoleManager;
        // Published before the exit routine is registered, so that routine finds the manager it
        // has to stop.
        g_programManager = made;
        // Never destroyed: its workers end before the application does, whoever ends it.
        qAddPostRoutine(stopProgramManager);
        return made;
    }();
    return *manager;
}

ExtConsoleManager::ExtConsoleManager()
{
    // Queued signal connections can carry PowerState only after the type is registered.
    qRegisterMetaType<ExtConsole::PowerState>("ExtConsole::PowerState");
    m_power = new ExtPowerControl(this);
    PowerState state = PowerDown;
    m_power->init(state);
    m_powerState = state;
    m_selector.clear();
    resetConsoles();
    createWorkers();
    // Must follow createWorkers, because opening the line sets a time-out on m_receiver.
    openLine();
    // The trace entry names one parameter after a comma, while the Display entries below name the
    // node alone.
    m_observedKeys.push_back(std::string(kTraceNode) + "," + kLogLevel);
    for (int address = kFirstAddress; address <= kLastAddress; address++)
        m_observedKeys.push_back(displayNode(address));
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

ExtConsoleManager::~ExtConsoleManager()
{
    // Detached before anything is torn down, with the same key list that was attached.
    MessageSender::instance().cmDetach(*this, m_observedKeys);
    stop();
    for (int address = kFirstAddress; address <= kLastAddress; address++) {
        std::shared_ptr<ExtBaseConsole> console;
        {
            std::lock_guard<std::mutex> lock(m_tableLock);
            // Moved out under the lock but released after it: the deleter waits for the console's
            // thread, and that wait must not hold the table.
            console = std::move(m_consoles[address - 1]);
        }
    }
    if (m_fd >= 0)
        close(m_fd);
    // The workers can be deleted from here because stop() has joined the threads they live in.
    delete m_scanner;
    delete m_receiver;
    delete m_sender;
    // Returns at once if the clock thread was never started.
    m_queueThread->wait();
    delete m_queueThread;
}

void ExtConsoleManager::setConfigReceived()
{
    g_configReceived = true;
    EXT_LOG(LOG_FLAG_DEBUG, "Console configuration recieved");
}

bool ExtConsoleManager::configReceived()
{
    return g_configReceived.load();
}

void ExtConsoleManager::resetConsoles()
{
    for (int address = kFirstAddress; address <= kLastAddress; address++) {
        markAbsent(address);
        MessageSender::instance().consoleEvent();
        // Declared before the lock, hence destroyed after it: the old console's deleter runs with
        // the table already unlocked.
        std::shared_ptr<ExtBaseConsole> gone;
        std::lock_guard<std::mutex> lock(m_tableLock);
        gone.swap(m_consoles[address - 1]);
    }
}

// Creates the workers and their connections but starts no thread; startPolling and startScan do
// that.
void ExtConsoleManager::createWorkers()
{
    m_senderThread.setObjectName("Km40PacketSender");
    m_receiverThread.setObjectName("Km40PacketBuilder");
    m_scannerThread.setObjectName("Km40Scaner");

    m_sender = new ExtPacketSender(this);
    m_sender->moveToThread(&m_senderThread);
    // The same signal starts the scanner below. doPacketSend returns only on interruption, so the
    // signal of a later scan waits in the sender's event queue meanwhile.
    connect(this, &ExtConsoleManager::startNetworkScan, m_sender, &ExtPacketSender::doPacketSend, Qt::QueuedConnection);

    // The receiver gets the line and the console table through these two functions. They capture
    // this, so the manager has to outlive the receiver.
    m_receiver = new ExtDataPolling([this](uint8_t *buffer, int max) { return readLine(buffer, max); },
                                    [this](const ReceivedFrame &frame) { dispatchFrame(frame); });
    m_receiver->moveToThread(&m_receiverThread);
    connect(this, &ExtConsoleManager::startPacketBuilder, m_receiver, &ExtDataPolling::doPacketBuild,
            Qt::QueuedConnection);

    m_scanner = new ExtNetworkScaner(this);
    m_scanner->moveToThread(&m_scannerThread);
    connect(this, &ExtConsoleManager::startNetworkScan, m_scanner, &ExtNetworkScaner::doScan, Qt::QueuedConnection);

    // This thread runs queueClock directly and has no event loop, so quit() would not end it;
    // stop() uses an interruption request.
    m_queueThread = QThread::create([this] { queueClock(); });
    m_queueThread->setObjectName("Km40QueueUpdate");
}

void ExtConsoleManager::openLine()
{
    // O_NONBLOCK lets writeWithin keep its deadline, O_NOCTTY keeps the line from becoming the
    // controlling terminal, and O_CLOEXEC keeps it out of started programs. A failure leaves m_fd
    // negative, which startPolling, sendMessage and drain test.
    m_fd = open(phone_path(kLine).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    setRawMode();
    m_receiver->setInterPacketTimeout(kInterPacketMs);
    // The selector keeps the address of m_fd, which works because it is a member and not a local.
    m_selector.watch(&m_fd, 1, kSelectorMs);
}

int ExtConsoleManager::setRawMode()
{
    termios tio;
    if (tcgetattr(m_fd, &tio) != 0)
        return -1;
    // Frames are binary, so the terminal must not interpret bytes: ICRNL would turn 0x0d into
    // 0x0a, IXON would swallow 0x11 and 0x13, and ISIG below would act on 0x03.
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | INLCR | IGNCR | ICRNL | IXON);
    tio.c_iflag |= IGNPAR;
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VMIN] = 1;
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return -1;
    EXT_LOG(LOG_FLAG_DEBUG, "c_lflag %x; c_iflag %x", static_cast<unsigned>(tio.c_lflag), static_cast<unsigned>(tio.c_iflag));
    return 0;
}

int ExtConsoleManager::setSpeed(int baud)
{
    // A speed missing from the table leaves the line unchanged and returns -1.
    for (const Speed &s : kSpeeds) {
        if (s.baud != baud)
            continue;
        termios tio;
        if (tcgetattr(m_fd, &tio) != 0)
            return -1;
        cfsetispeed(&tio, s.code);
        cfsetospeed(&tio, s.code);
        // TCSADRAIN lets bytes already written leave at the old speed before the new one applies.
        return tcsetattr(m_fd, TCSADRAIN, &tio);
    }
    return -1;
}

// Needs an open line and a received configuration, and returns -1 without starting a thread if
// either is missing.
int ExtConsoleManager::startPolling()
{
    if (m_fd < 0) {
        EXT_LOG(LOG_FLAG_ERROR, "Can't polling devices, fd error");
        return -1;
    }
    if (!configReceived()) {
        EXT_LOG(LOG_FLAG_ERROR, "Can't polling devices, console config error");
        return -1;
    }
    setSpeed(kBaud);
    termios tio;
    if (tcgetattr(m_fd, &tio) == 0) {
        tio.c_cc[VTIME] = 0;
        tio.c_cc[VMIN] = 1;
        tcsetattr(m_fd, TCSANOW, &tio);
    }
    // Drops bytes received or still waiting from before the speed was set, so the receiver does
    // not start on them.
    tcflush(m_fd, TCIOFLUSH);

    m_senderThread.start();
    m_receiverThread.start(QThread::HighestPriority);
    // The call is queued and runs in the receiver's event loop, not here.
    emit startPacketBuilder();
    // The other threads ignore a second start by themselves too; this test only spares the call
    // when polling is started again.
    if (!m_queueThread->isRunning())
        m_queueThread->start();
    // Last, so that the sender, the receiver and the clock have been started when the scan needs
    // them.
    startScan();
    return 0;
}

void ExtConsoleManager::startScan()
{
    m_scannerThread.start();
    emit startNetworkScan();
}

void ExtConsoleManager::stopScan()
{
    if (!m_scannerThread.isRunning())
        return;
    // quit() ends only the event loop and cannot break into a running doScan; the interruption
    // request is what that loop can see. Both are needed before the wait.
    m_scannerThread.requestInterruption();
    m_scannerThread.quit();
    m_scannerThread.wait();
}

void ExtConsoleManager::stop()
{
    // The scanner may wait inside a request to a module that went silent (up to the
    // request's time-out times its tries): release every pending request, and refuse new
    // ones and new consoles, before joining it.
    m_scannerThread.requestInterruption();
    {
        // createConsole tests m_stopped under the same lock. A new console is therefore either in
        // the table before the release below, or refused.
        std::lock_guard<std::mutex> lock(m_tableLock);
        m_stopped = true;
    }
    forEachConsole([](const std::shared_ptr<ExtBaseConsole> &console) { console->clearPackageQueues(); });
    stopScan();
    // The clock goes on until the scanner is joined, so a request the scanner still waits for can
    // run out of time.
    if (m_queueThread->isRunning()) {
        m_queueThread->requestInterruption();
        m_queueThread->wait();
    }
    // Both threads are told to end before either is waited for, so their endings overlap. The
    // sender notices within its 10 ms wait.
    for (QThread *thread : {&m_senderThread, &m_receiverThread}) {
        thread->requestInterruption();
        thread->quit();
    }
    // Joined here, not only in the destructor: the program's manager is never destroyed,
    // and a worker left running after the window or exit() frees what it uses.
    m_senderThread.wait();
    m_receiverThread.wait();
    // The consoles' threads too: they run the modules' events (echoes, configurations) and
    // would go on after exit() while the table keeps their consoles. Their requests were
    // released above, so none of them waits on a module.
    forEachConsole([](const std::shared_ptr<ExtBaseConsole> &console) {
        QThread *thread = console->consoleThread();
        thread->quit();
        thread->wait();
    });
    // A `control image set` may take its whole time limit: ended, not waited out.
    m_imageCommands.stop();
}

void ExtConsoleManager::stopProgramManager()
{
    // Uses the stored pointer because calling instance() here could create a manager during the
    // exit.
    if (ExtConsoleManager *manager = g_programManager.load())
        manager->stop();
}

void ExtConsoleManager::queueClock()
{
    // The request stores count 10 ms ticks: every tick that has passed, not one per pass,
    // or a loaded machine stretches every time-out (two 10 s tries took over 40 s). They
    // get a pass's ticks in one step, with its time, so that a clock that fell behind
    // charges no request for the time before its write.
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::milliseconds(kQueueTickMs);
    // A monotonic clock is used, so setting the system time neither skips nor repeats ticks.
    Clock::time_point next = Clock::now() + tick;
    while (!stopping()) {
        QThread::msleep(kQueueTickMs);
        const Clock::time_point now = Clock::now();
        int ticks = 0;
        // If a pass comes 37 ms after the start, the marks at 10, 20 and 30 ms give three ticks
        // and next stands at 40. The remaining 7 ms count towards the next pass.
        for (; next <= now; next += tick)
            ticks++;
        if (ticks > 0)
            forEachConsole([ticks, now](const std::shared_ptr<ExtBaseConsole> &console) { console->queueTick(ticks, now); });
    }
    EXT_LOG(LOG_FLAG_DEBUG, "Update console queue thread suspended");
}

// Returns the size of the whole frame, not of data, or -1 if the line is closed, the data is too
// long or the write fell short.
int ExtConsoleManager::sendMessage(int consoleAddress, QByteArray data)
{
    if (m_fd < 0) {
        EXT_LOG(LOG_FLAG_ERROR, "Can't to send data, fd error");
        return -1;
    }
    if (data.size() > kMaxSendPayload) {
        EXT_LOG(LOG_FLAG_ERROR, "Can't to send data, size error: %d", data.size());
        return -1;
    }
    // Built and traced before the lock is taken, so the line is held only for the write.
    const QByteArray frame = buildFrame(consoleAddress, data);
    HexTrace trace("TX ");
    trace.append(reinterpret_cast<const uint8_t *>(frame.constData()), static_cast<size_t>(frame.size()));
    trace.flush();
    int sent;
    {
        // A stalled peer must not hold every sender (the UI thread included): bounded write.
        std::lock_guard<std::mutex> lock(m_lineLock);
        sent = writeWithin(m_fd, frame, kWriteDeadlineMs);
    }
    // The rest of a frame cut short is not sent later; the caller gets -1 and has to send the
    // frame again in full.
    if (sent != frame.size()) {
        EXT_LOG(LOG_FLAG_ERROR, "We wanted to send %d bytes, but we've sent %d", frame.size(), sent);
        return -1;
    }
    return sent;
}

void ExtConsoleManager::drain()
{
    if (m_fd < 0) {
        EXT_LOG(LOG_FLAG_ERROR, "Can't to drain buffer, fd error");
        return;
    }
    // Waits until the written bytes have left, without m_lineLock, so other senders are not held
    // up by this wait.
    tcdrain(m_fd);
}

// Returns the number of bytes read, 0 when there is nothing to read yet, and -1 on an error.
int ExtConsoleManager::readLine(uint8_t *buffer, int max)
{
    QElapsedTimer clock;
    clock.start();
    // The wait of up to 500 ms happens outside m_lineLock; inside it, senders would be blocked
    // whenever the line is quiet.
    const int ready = m_selector.wait();
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0 || !m_selector.isSet(m_fd))
        return 0;
    ssize_t n;
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        n = read(m_fd, buffer, static_cast<size_t>(max));
    }
    if (n > 0) {
        // Data ends the hung-up state, so a later hang-up is logged again.
        m_hungUp = false;
        return static_cast<int>(n);
    }
    if (n == 0) {
        // The far end is gone: select() reports the line readable at once for ever. Wait out
        // the selector's period instead of spinning.
        if (!m_hungUp) {
            m_hungUp = true;
            EXT_LOG(LOG_FLAG_ERROR, "Line hung up");
        }
        // If select() came back after 3 ms, the thread sleeps the other 497.
        const qint64 left = kSelectorMs - clock.elapsed();
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        return 0;
    }
    // The line is non-blocking, so a read may find nothing even after select() reported it ready;
    // that is not an error.
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

template <typename F>
void ExtConsoleManager::forEachConsole(F fn)
{
    // The copies keep the consoles alive while fn runs without the lock, so fn may take the table
    // lock itself or block. If the table drops a console meanwhile, the last reference may be
    // released here and the deleter then runs on this thread.
    std::shared_ptr<ExtBaseConsole> consoles[kLastAddress];
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        for (int i = 0; i < kLastAddress; i++)
            consoles[i] = m_consoles[i];
    }
    for (const auto &console : consoles)
        if (console)
            fn(console);
}

std::shared_ptr<ExtBaseConsole> ExtConsoleManager::getConsole(int address)
{
    if (!isAddress(address)) {
        EXT_LOG(LOG_FLAG_ERROR, "console Id: %d, out of boundary", address);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_tableLock);
    // The caller gets its own reference, so the console stays valid even if it is disconnected
    // right afterwards.
    return m_consoles[address - 1];
}

// Starts a console with its own thread and puts it into the table, replacing one at the same
// address. Returns null for a bad address or after stop().
std::shared_ptr<ExtBaseConsole> ExtConsoleManager::createConsole(int address)
{
    if (!isAddress(address)) {
        EXT_LOG(LOG_FLAG_ERROR, "console Id: %d, out of boundary", address);
        return nullptr;
    }
    auto *thread = new QThread;
    auto *console = new ExtBaseConsole(address, m_menuWindow, thread, this);
    thread->setObjectName(QString("ConsoleThread%1").arg(address));
    console->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    // The last reference ends the console's thread, then deletes the console: stop() may have
    // ended the thread already while the table still holds the console.
    std::shared_ptr<ExtBaseConsole> ref(console, [](ExtBaseConsole *c) {
        // The thread and the address are read first, since both are needed after the console can
        // no longer be asked.
        QThread *t = c->consoleThread();
        const int id = c->address();
        t->quit();
        // After 5 seconds the pending requests are released, so that a thread waiting on one can
        // finish. Despite the log text nothing is terminated: the second wait has no limit.
        if (!t->wait(kConsoleQuitMs)) {
            EXT_LOG(LOG_FLAG_WARNING, "[Console %d] Terminate thread", id);
            c->clearPackageQueues();
            EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] Thread waiting...", id);
            t->wait();
            EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] Thread waited.", id);
        }
        // The console goes only after its thread has ended, so none of its events can be running,
        // and the thread object goes last.
        delete c;
        delete t;
    });
    // Declared outside the locked block so that the old console's deleter, which may wait for
    // seconds, runs after the table is unlocked.
    std::shared_ptr<ExtBaseConsole> replaced;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        // Stopped: stop() released the requests of the table's consoles only.
        if (m_stopped)
            return nullptr;
        replaced = std::move(m_consoles[address - 1]);
        m_consoles[address - 1] = ref;
    }
    return ref;
}

// Returns true also when there was no console at the address; false means only that the address is
// out of range.
bool ExtConsoleManager::disconnectConsole(int address)
{
    if (!isAddress(address)) {
        EXT_LOG(LOG_FLAG_ERROR, "console Id: %d, out of boundary", address);
        return false;
    }
    std::shared_ptr<ExtBaseConsole> console;
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        console = m_consoles[address - 1];
        if (!console)
            return true;
    }
    EXT_LOG(LOG_FLAG_DEBUG, "Disconnect console, Id: %d", address);
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        // The table entry goes first, so new lookups fail, while the local reference delays the
        // deletion until the absent row is written and announced.
        m_consoles[address - 1].reset();
    }
    markAbsent(address);
    MessageSender::instance().consoleEvent();
    // Runs the deleter here unless another thread still holds a reference; in that case the last
    // holder runs it.
    console.reset();
    return true;
}

void ExtConsoleManager::disconnectConsolesFrom(int address)
{
    EXT_LOG(LOG_FLAG_DEBUG, "Disconnect consoles from id: %d", address);
    // The end address is included, and a start above kLastAddress does nothing.
    for (int a = address; a <= kLastAddress; a++)
        disconnectConsole(a);
}

void ExtConsoleManager::dispatchFrame(const ReceivedFrame &frame)
{
    // A frame for an address without a console is dropped. The reference keeps the console alive
    // while it handles the frame on the receiver's thread.
    if (std::shared_ptr<ExtBaseConsole> console = getConsole(frame.address()))
        console->processIncomingMessage(frame);
}

bool ExtConsoleManager::hasConsoleState(int address, int state)
{
    std::shared_ptr<ExtBaseConsole> console = getConsole(address);
    return console && console->isState(state);
}

void ExtConsoleManager::setBrightness(unsigned brightness)
{
    // Stored first and regardless of running consoles, so the value is kept even when no event is
    // posted.
    setBacklightBrightness(brightness);
    forEachConsole([brightness](const std::shared_ptr<ExtBaseConsole> &console) {
        // postEvent takes ownership of the event, and the console handles it in its own thread, so
        // the caller does not wait for a module.
        if (console->isState(StateRunning))
            QCoreApplication::postEvent(console.get(), new ExtConfigBrightnessEvent(static_cast<int32_t>(brightness)));
    });
}

void ExtConsoleManager::enableScreenSaver(bool enable)
{
    forEachConsole([enable](const std::shared_ptr<ExtBaseConsole> &console) {
        if (console->isState(StateRunning))
            QCoreApplication::postEvent(console.get(), new ExtEnableScreenSaverEvent(enable ? 1 : 0));
    });
}

void ExtConsoleManager::updateButton(int address, int keyIndex, bool labelChanged)
{
    std::shared_ptr<ExtBaseConsole> console = getConsole(address);
    // Only the index and the label flag travel, not the key's contents. Consoles that are not
    // running get no event.
    if (console && console->isState(StateRunning))
        QCoreApplication::postEvent(console.get(), new ExtConfigButtonEvent(keyIndex, labelChanged ? 1 : 0));
}

void ExtConsoleManager::echo(int address, const std::string &text)
{
    // Posted in any state of the console, unlike key updates and brightness.
    if (std::shared_ptr<ExtBaseConsole> console = getConsole(address))
        QCoreApplication::postEvent(console.get(), new ExtEchoEvent(text));
}

void ExtConsoleManager::showLineStatistics(int address)
{
    if (std::shared_ptr<ExtBaseConsole> console = getConsole(address))
        QCoreApplication::postEvent(console.get(), new CustomEvent(CustomEventType::ExtLineStatistics));
}

void ExtConsoleManager::loadImage(int address, const std::string &file, int action)
{
    EXT_LOG(LOG_FLAG_DEBUG, "Load %s %s for console %d", action == kActionBackground ? "background" : "screensaver",
            printable(file).c_str(), address);
    std::shared_ptr<ExtBaseConsole> console = getConsole(address);
    // 1 stands for a refused request and stays unless the load is handed to a running console.
    uint8_t result = 1;
    // The tool's file is read under the run root: only an absolute device path is taken.
    if (!isPlainDevicePath(file)) {
        EXT_LOG(LOG_FLAG_ERROR, "[Console %d] image path refused: %s", address, printable(file).c_str());
        // Dropping the reference makes the state test below fail, so a refused path still reaches
        // the response with result 1.
        console.reset();
    }
    if (console && console->isState(StateRunning)) {
        const QString path = QString::fromUtf8(file.data(), static_cast<int>(file.size()));
        if (action == kActionBackground) {
            // The path is set before the event is posted, so it is already in place when the
            // console handles the event.
            console->setBackgroundPath(path);
            QCoreApplication::postEvent(console.get(), new ControlExtLoadBackgroundEvent(path));
        } else {
            console->setScreensaverPath(path);
            QCoreApplication::postEvent(console.get(), new ControlExtLoadScreensaverEvent(path));
        }
        // 0 says that the load was queued, not that the module has the image.
        result = 0;
    }
    MessageSender::instance().controlResponse(static_cast<uint8_t>(address), result, static_cast<uint8_t>(action));
}

void ExtConsoleManager::loadBackground(int address, const std::string &file)
{
    loadImage(address, file, kActionBackground);
}

void ExtConsoleManager::loadScreensaver(int address, const std::string &file)
{
    loadImage(address, file, kActionScreensaver);
}

void ExtConsoleManager::pressButton(int address, int keyIndex)
{
    // Called directly on the caller's thread, not posted to the console's.
    if (std::shared_ptr<ExtBaseConsole> console = getConsole(address))
        console->pressKey(keyIndex);
}

void ExtConsoleManager::lineStatistics(int *good, int *bad) const
{
    m_receiver->statistics(good, bad);
}

void ExtConsoleManager::setPowerState(PowerState state)
{
    // Stored before the signal, so directly connected receivers run with the new state in place.
    m_powerState = state;
    emit powerStateUpdated(state);
}

// Splits changed settings in two: the trace level goes to all consoles in the table, and a changed
// Background or ScreenSaver of a Display node starts the image tool for that address.
void ExtConsoleManager::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        EXT_LOG(LOG_FLAG_DEBUG, "Node: %s; Param: %s", node.c_str(), param.c_str());
        if (node == kTraceNode && param == kLogLevel) {
            // A missing or non-numeric level counts as 0.
            const int level = RConfiguration::optionalInt(node, param).value_or(0);
            forEachConsole([level](const std::shared_ptr<ExtBaseConsole> &console) { console->setLogLevel(level); });
            continue;
        }
        // Other parameters of a Display node, such as Transparency, match here by node but start
        // nothing.
        for (int address = kFirstAddress; address <= kLastAddress; address++)
            if (node == displayNode(address) && (param == "Background" || param == "ScreenSaver"))
                runImageCommand(address, param);
    }
}

// The tool runs in the background with a time limit, and the program's stop ends it; the
// file name is one argument that no shell sees.
void ExtConsoleManager::runImageCommand(int address, const std::string &param)
{
    // The value is read again from the configuration, since the notice carries only the node and
    // parameter names. A rejected name gives an empty result and no command.
    const std::optional<std::string> file = displayImageName(RConfiguration::optionalString(displayNode(address), param));
    if (!file) {
        EXT_LOG(LOG_FLAG_ERROR, "[Console %d] %s refused: not a plain file name", address, param.c_str());
        return;
    }
    const std::string which = param == "Background" ? "background" : "screensaver";
    // For address 2 and Background the command is: control image set console 2 background, then
    // the file name. The callback holds copies of address and which because it runs after this
    // method has returned.
    m_imageCommands.start({"control", "image", "set", "console", std::to_string(address), which, *file}, kControlTimeoutMs,
                          [address, which](int status) {
                              EXT_LOG(LOG_FLAG_ERROR, "[Console %d] control image set %s ended with %d", address,
                                      which.c_str(), status);
                          });
}

}  // namespace ExtConsole
