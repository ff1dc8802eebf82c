// The media back-end: bridge, ports, tones, DTMF, side-tone and sound-device connection.
#include "PJMedia/PJMedia.h"

#include <string>

#include <mediakit/sound_device.h>
#include <mediakit/wav_player.h>
#include <phone/run_root.h>

#include "NAU8824/NAU8824.h"
#include "PJMedia/PJMediaUtils.h"
#include "RingtonePath.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Builds and rewires the audio graph: a conference bridge with ports for the sound device, two
// voice streams, a tone or ring-tone source and a DTMF generator. A PortRecord holds each port and
// its bridge slot, where -1 means not on the bridge. Ports are added to the bridge before they are
// linked, and removed from it before they are destroyed. init must create the bridge first; after
// that the sound device can be reconnected for calls or standby while the other ports stay in
// place.
const char kLogSource[] = "PJMedia";

// Indexed by port type, so the order must follow the PORT_ values.
const char *const kPortNames[PJMedia::PORT_COUNT] = {"Zero", "Voice 1", "Voice 2", "Tone", "DTMF"};
const char *const kDirectionNames[] = {"NONE", "RX", "TX", "RX + TX"};
}  // namespace

const char *PJMedia::portName(int type)
{
    return type >= 0 && type < PORT_COUNT ? kPortNames[type] : "unknown";
}

const char *PJMedia::directionName(int direction)
{
    return direction >= 0 && direction <= DIR_RXTX ? kDirectionNames[direction] : "unknown";
}

PJMedia::PJMedia()
{
    // The sound device sits at bridge slot 0 and does not go through addPort; later
    // attachConnection decides whether the slot counts as active.
    m_ports[PORT_ZERO].slot = 0;
    PJMediaUtils::installLogFunction();
    NAU8824::getInstance()->init();
}

PJMedia::~PJMedia()
{
    // The order matters: the connection uses the bridge, and the bridge uses the ports, so each
    // user goes before what it uses.
    m_connection.reset();
    for (int type = PORT_VOICE_1; type < PORT_COUNT; ++type)
        removePort(type);
    // Streams stop before the DTMF generator is destroyed, because their I/O threads may call
    // playDigit.
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        if (m_streams[slot])
            m_streams[slot]->stop();
        m_streams[slot].reset();
    }
    if (m_bridge)
        m_bridge->stopClock();
    m_bridge.reset();
    m_dtmf = nullptr;
    for (int type = PORT_VOICE_1; type < PORT_COUNT; ++type)
        destroyPort(type);
}

// ---- ports --------------------------------------------------------------------------

int PJMedia::addPort(int type)
{
    PortRecord &p = m_ports[type];
    // Adding a port that is already on the bridge succeeds without change.
    if (p.slot != -1)
        return 0;
    if (!m_bridge || !p.port) {
        PJMediaUtils::logError((std::string("Unable to add ") + portName(type) + " port to conference bridge").c_str(),
                               m_bridge ? "no media port" : "no conference bridge");
        return -1;
    }
    const int slot = m_bridge->addPort(p.port, portName(type));
    if (slot < 0) {
        PJMediaUtils::logError((std::string("Unable to add ") + portName(type) + " port to conference bridge").c_str(),
                               m_bridge->lastError());
        return -1;
    }
    p.slot = slot;
    return 0;
}

int PJMedia::removePort(int type)
{
    PortRecord &p = m_ports[type];
    // A port not on the bridge is a success too, which lets error paths call this without knowing
    // how far they got. PORT_ZERO is left alone because its slot belongs to the sound device.
    if (p.slot == -1 || type == PORT_ZERO)
        return 0;
    const int slot = p.slot;
    // Cleared before the bridge is asked, so the port counts as inactive even when removal fails.
    p.slot = -1;
    if (!m_bridge || !m_bridge->removePort(slot)) {
        PJMediaUtils::logError(
            (std::string("Unable to remove ") + portName(type) + " port from conference bridge").c_str(),
            m_bridge ? m_bridge->lastError() : "no conference bridge");
        return -1;
    }
    return 0;
}

