// The console object: dispatch of received TLVs, packing of due requests, the events run
// in the console's thread, and the module's information row (its pictures and icons are in
// ExtBaseConsoleImages.cpp).
#include "console/ExtBaseConsole.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <phone/run_root.h>

#include "configmanager/RConfiguration.h"
#include "console/ConsoleHost.h"
#include "console/ConsoleKeys.h"
#include "console/ConsoleLine.h"
#include "console/ConsoleLog.h"
#include "console/ExtBaseCommand.h"
#include "console/ExtConfigHandler.h"
#include "console/ExtConsoleMonitoring.h"
#include "console/ExtEventHandler.h"
#include "console/ExtFileLoader.h"
#include "console/ExtSoftwareUpdate.h"
#include "console/Frame.h"
#include "console/ReceivedFrame.h"
#include "database/Monitoring.h"
#include "menumanager/ConsoleEvents.h"
#include "menumanager/CustomEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MessageSender.h"

namespace {
// Connects one module's five request stores to the line and the rest of the phone. Inbound, a TLV
// goes to the store whose index equals its CMD; outbound, a send cycle collects due requests,
// writes them packed and then reports them as written. Custom events trigger restarts, key updates
// and picture loads, and a polled change from boot mode to running posts the event behind the full
// configuration. The module's record is copied under its lock, which is not held during a call to
// the module. The configured flag decides whether newly made keys go out at once.
const char kLogSource[] = "console/ExtBaseConsole";
const char kQuillonTraceNode[] = "config.Trace.Quillon";

// Packed form: NUM, CMD, OP, then the value's length in two bytes, low byte first, so that the
// next TLV in the container can be found. A value of 300 bytes (0x012c) gives 2c 01.
void appendTlv(QByteArray &payload, const ExtConsole::PacketHandle &tlv)
{
    const int len = tlv.value.size();
    const char header[] = {static_cast<char>(tlv.num), static_cast<char>(tlv.cmd), static_cast<char>(tlv.op),
                           static_cast<char>(len & 0xff), static_cast<char>((len >> 8) & 0xff)};
    payload.append(header, sizeof header);
    payload.append(tlv.value);
}

// Form for a frame with one TLV: the same three leading bytes but no length, so the value runs to
// the end of the payload.
QByteArray singlePayload(const ExtConsole::PacketHandle &tlv)
{
    QByteArray payload;
    payload.reserve(ExtConsole::kTlvHeader + tlv.value.size());
    payload.append(static_cast<char>(tlv.num));
    payload.append(static_cast<char>(tlv.cmd));
    payload.append(static_cast<char>(tlv.op));
    payload.append(tlv.value);
    return payload;
}

QByteArray emptyContainer()
{
    // The length is passed because the bytes begin with a zero; a QByteArray made from the bare
    // literal would stop there and be empty.
    return QByteArray("\x00\x05\x00", ExtConsole::kTlvHeader);
}
}  // namespace

namespace ExtConsole {

ExtBaseConsole::ExtBaseConsole(int address, QObject *menuWindow, QThread *thread, ConsoleLine *line)
    : m_address(address), m_menuWindow(menuWindow), m_thread(thread), m_line(line)
{
    // Created in the order monitoring, software update, configuration, event, file loader;
    // the groups other than monitoring are plain stores until their handlers exist.
    m_monitoring = new ExtConsoleMonitoring(this, line);
    m_softwareUpdate = new ExtSoftwareUpdate(this, line);
    m_config = new ExtConfigHandler(this, line);
    auto *event = new ExtEventHandler(this, line);
    m_fileLoader = new ExtFileLoader(this, line);
    // The index is the CMD, which lets processIncomingMessage look a handler up directly. The
    // send, tick and clear loops call through each slot without a null test, so all five must be
    // filled here.
    m_handlers[Cmd::Monitoring] = m_monitoring;
    m_handlers[Cmd::SoftwareUpdate] = m_softwareUpdate;
    m_handlers[Cmd::Config] = m_config;
    m_handlers[Cmd::FileLoader] = m_fileLoader;
    m_handlers[Cmd::Event] = event;

    m_keySet = new ConsoleKeySet(address, menuWindow, this);

    setBackgroundPath(configuredBackgroundPath());
    setScreensaverPath(configuredScreensaverPath());

    // For module 2 the key is config.Console.Console2.Display,Transparency. Attaching comes last,
    // since configNotify uses m_config.
    m_observedKeys.push_back(QString("config.Console.Console%1.Display,Transparency").arg(address).toStdString());
    MessageSender::instance().cmAttach(*this, m_observedKeys);
}

// Observation ends first, because configNotify calls into a handler that is deleted below.
ExtBaseConsole::~ExtBaseConsole()
{
    MessageSender::instance().cmDetach(*this, m_observedKeys);
    // The keys go on the main thread, with their set.
    m_keySet->detach();
    m_keySet->deleteLater();
    for (int cmd : {Cmd::Monitoring, Cmd::SoftwareUpdate, Cmd::FileLoader, Cmd::Config, Cmd::Event})
        delete m_handlers[cmd];
}

bool ExtBaseConsole::isState(int state) const
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return m_info.state == state;
}

