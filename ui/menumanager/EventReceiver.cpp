// The event receiver's loop and the control requests.
#include "menumanager/EventReceiver.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <cstring>

#include "console/ExtConsoleManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "log/Log.h"

namespace {

const char kLogSource[] = "menumanager/EventReceiver";
// Four ints and one character: 4 x 4 + 1 = 17.
const uint32_t kKeyEventBytes = 17;
// Two ints, then one byte each for command, module and text length: 2 x 4 + 3 = 11.
const uint32_t kConsoleHeadBytes = 11;

// Copied with memcpy because a payload offset need not be aligned for an int32_t; the bytes are
// taken in the machine's own order.
int32_t readInt(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

// Allocated once and never freed, so a thread that releases it late in the program's exit still
// finds it alive.
QSemaphore &eventGate()
{
    static QSemaphore *gate = new QSemaphore(1);
    return *gate;
}

EventReceiver::EventReceiver(QObject *target) : m_target(target)
{
    // Qt must know the pointer type by name to carry it in a queued signal between threads.
    qRegisterMetaType<MQPackage *>("MQPackage*");
}

// The gate is taken before each read, so the next package stays in the queue until the last one is
// finished. An empty read and a control request release it here; after newEvent the release is the
// receiver's duty, and without it the loop stands still at acquire.
void EventReceiver::process()
{
    m_stop.begin();
    for (;;) {
        eventGate().acquire();
        if (m_stop.stopping())
            break;
        size_t size = m_queue.receive(mqMenuManager);
        // Checked again because the stop flag may have gone up while receive was waiting.
        if (m_stop.stopping())
            break;
        if (size == 0) {
            eventGate().release();
            continue;
        }
        const MQPackage *package = m_queue.data();
        ULOG_DEBUG("Size: %d; Event: %s(%d)", static_cast<int>(size), getStringMQType(package->type).c_str(),
                   package->type);
        if (package->type == MQType::control) {
            handleControl(package);
            eventGate().release();
            continue;
        }
        // The extra byte is zeroed by the parentheses and not overwritten by the copy, so text at
        // the package's end is terminated. The copy is needed because the next receive uses the
        // same queue buffer.
        uint8_t *copy = new uint8_t[size + 1]();
        memcpy(copy, package, size);
        emit newEvent(reinterpret_cast<MQPackage *>(copy));
    }
    // Both ways out of the loop leave with the slot taken, so it is given back here.
    eventGate().release();
    emit finished();
    m_stop.end();
}

void EventReceiver::stop()
{
    // The flag first: the loop may be waiting for a gate that a stopped window never
    // releases, so it gets one extra slot and finds the flag up when it takes it.
    m_stop.raise();
    eventGate().release();
    m_stop.stop();
}

// The payload starts with two ints: a message type, which is only logged, and the section, 0 for a
// key and 1 for a console command. Lengths are checked before the bytes they cover are read.
void EventReceiver::handleControl(const MQPackage *package)
{
    const uint8_t *p = package->payload;
    const uint32_t length = package->length;
    if (length < 8) {
        ULOG_ERROR("Control request of %u bytes is too short", length);
        return;
    }
    const int32_t section = readInt(p + 4);
    ULOG_DEBUG("MsgType: %d, Action: %d", readInt(p), section);
    if (section == 0) {
        if (length < kKeyEventBytes) {
            ULOG_ERROR("Key event of %u bytes is too short", length);
            return;
        }
        const int32_t type = readInt(p + 8);
        const int32_t key = readInt(p + 12);
        ULOG_DEBUG("EventType: %d, QtKey: %d", type, key);
        // Any other event type would reach the window as that event: 20 quits the program.
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
            ULOG_ERROR("Key event of type %d refused: only key press (6) and release (7)", type);
            return;
        }
        QString text(QChar::fromLatin1(static_cast<char>(p[16])));
        // postEvent may be called from this thread and takes ownership of the event; the window
        // handles the key later in its own thread.
        QCoreApplication::postEvent(m_target, new QKeyEvent(static_cast<QEvent::Type>(type), key, Qt::NoModifier, text,
                                                             false, 1));
        return;
    }
    if (section != 1) {
        ULOG_ERROR("Unknown control section");
        return;
    }
    // The order matters: p[10], the text length, may be read only once the 11 head bytes are known
    // to be there. A text of 5 bytes needs a length of at least 16.
    if (length < kConsoleHeadBytes || length < kConsoleHeadBytes + p[10]) {
        ULOG_ERROR("Console command of %u bytes is too short", length);
        return;
    }
    const int command = p[8];
    const int module = p[9];
    const std::string text(reinterpret_cast<const char *>(p + kConsoleHeadBytes), p[10]);
    ExtConsole::ExtConsoleManager &console = ExtConsole::ExtConsoleManager::instance();
    switch (command) {
    case 0:
        console.echo(module, text);
        break;
    case 1:
        console.showLineStatistics(module);
        break;
    case 2:
        console.loadBackground(module, text);
        break;
    case 3:
        console.loadScreensaver(module, text);
        break;
    default:
        ULOG_ERROR("Unknown console command");
        break;
    }
}