// The port must have left the bridge.
void PJMedia::destroyPort(int type)
{
    PortRecord &p = m_ports[type];
    // m_dtmf points at the generator owned by this record; cleared first, it makes playDigit
    // report an error and not use a destroyed object.
    if (type == PORT_DTMF)
        m_dtmf = nullptr;
    p.port = nullptr;
    p.owned.reset();
}

// Slots of two ports about to be linked or unlinked; false (logged) when one is not active.
bool PJMedia::activeSlots(int source, int sink, const char *verb, int *from, int *to) const
{
    *from = m_ports[source].slot;
    *to = m_ports[sink].slot;
    // Reported here by name, because the bridge would only see a slot number of -1.
    if (*from == -1) {
        SLOG_ERROR("Attempt to %s %s source port, which is not active", verb, portName(source));
        return false;
    }
    if (*to == -1) {
        SLOG_ERROR("Attempt to %s %s destination port, which is not active", verb, portName(sink));
        return false;
    }
    return true;
}

void PJMedia::logLinkError(const char *verb, int source, int sink, int direction) const
{
    const std::string text = std::string("Unable to ") + verb + " " + portName(source) + " slot (" +
                             directionName(direction) + ") to " + portName(sink) + " slot";
    // With an invalid direction the bridge was never called, so its last error would describe some
    // earlier operation.
    PJMediaUtils::logError(text.c_str(), direction > DIR_RXTX ? "invalid direction" : m_bridge->lastError());
}

// DIR_RX and DIR_TX both make the single link from source to sink; only DIR_RXTX adds the way
// back. To reverse a one-way link, swap the ports, not the direction.
int PJMedia::connectPorts(int source, int sink, int direction)
{
    int from, to;
    if (!activeSlots(source, sink, "connect", &from, &to))
        return -1;
    bool ok;
    switch (direction) {
    // Nothing to link, but both ports must still have been active to get here.
    case DIR_NONE:
        return 0;
    case DIR_RX:
    case DIR_TX:
        ok = m_bridge->connect(from, to);
        break;
    case DIR_RXTX:
        ok = m_bridge->connect(from, to) && m_bridge->connect(to, from);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        logLinkError("connect", source, sink, direction);
        return -1;
    }
    return 0;
}

int PJMedia::disconnectPorts(int source, int sink, int direction)
{
    int from, to;
    if (!activeSlots(source, sink, "disconnect", &from, &to))
        return -1;
    bool ok;
    switch (direction) {
    case DIR_NONE:
        return 0;
    case DIR_RX:
    case DIR_TX:
        ok = m_bridge->disconnect(from, to);
        break;
    case DIR_RXTX:
        // Both links go even when one of them is missing.
        ok = m_bridge->disconnect(from, to);
        // For a port linked to itself both directions are the same link, already gone, so a second
        // disconnect is skipped. ok stands last so that the second disconnect runs even after the
        // first has failed.
        ok = (from == to || m_bridge->disconnect(to, from)) && ok;
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        logLinkError("disconnect", source, sink, direction);
        return -1;
    }
    return 0;
}

void PJMedia::dumpBridge() const
{
    if (m_bridge)
        SLOG_DEBUG("%s", m_bridge->dump().c_str());
}

// Maps stream slots 0 and 1 to their bridge ports; the -1 for other slots is already logged, so
// callers just pass it on.
int PJMedia::voicePortOf(int slot)
{
    if (slot == 0)
        return PORT_VOICE_1;
    if (slot == 1)
        return PORT_VOICE_2;
    SLOG_ERROR("Can't found voice port for stream slot %d\n", slot);
    return -1;
}

// ---- set-up ---------------------------------------------------------------------------