QString ExtBaseConsole::serialNumber() const
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return m_info.serialNumber;
}

ConsoleInfo ExtBaseConsole::info() const
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return m_info;
}

QString ExtBaseConsole::stateText(int state)
{
    switch (state) {
    case StateBootMode:
        return QStringLiteral("Boot mode");
    case StateRunning:
        return QStringLiteral("App runing");
    default:
        return QStringLiteral("Does not connected");
    }
}

// Polls on a copy, so that isState and info in other threads do not wait while the module answers.
// Without an answer the stored record, the table row and the configured flag stay as they were.
bool ExtBaseConsole::updateInfo()
{
    ConsoleInfo record = info();
    const int before = record.state;
    if (!m_monitoring->getInfo(record))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_infoLock);
        m_info = record;
    }
    Monitoring::instance().updateConsole(m_address, columnText(record.serialNumber), columnText(record.hardwareVersion),
                                         columnText(record.displayName), columnText(record.softwareVersion),
                                         stateText(record.state));
    // A module that has left the running state needs the full configuration again; until then
    // keysCreated sends nothing.
    if (record.state != StateRunning)
        m_configured = false;
    // Running to running posts nothing, so repeated polls do not configure again; nor does a step
    // from the unconnected state straight to running. The event is queued because the
    // configuration blocks and belongs in the console's thread, not the polling one.
    if (before == StateBootMode && record.state == StateRunning)
        QCoreApplication::postEvent(this, new CustomEvent(CustomEventType::ExtConsoleSelf));
    return true;
}

bool ExtBaseConsole::firmwareFlagClear() const
{
    std::lock_guard<std::mutex> lock(m_infoLock);
    return !m_info.firmwareUpdate;
}

bool ExtBaseConsole::isFirmwareCurrent() const
{
    const ConsoleInfo record = info();
    return ExtSoftwareUpdate::isFirmwareCurrent(record.softwareVersion,
                                                ExtSoftwareUpdate::getRevisionBySerial(record.serialNumber));
}

bool ExtBaseConsole::updateFirmware()
{
    return m_softwareUpdate->flashFirmware(ExtSoftwareUpdate::getRevisionBySerial(serialNumber()));
}

// Flashes when the revision has an image and the module reports a version that is not current; an
// empty version flashes nothing. Afterwards the version is read again, so that the row shows what
// the module then reports. Without an image the module is not asked and the row reads Unknown.
void ExtBaseConsole::checkBootloader()
{
    const int revision = ExtSoftwareUpdate::getRevisionBySerial(serialNumber());
    QString version;
    if (ExtSoftwareUpdate::hasBootloaderImage(revision)) {
        version = m_monitoring->getBootloaderVersion();
        if (!version.isEmpty() && !ExtSoftwareUpdate::isBootloaderCurrent(version, revision)) {
            m_softwareUpdate->flashBootloader(revision);
            version = m_monitoring->getBootloaderVersion();
        }
    }
    Monitoring::instance().setConsoleBootloaderVersion(m_address, version.isEmpty() ? QStringLiteral("Unknown") : version);
}

