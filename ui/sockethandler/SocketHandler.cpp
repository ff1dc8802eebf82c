// Routing between the broker and the in-process queue.
#include "sockethandler/SocketHandler.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <phone/parley.h>

#include "calls/CallsCacheList.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/Log.h"
#include "sockethandler/FrameStash.h"

namespace {

const char kLogSource[] = "sockethandler/SocketHandler";
const uint8_t kGroups[] = {0x80, 0x8A, 0x89, 0x85, 0x8B, 0x81, 0x96, 0x97, 0xFE, 0x00};
const size_t kMediaFrame = 8192;

enum Command : uint8_t {
    eResponse = 5,
    eNotify = 6,
    eConfigApplied = 10,
    eConfigNotApplied = 11,
    eGetUpgradeStatus = 39,
    eCallRinging = 89,
    eControl = 122,
    eCommandResponse = 158,
};

// Commands recognised by their byte, each only from the program that owns it; the same
// byte from anyone else takes the raw route, where the handler chain looks at the source.
struct Route {
    uint8_t command;
    uint8_t sender;  // broker module
    uint8_t type;    // MQType
    uint64_t queueType;
    bool dropCommandByte;
};

const Route kRoutes[] = {
    {eResponse, MODULE_CONFIG, MQType::configResponse, mqConfigManager, false},
    {eNotify, MODULE_CONFIG, MQType::configNotify, mqConfigManager, false},
    {eConfigApplied, MODULE_CONFIG, MQType::configOk, mqConfigManager, false},
    {eConfigNotApplied, MODULE_CONFIG, MQType::configError, mqConfigManager, false},
    {eGetUpgradeStatus, MODULE_TOLLIVER, MQType::cmUpgradeStatus, mqMenuManager, false},
    {eControl, MODULE_CONTROL, MQType::control, mqMenuManager, false},
    {eCallRinging, MODULE_VOIP, MQType::callRinging, mqMenuManager, true},
    {eCommandResponse, MODULE_VOIP, MQType::commandResponse, mqMenuManager, true},
};

// Outbound destinations other than the media engine.
int brokerModuleOf(uint8_t destination)
{
    switch (destination) {
    case MQModule::voip:
        return MODULE_VOIP;
    case MQModule::upgrade:
        return MODULE_TOLLIVER;
    case MQModule::Ferrow:
        return MODULE_FERROW;
    case MQModule::Wendle:
        return MODULE_NETWORK;
    case MQModule::pellam:
        return MODULE_PELLAM;
    default:
        return -1;
    }
}

}  // namespace

SocketHandler::SocketHandler()
{
    InitLibParams(MODULE_PHONE, kGroups, sizeof(kGroups), "/var/run/phone.sock");
    SetModuleLoop(0);
    ModulePeerStart();
}

void SocketHandler::run()
{
    m_runStop.begin();
    // Both threads live as long as the process unless stopped: never joined.
    std::thread reader(&SocketHandler::queueReaderLoop, this);
    pthread_setname_np(reader.native_handle(), "SHReaderTh");
    reader.detach();
    // This thread reads the broker's socket itself: through the library's queue every frame
    // would wake one thread more.
    const auto take = [](uint8_t *frame, void *self) {
        static_cast<SocketHandler *>(self)->processBrokerMessage(frame);
        free(frame);
    };
    // Refused only when the peer is not running: the queue then brings nothing until the stop.
    if (ModulePeerServe(take, this) == 0) {
        m_runStop.end();
        return;
    }
    while (!m_runStop.stopping()) {
        // Blocks until a frame comes; only a stopped peer returns none, then the old
        // 20 ms rhythm keeps the loop from spinning until the stop is seen.
        uint8_t *frame = GetMsgFromQueue(-1);
        if (!frame) {
            waitTimer(0, 20);
            continue;
        }
        processBrokerMessage(frame);
        free(frame);
    }
    m_runStop.end();
}

void SocketHandler::queueReaderLoop()
{
    m_readerStop.begin();
    while (!m_readerStop.stopping()) {
        if (m_readerQueue.receive(mqSocketHandler) == 0 || m_readerStop.stopping())
            continue;
        sendToBroker(m_readerQueue.data());
    }
    m_readerStop.end();
}