int PJMedia::init()
{
    // A second call keeps the existing bridge and ports and still reports success.
    if (m_bridge) {
        SLOG_WARNING("PJMedia is already initialized");
        return 0;
    }
    m_bridge = std::make_unique<mediakit::ConferenceBridge>(PORT_COUNT);
    // Mixing and RTP keep time on the bridge's own clock whenever no sound device is attached.
    m_bridge->startClock();

    // The first argument is false here and true in playTone, whose tones loop; a digit sounds
    // once.
    auto dtmf = std::make_unique<mediakit::ToneGenerator>(false, mediakit::kMixRate, mediakit::kMixFrameSamples);
    // The plain pointer is taken before ownership moves into the record; the move does not change
    // the object's address.
    m_dtmf = dtmf.get();
    m_ports[PORT_DTMF].port = dtmf.get();
    m_ports[PORT_DTMF].owned = std::move(dtmf);
    if (addPort(PORT_DTMF) != 0) {
        // The literal is split because the a of "an't" is a hexadecimal digit and would otherwise
        // be read as part of the escape before it.
        SLOG_ERROR("\xD0\xA1" "an't add dtmf generator to bridge");
        destroyPort(PORT_DTMF);
        SLOG_ERROR("Unable to initialize DTMF");
        return -1;
    }
    // This lasting link lets the user hear the digits; startInbandDigit adds a second one towards
    // a stream.
    if (connectPorts(PORT_DTMF, PORT_ZERO, DIR_RX) != 0) {
        SLOG_ERROR("\xD0\xA1" "an't connect dtmf generator to sound port");
        SLOG_ERROR("Unable to initialize DTMF");
        return -1;
    }

    SLOG_INFO("PJMedia initialized successfully");
    const std::vector<mediakit::SoundDeviceInfo> devices = mediakit::SoundDevice::list();
    SLOG_DEBUG("\n\nFound %d audio devices:", static_cast<int>(devices.size()));
    for (size_t i = 0; i < devices.size(); ++i)
        SLOG_DEBUG("device %2d: %11s (in=%d, out=%d)", static_cast<int>(i), devices[i].name.c_str(),
                   devices[i].capture ? 1 : 0, devices[i].playback ? 1 : 0);
    // The result is not checked: init succeeds without a sound device.
    openSoundDevice();
    dumpBridge();
    NAU8824::getInstance()->init();
    return 0;
}

void PJMedia::attachConnection()
{
    // On failure the slot becomes -1, so later attempts to link the sound port are refused and
    // logged by activeSlots.
    m_ports[PORT_ZERO].slot = m_connection->connectMasterPort(*m_bridge) == 0 ? 0 : -1;
}

// A device that cannot be opened leaves the engine running without it; the next
// reconnection tries it again.
int PJMedia::openSoundDevice()
{
    if (!m_bridge) {
        SLOG_ERROR("Unable to open sound device: PJMedia is not initialized");
        return -1;
    }
    // The old connection is destroyed before the new one is built; assigning directly would keep
    // both on the same device for a moment.
    m_connection.reset();
    m_connection = std::make_unique<PJMediaDeviceConnection>(kSoundDevice);
    m_connection->setEchoCanceller(m_echoCanceller);
    attachConnection();
    dumpBridge();
    return m_ports[PORT_ZERO].slot == 0 ? 0 : -1;
}

void PJMedia::connectSoundDeviceForCall(bool echoCancellerOff)
{
    if (!m_connection)
        return;
    m_connection->disconnect();
    // The echo canceller is chosen between disconnect and attach, so the new connection starts
    // with it. The argument overrides the stored setting for this connection only.
    m_connection->setEchoCanceller(echoCancellerOff ? 0 : m_echoCanceller);
    attachConnection();
}

void PJMedia::connectSoundDeviceForStandby()
{
    if (!m_connection)
        return;
    m_connection->disconnect();
    // Standby runs without echo cancellation whatever the setting; m_echoCanceller is kept for the
    // next call.
    m_connection->setEchoCancellerOff();
    attachConnection();
}

void PJMedia::setEchoCanceller(bool enabled)
{
    // Only stored: a connection already running keeps its mode until openSoundDevice or
    // connectSoundDeviceForCall reads this.
    m_echoCanceller = enabled ? 1 : 0;
}

void PJMedia::zonmar_aec_set_param(uint8_t value)
{
    SLOG_DEBUG("Echo canceller parameter: %d", value);
}

void PJMedia::zonmar_aec_set_vol_change()
{
    SLOG_DEBUG("Echo canceller: volume change");
}