void ExtBaseConsole::processIncomingMessage(const ReceivedFrame &view)
{
    ReceivedFrame frame = view;
    PacketHandle tlv;
    for (bool more = frame.firstTlv(tlv); more; more = frame.nextTlv(tlv)) {
        EXT_LOG(LOG_FLAG_DEBUG, "%s: Console %d, TLV NUM: %d, CMD: 0x%x, OP 0x%x", "processIncomingMessage", m_address,
                tlv.num, tlv.cmd, tlv.op);
        // CMD comes from the line, so it is checked before it indexes the array. A TLV with CMD 5
        // or above is logged, and the rest of the frame is still handled.
        if (tlv.cmd < kHandlers) {
            if (ExtBaseCommand *h = m_handlers[tlv.cmd])
                h->handleIncoming(tlv);
            else
                EXT_LOG(LOG_FLAG_ERROR, "Msg handler function not valid");
        } else {
            EXT_LOG(LOG_FLAG_WARNING, "Unknown incoming command: %d", tlv.cmd);
        }
    }
}

void ExtBaseConsole::sendCycle()
{
    m_line->drain();
    QList<PacketHandle> packed;
    for (ExtBaseCommand *h : m_handlers)
        h->getMultiCommandTLV(packed);
    sendTLVs(packed);
    // Marked after the write, so that time spent writing does not count against the wait for an
    // answer.
    if (!packed.isEmpty())
        for (ExtBaseCommand *h : m_handlers)
            h->markWritten(packed);
    for (ExtBaseCommand *h : m_handlers)
        h->sendSegregateTLV();
}

// A value above kContainerValueMax is written at once, ahead of a container still being filled:
// with small A, large B and small C, B goes out first and A and C follow together if they fit.
void ExtBaseConsole::sendTLVs(const QList<PacketHandle> &tlvs)
{
    if (tlvs.isEmpty())
        return;
    if (tlvs.size() == 1) {
        m_line->sendMessage(m_address, singlePayload(tlvs.first()));
        return;
    }
    QByteArray container = emptyContainer();
    auto flush = [&] {
        // A container holding just its own header has no TLV in it, as when the values were too
        // long to pack, and is not sent.
        if (container.size() > kTlvHeader)
            m_line->sendMessage(m_address, container);
        container = emptyContainer();
    };
    for (const PacketHandle &tlv : tlvs) {
        if (tlv.value.size() > kContainerValueMax) {
            m_line->sendMessage(m_address, singlePayload(tlv));
            continue;
        }
        if (container.size() + tlv.value.size() + kTlvHeader > kContainerLimit)
            flush();
        appendTlv(container, tlv);
    }
    flush();
}

void ExtBaseConsole::queueTick()
{
    for (ExtBaseCommand *h : m_handlers)
        h->queueTimerHandler();
}

void ExtBaseConsole::queueTick(int ticks, std::chrono::steady_clock::time_point now)
{
    for (ExtBaseCommand *h : m_handlers)
        h->queueTimerHandler(ticks, now);
}

void ExtBaseConsole::clearPackageQueues()
{
    for (ExtBaseCommand *h : m_handlers)
        h->clearPackageQueue();
}

void ExtBaseConsole::setLogLevel(int level)
{
    m_config->setLogLevel(level);
}

void ExtBaseConsole::pressKey(int keyIndex)
{
    m_keySet->press(keyIndex);
}

// Qt takes ownership of a posted event and deletes it after delivery, so callers pass one made
// with new and must not use it again.
void ExtBaseConsole::postToWindow(QEvent *event)
{
    if (m_menuWindow)
        QCoreApplication::postEvent(m_menuWindow, event);
    else
        EventSender::instance().postEvent(event);
}

// loadPicture blocks until the transfer is over, so the window gets 0 before it and 1 after it.
// The 1 is posted even when the picture could not be converted, as no result comes back.
void ExtBaseConsole::controlLoad(bool background)
{
    if (!isState(StateRunning))
        return;
    postToWindow(new ExtLoadBackgroundEvent(m_address, 0));
    loadPicture(background);
    postToWindow(new ExtLoadBackgroundEvent(m_address, 1));
}