void SocketHandler::processBrokerMessage(const uint8_t *frame)
{
    const broker_msg *msg = reinterpret_cast<const broker_msg *>(frame);
    if (msg->len == 0)
        return;
    const uint8_t command = msg->payload[0];
    const uint8_t source = brokerModuleToMQModule(msg->src);
    ULOG_INFO("Got message from=%s size=%lu type=%s(%d)", getStringMQModule(source).c_str(),
              static_cast<unsigned long>(msg->len), getStringIpcCmd(command), command);

    for (const Route &r : kRoutes) {
        if (r.command != command)
            continue;
        if (r.sender != msg->src) {
            ULOG_DEBUG("Command %d from module %d is not its owner's: raw route", command, msg->src);
            break;
        }
        // The window reads the calls of these two from the cache: it must hold the table
        // as the SIP program left it.
        if (r.command == eCallRinging || r.command == eCommandResponse)
            CallsCacheList::getInstance().update();
        const uint32_t skip = r.dropCommandByte ? 1 : 0;
        const uint8_t destination = r.queueType == mqConfigManager ? MQModule::configManager : MQModule::menuManager;
        forward(r.queueType, MQModule::unknown, destination, r.type, msg->payload + skip, msg->len - skip);
        return;
    }
    forward(mqEventManager, source, MQModule::eventManager, 0, msg->payload, msg->len);
}

void SocketHandler::forward(uint64_t queueType, uint8_t source, uint8_t destination, uint8_t type,
                            const uint8_t *payload, uint32_t length)
{
    if (length > kMQMaxPayload) {
        if (queueType != mqConfigManager || (type != MQType::configResponse && type != MQType::configNotify)) {
            ULOG_ERROR("Size Message: %lu; Max Size Message: %d", static_cast<unsigned long>(length + kMQHeaderSize),
                       static_cast<int>(kMQMaxPackageSize));
            return;
        }
        uint64_t token = FrameStash::instance().put(std::vector<uint8_t>(payload, payload + length));
        ULOG_DEBUG("Configuration frame of %u bytes handed over by reference", length);
        std::vector<uint8_t> reference = FrameStash::reference(token);
        std::vector<uint8_t> package = makePackage(queueType, source, destination, type, reference.data(), reference.size());
        m_queue.send(asPackage(package), package.size());
        return;
    }
    std::vector<uint8_t> package = makePackage(queueType, source, destination, type, payload, length);
    m_queue.send(asPackage(package), package.size());
}

void SocketHandler::sendToBroker(const MQPackage *package)
{
    if (package->destination == MQModule::mirth) {
        sendToMedia(package);
        return;
    }
    int module = brokerModuleOf(package->destination);
    if (module < 0) {
        ULOG_ERROR("Unknown Module");
        return;
    }
    MsgSend(package->payload, static_cast<uint8_t>(module), package->length);
}

void SocketHandler::sendToMedia(const MQPackage *package)
{
    int command;
    switch (package->type) {
    case MQType::setAudioMode:
    case MQType::setVolume:
    case MQType::setGain:
    case MQType::setMute:
    case MQType::playTone:
    case MQType::playDTMF:
    case MQType::stopTone:
        command = convertMQTypeToIpcCmd(package->type);
        break;
    default:
        ULOG_ERROR("Unknown Event");
        return;
    }
    if (package->length > kMediaFrame - 1) {
        ULOG_ERROR("Media payload of %u bytes is larger than %lu, not sent", package->length,
                   static_cast<unsigned long>(kMediaFrame - 1));
        return;
    }
    uint8_t frame[kMediaFrame] = {0};
    frame[0] = static_cast<uint8_t>(command);
    memcpy(frame + 1, package->payload, package->length);
    MsgSend(frame, MODULE_MEDIA, package->length + 1);
}

void SocketHandler::stop()
{
    // No frame enters after the broker connection is closed; the one in hand is finished.
    ModulePeerStop();
    m_runStop.stop();
    m_readerStop.stop();
}