void PJMedia::setMediaLogLevel(int level)
{
    PJMediaUtils::setLevel(level);
}

// ---- side-tone ------------------------------------------------------------------------

void PJMedia::startSidetone()
{
    // Prevents a second loop on the sound port while one is active.
    if (m_sidetone)
        return;
    if (m_connection)
        m_connection->setEchoCancellerOff();
    // The sound port is linked to itself, so the microphone is heard in the speaker. The flag is
    // set only on success, so stopSidetone never unlinks a loop that was not made.
    if (connectPorts(PORT_ZERO, PORT_ZERO, DIR_RXTX) == 0)
        m_sidetone = 1;
}

void PJMedia::stopSidetone()
{
    // Sent before the flag is tested, so the codec gets the command even when no loop is active on
    // the bridge.
    NAU8824::getInstance()->stopSidetone();
    if (!m_sidetone)
        return;
    disconnectPorts(PORT_ZERO, PORT_ZERO, DIR_RXTX);
    m_sidetone = 0;
}

// ---- conference of two streams --------------------------------------------------------

int PJMedia::connectStreams(int slotA, int slotB)
{
    const int a = voicePortOf(slotA);
    const int b = voicePortOf(slotB);
    if (a < 0 || b < 0)
        return -1;
    // Each party gets the other's audio; the links of both streams to the sound port are not
    // touched.
    const int result = connectPorts(a, b, DIR_RXTX);
    dumpBridge();
    return result;
}

int PJMedia::disconnectStreams(int slotA, int slotB)
{
    const int a = voicePortOf(slotA);
    const int b = voicePortOf(slotB);
    if (a < 0 || b < 0)
        return -1;
    return disconnectPorts(a, b, DIR_RXTX);
}

// ---- tones and ring-tone files --------------------------------------------------------

int PJMedia::playTone(const ToneEntry &entry)
{
    // Refused before stopTone, so a bad request leaves the current tone playing.
    if (entry.tone < TONE_DIAL || entry.tone > TONE_CALL_WAITING)
        return -1;
    stopTone();
    // Must follow stopTone, which reads the old kind to know what type of object the port holds.
    m_toneKind = entry.tone;
    auto tone = std::make_unique<mediakit::ToneGenerator>(true, mediakit::kMixRate, mediakit::kMixFrameSamples);
    mediakit::ToneSegment segment;
    segment.freq1 = entry.frequency;
    segment.freq2 = 0;
    segment.onMs = entry.onMs;
    segment.offMs = entry.offMs;
    // Both 0 means continuous: a short tone without pause, looped.
    if (entry.onMs == 0 && entry.offMs == 0)
        segment.onMs = 20;
    // Started before the port joins the bridge, so on failure the local pointer frees the
    // generator and no port needs undoing.
    if (!tone->play({segment})) {
        PJMediaUtils::logError("Unable to play tone", "invalid tone description");
        m_toneKind = TONE_OFF;
        return -1;
    }
    m_ports[PORT_TONE].port = tone.get();
    m_ports[PORT_TONE].owned = std::move(tone);
    if (addPort(PORT_TONE) != 0 || connectPorts(PORT_TONE, PORT_ZERO, DIR_RX) != 0) {
        // Serves both failures: if adding failed, removePort finds no slot and does nothing; if
        // linking failed, it takes the port off the bridge before it is destroyed.
        removePort(PORT_TONE);
        destroyPort(PORT_TONE);
        m_toneKind = TONE_OFF;
        return -1;
    }
    return 0;
}