void ExtBaseConsole::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        EXT_LOG(LOG_FLAG_DEBUG, "Node: %s; Param: %s", node.c_str(), param.c_str());
        if (param == "Transparency")
            m_config->sendTransparency();
    }
}

// Events run one after another, so a blocking picture load or configuration delays those behind
// it. The casts guard against an event that carries one of these numbers but is of another class;
// it does nothing.
void ExtBaseConsole::customEvent(QEvent *event)
{
    switch (static_cast<int>(event->type())) {
    case CustomEventType::ExtConsoleState1:
        m_monitoring->restart();
        break;
    case CustomEventType::ExtConsoleState2:
        m_monitoring->startApplication();
        createKeys();
        break;
    case CustomEventType::ExtEcho:
        if (auto *echo = dynamic_cast<ExtEchoEvent *>(event))
            m_monitoring->echo(echo->getText());
        break;
    case CustomEventType::ExtLineStatistics:
        m_monitoring->getLineStatistics();
        break;
    case CustomEventType::ExtConsoleSelf:
        fullConfiguration();
        break;
    case CustomEventType::ExtConfigBrightness:
        if (auto *brightness = dynamic_cast<ExtConfigBrightnessEvent *>(event))
            m_config->setBrightness(brightness->getBrightness(), false);
        break;
    case CustomEventType::ExtConfigButton:
        if (auto *button = dynamic_cast<ExtConfigButtonEvent *>(event))
            sendKeyUpdate(button->getButton(), button->getState() != 0);
        break;
    case CustomEventType::ExtEnableScreenSaver:
        if (auto *screensaver = dynamic_cast<ExtEnableScreenSaverEvent *>(event))
            m_config->enableScreenSaver(screensaver->isEnabled() != 0);
        break;
    case CustomEventType::ControlExtLoadBackground:
        if (dynamic_cast<ControlExtLoadBackgroundEvent *>(event))
            controlLoad(true);
        break;
    case CustomEventType::ControlExtLoadScreensaver:
        if (dynamic_cast<ControlExtLoadScreensaverEvent *>(event))
            controlLoad(false);
        break;
    default:
        QObject::customEvent(event);
        break;
    }
}

// Event 1012, in the console's thread. The transfers of the boot loader, the pictures and the
// icons block it; the settings requests are stored without waiting.
void ExtBaseConsole::fullConfiguration()
{
    EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] Full configuration", m_address);
    const std::pair<QString, QString> colours = m_keySet->iconColours();
    m_config->setLogLevel(RConfiguration::optionalInt(kQuillonTraceNode, "EMMLevel").value_or(0));
    m_config->setBrightness(static_cast<int>(backlightBrightness()), true);
    m_config->sendTransparency();
    checkBootloader();
    loadBackground();
    loadScreensaver();
    sendIcons(colours);
    const std::vector<KeyRecord> keys = m_keySet->records();
    // Keys still being made are sent when they exist (keysCreated).
    if (!keys.empty())
        m_config->sendAllKeys(keys);
    m_config->sendScreenSaverSettings();
    // Set before control returns to the event loop, where a waiting keysCreated would run. If the
    // keys were not ready above, it then finds the flag set and sends them; if it ran before the
    // configuration, it sent nothing and the keys went out above.
    m_configured = true;
    // sendIcons leaves its last rendered icon here, /tmp/2_image.png for module 2. Its transfers
    // have ended by now, so the file can go.
    unlink(phone_path("/tmp/" + std::to_string(m_address) + "_image.png").c_str());
    MessageSender::instance().consoleEvent();
}

void ExtBaseConsole::createKeys()
{
    m_keySet->recreate([this] { keysCreated(); });
}

// Console thread, once the main thread has made the keys.
void ExtBaseConsole::keysCreated()
{
    if (m_configured)
        m_config->sendAllKeys(m_keySet->records());
}

// A change while the module is not running is dropped, not stored; the next full configuration
// reads the keys afresh.
void ExtBaseConsole::sendKeyUpdate(int keyIndex, bool labelChanged)
{
    KeyRecord key;
    if (!isState(StateRunning) || !m_keySet->record(keyIndex, key))
        return;
    if (labelChanged)
        m_config->sendKey(key);
    else
        m_config->sendKeyState(key);
}


}  // namespace ExtConsole