int PJMedia::playFile(const char *name)
{
    // Tones and files share PORT_TONE, so the old source goes first. A file that is then refused
    // or cannot be opened leaves silence.
    stopTone();
    // A null name is treated as empty text. An empty path in return means the name was refused.
    const std::string devicePath = RingtonePath::devicePath(name ? name : "");
    if (devicePath.empty()) {
        PJMediaUtils::logError("Unable to create wav player", "not a file of the ring-tone directory");
        return -1;
    }
    // Marks the port as holding a WavPlayer, which stopTone must not cast to a ToneGenerator.
    m_toneKind = TONE_RINGTONE;
    auto player = std::make_unique<mediakit::WavPlayer>();
    if (!player->open(phone_path(devicePath.c_str()), true, mediakit::kFrameMs)) {
        PJMediaUtils::logError("Unable to create wav player", player->lastError());
        m_toneKind = TONE_OFF;
        return -1;
    }
    m_ports[PORT_TONE].port = player.get();
    m_ports[PORT_TONE].owned = std::move(player);
    if (addPort(PORT_TONE) != 0 || connectPorts(PORT_TONE, PORT_ZERO, DIR_RX) != 0) {
        removePort(PORT_TONE);
        destroyPort(PORT_TONE);
        m_toneKind = TONE_OFF;
        return -1;
    }
    SLOG_INFO("Play sound: %s", devicePath.c_str());
    return 0;
}

int PJMedia::stopTone()
{
    PortRecord &p = m_ports[PORT_TONE];
    // The cast holds only because playFile marks its player as TONE_RINGTONE; a new kind of source
    // on this port would need a mark of its own.
    if (p.port && m_toneKind != TONE_RINGTONE)
        static_cast<mediakit::ToneGenerator *>(p.port)->stop();
    // Off the bridge first, so that the mixer never reads from a destroyed source. With nothing
    // playing, this and the next call have no effect.
    removePort(PORT_TONE);
    destroyPort(PORT_TONE);
    m_toneKind = TONE_OFF;
    return 0;
}

// ---- DTMF -----------------------------------------------------------------------------

// Also called on a stream's I/O thread for a received digit: it touches only the generator.
int PJMedia::playDigit(char digit, int durationMs)
{
    if (!m_dtmf) {
        SLOG_ERROR("DTMF media port isn't initialized");
        return -1;
    }
    // The generator takes a string of digits, so the single one is wrapped; kDtmfOffMs is the
    // pause after it.
    if (!m_dtmf->playDigits(std::string(1, digit), durationMs, kDtmfOffMs)) {
        PJMediaUtils::logError("Unable to play digit", "not a DTMF digit or invalid duration");
        return -1;
    }
    return 0;
}

int PJMedia::stopDigit()
{
    // Stopping without a generator counts as success, unlike playing.
    if (m_dtmf)
        m_dtmf->stop();
    return 0;
}

int PJMedia::startInbandDigit(int slot)
{
    const int voice = voicePortOf(slot);
    if (voice < 0)
        return -1;
    // Only links the generator to the stream's port, so that its sound is mixed into what the
    // stream sends; the digit itself comes from playDigit.
    const int from = m_ports[PORT_DTMF].slot;
    const int to = m_ports[voice].slot;
    // This test also covers m_bridge, which is used unchecked below: the DTMF port has a slot only
    // after addPort found a bridge.
    if (from == -1 || to == -1) {
        SLOG_ERROR("Failed to play DTMF Inband");
        return -1;
    }
    if (!m_bridge->connect(from, to)) {
        PJMediaUtils::logError((std::string("Unable to connect ") + portName(PORT_DTMF) + " slot to " + portName(voice)).c_str(),
                               m_bridge->lastError());
        return -1;
    }
    return 0;
}

// The controller stops in-band DTMF on every stream whatever the method; a stream the
// generator was never linked to is left alone without an error.
int PJMedia::stopInbandDigit(int slot)
{
    const int voice = voicePortOf(slot);
    if (voice < 0)
        return -1;
    const int from = m_ports[PORT_DTMF].slot;
    const int to = m_ports[voice].slot;
    if (from == -1 || to == -1) {
        SLOG_ERROR("Failed to stop DTMF Inband");
        return -1;
    }
    // Asked first because disconnecting a missing link would be reported as an error.
    if (!m_bridge->isConnected(from, to))
        return 0;
    if (!m_bridge->disconnect(from, to)) {
        PJMediaUtils::logError(
            (std::string("Unable to disconnect ") + portName(PORT_DTMF) + " slot from " + portName(voice)).c_str(),
            m_bridge->lastError());
        return -1;
    }
    return 0;
}

}  // namespace Mirth
