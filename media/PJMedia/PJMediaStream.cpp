// The media back-end's voice streams: codec choice and parameters, UDP or SRTP transport,
// received RFC 2833 digits, RTCP receive time-out.
#include <arpa/inet.h>

#include <atomic>
#include <string>

#include <mediakit/codec_factory.h>
#include <phone/cloak.h>

#include "PJMedia/PJMedia.h"
#include "PJMedia/PJMediaUtils.h"
#include "service/Configuration.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
const char kLogSource[] = "PJMediaStream";
const size_t kSrtpKeyCapacity = 128;
const int kStaticPtimeMs = 20;  // G.722 keeps its 20 ms frames whatever the row says

std::atomic<PJMedia::DropCallSender> g_dropCallSender{nullptr};

// A base64 key text that decodes to 1..kSrtpKeyCapacity bytes: the byte count, else the
// decoder's result (0 for an empty text).
int decodedKeyLength(const std::string &text)
{
    unsigned char buffer[kSrtpKeyCapacity];
    const int n = base64DecodeRaw(text.c_str(), buffer, sizeof buffer);
    // Keys are not left lying on the stack.
    volatile unsigned char *wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
    return n;
}
}  // namespace

void PJMedia::setDropCallSender(DropCallSender sender)
{
    g_dropCallSender.store(sender);
}

const mediakit::RtpStream *PJMedia::stream(int slot) const
{
    return slot >= 0 && slot < kStreamSlots ? m_streams[slot].get() : nullptr;
}

void PJMedia::setStreamParams(int slot, const RtpStreamParams &params)
{
    if (slot < 0 || slot >= kStreamSlots) {
        SLOG_ERROR("Can't found voice port for stream slot %d\n", slot);
        return;
    }
    m_streamParams[slot] = params;
}

const char *PJMedia::fromVoipToPJMediaCodec(int codec)
{
    const char *id = nullptr;
    switch (codec) {
    case 1: id = "PCMA"; break;
    case 2: id = "PCMU"; break;
    case 3: case 6: id = "G729"; break;
    case 8: id = "G726_24"; break;
    case 9: id = "G726_32"; break;
    case 15: case 16: case 17: case 18: id = "OPUS"; break;
    case 20: case 21: case 22: case 23: id = "G722"; break;
    default: break;  // iLBC (19) and G.723 have no codec library here
    }
    // Only what the media layer can really run is offered.
    if (!id || !mediakit::codecIdForNumber(codec)) {
        SLOG_ERROR("%s: Codec %d not exist!", "fromVoipToPJMediaCodec", codec);
        return nullptr;
    }
    return id;
}

// Codec numbers 1, 2, 3, 6, 8, 9 and 15..18 take the row's packet time; G.711 and G.722
// keep their static payload types (the codec layer chooses them), the others the row's.
void PJMedia::setCodecParam(const RtpStreamParams &params, const char *codecId, mediakit::RtpStreamConfig *config)
{
    config->codecNumber = params.codec;
    config->payloadType = params.payloadType;
    config->ptimeMs = params.packetTime;
    if (params.codec >= 20 && params.codec <= 23)
        config->ptimeMs = kStaticPtimeMs;
    SLOG_DEBUG("%s(): %s, PT: %d, ptime: %d", "setCodecParam", codecId ? codecId : "unknown", params.payloadType,
               params.packetTime);
}

void PJMedia::onRtcpTimeout(int32_t callId)
{
    SLOG_DEBUG("RTCP receive timeout has expired. Connection (call id %d) will be dropped", callId);
    DropCallSender sender = g_dropCallSender.load();
    if (sender)
        sender(static_cast<uint32_t>(callId));
    else
        Message::sendRTCPDropCall(static_cast<uint32_t>(callId));
}

int PJMedia::createVoiceStream(int slot, const RtpStreamParams &params, const char *codecId,
                               std::unique_ptr<mediakit::RtpStream> *out)
{
    in_addr remote{};
    if (inet_pton(AF_INET, params.remoteAddress.c_str(), &remote) != 1 || params.remotePort <= 0 ||
        params.remotePort > 65535) {
        PJMediaUtils::logError("Invalid remote address", "not an IPv4 address and port");
        return -1;
    }

    mediakit::RtpStreamConfig config;
    setCodecParam(params, codecId, &config);
    // The SIP program writes -1 when the call negotiated no telephone-event: a stream without events.
    config.telephoneEventPt = params.telephoneEventPayloadType > 0 ? params.telephoneEventPayloadType : 0;
    config.localPort = params.localPort;
    config.remoteAddress = params.remoteAddress;
    config.remotePort = params.remotePort;
    config.remoteRtcpPort = params.remotePort + 1;
    config.dscp = params.dscp;
    // The stream always sends and receives; the direction only decides the bridge links.
    config.direction = mediakit::StreamDirection::SendRecv;

    const Configuration *settings = Configuration::getInstance();
    const int delay = settings->getJitterDelay();
    const int maxDelay = settings->getJitterMaxDelay();
    config.jitterInitialMs = (delay + maxDelay) / 2;
    config.jitterMinMs = delay;
    config.jitterMaxMs = maxDelay;
    config.jitterMaxSizeMs = settings->getJitterThreshold();

    config.rtcpEnabled = params.rtcpEnabled != 0;
    config.rtcpIntervalMs = params.rtcpTxInterval * 1000;
    // Only RTCP keeps a stream alive, and only a stream that drops its call watches it.
    config.rxTimeoutMs = params.dropCallOnRtcpTimeout ? params.rtcpRxTimeout * 1000 : 0;
    config.rxTimeoutCountsRtp = false;
    config.userValue = params.callId;
    config.continueSource = sourceOfCall(params.callId);

    if (params.srtpEnabled) {
        const int txLength = decodedKeyLength(params.srtpTxKey);
        if (txLength < 0) {
            SLOG_ERROR("%s: Convert base64 to SRTP tx key: %d", "createVoiceStream", txLength);
            return -1;
        }
        const int rxLength = decodedKeyLength(params.srtpRxKey);
        if (rxLength < 0) {
            SLOG_ERROR("%s: Convert base64 to SRTP rx key: %d", "createVoiceStream", rxLength);
            return -1;
        }
        if (txLength == 0 || rxLength == 0 || params.srtpCryptoSuite.empty()) {
            SLOG_ERROR("%s: Key or crypto suite for each SRTP stream direction must be set", "createVoiceStream");
            return -1;
        }
        config.srtpEnabled = true;
        config.srtpSuite = params.srtpCryptoSuite;
        config.srtpTxKey = params.srtpTxKey;
        config.srtpRxKey = params.srtpRxKey;
    }

    // Binds the sockets, sets DSCP and checks the suite and key lengths; on failure nothing
    // stays bound, and the reason never holds key material.
    std::string error;
    *out = mediakit::RtpStream::create(config, &error);
    if (!*out) {
        PJMediaUtils::logError("Error creating stream", error);
        return -1;
    }
    (void)slot;
    return 0;
}

int PJMedia::startStream(int slot)
{
    const int voice = voicePortOf(slot);
    if (voice < 0)
        return -1;
    if (!m_bridge) {
        PJMediaUtils::logError("Unable to create voice stream", "PJMedia is not initialized");
        return -1;
    }
    if (!m_streamParams[slot]) {
        PJMediaUtils::logError("Unable to create voice stream", "no stream parameters");
        return -1;
    }
    // A slot holds one stream: an old one goes first, so its sockets are free again.
    if (m_streams[slot])
        stopStream(slot);
    const RtpStreamParams &params = *m_streamParams[slot];

    const char *codecId = fromVoipToPJMediaCodec(params.codec);
    if (!codecId)
        return -1;

    std::unique_ptr<mediakit::RtpStream> stream;
    if (createVoiceStream(slot, params, codecId, &stream) != 0) {
        SLOG_ERROR("Unable to create voice stream");
        return -1;
    }
    stream->setDtmfCallback([this](char digit) { playDigit(digit, kReceivedDigitMs); });
    if (params.dropCallOnRtcpTimeout)
        stream->setRxTimeoutCallback(onRtcpTimeout);
    m_streams[slot] = std::move(stream);
    m_streamCall[slot] = params.callId;
    m_ports[voice].port = m_streams[slot].get();

    if (addPort(voice) != 0)
        return -1;
    // Received audio goes to the speaker, the microphone to the stream. A send-only stream
    // (the peer holds the call) carries the microphone and plays nothing.
    int linked;
    switch (params.direction) {
    case RTP_DIRECTION_RX:
        linked = connectPorts(voice, PORT_ZERO, DIR_RX);
        break;
    case RTP_DIRECTION_TX:
        linked = connectPorts(PORT_ZERO, voice, DIR_TX);
        break;
    case RTP_DIRECTION_RXTX:
        linked = connectPorts(voice, PORT_ZERO, DIR_RXTX);
        break;
    default:
        linked = connectPorts(voice, PORT_ZERO, DIR_NONE);
        break;
    }
    if (linked != 0)
        return -1;
    // A stream keeps real time even without links (it sends silence): the clock runs now.
    m_bridge->wake();

    std::string error;
    if (!m_streams[slot]->start(&error)) {
        PJMediaUtils::logError("Unable to start voice stream", error);
        return -1;
    }
    const mediakit::RtpSourceState source = m_streams[slot]->sourceState();
    SLOG_INFO("Voice stream %d is active. Local port %d <---> %s:%d, SSRC %08x from sequence %u", slot,
              m_streams[slot]->localPort(), params.remoteAddress.c_str(), params.remotePort, source.ssrc,
              static_cast<unsigned>(source.nextSequence));
    dumpBridge();
    return 0;
}

int PJMedia::stopStream(int slot)
{
    const int voice = voicePortOf(slot);
    if (voice < 0)
        return -1;
    removePort(voice);
    m_ports[voice].port = nullptr;
    if (!m_streams[slot])
        return 0;
    m_streams[slot]->stop();
    const mediakit::RtpSourceState source = m_streams[slot]->sourceState();
    const mediakit::RtpStreamStats stats = m_streams[slot]->stats();
    rememberSource(m_streamCall[slot], source);
    m_streams[slot].reset();
    m_streamCall[slot] = -1;
    SLOG_INFO("Voice stream %d is stopped: SSRC %08x sent %llu packets, received %llu", slot, source.ssrc,
              static_cast<unsigned long long>(stats.packetsSent), static_cast<unsigned long long>(stats.packetsReceived));
    return 0;
}

namespace {
// More calls than a phone holds at once, held ones included.
const size_t kRememberedSources = 16;
}  // namespace

void PJMedia::rememberSource(int32_t callId, const mediakit::RtpSourceState &source)
{
    if (callId < 0)
        return;
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        if (it->first == callId) {
            m_sources.erase(it);
            break;
        }
    if (m_sources.size() >= kRememberedSources)
        m_sources.erase(m_sources.begin());
    m_sources.emplace_back(callId, source);
}

std::optional<mediakit::RtpSourceState> PJMedia::sourceOfCall(int32_t callId) const
{
    for (const auto &entry : m_sources)
        if (entry.first == callId)
            return entry.second;
    return std::nullopt;
}

int PJMedia::sendRfc2833Digit(int slot, char digit)
{
    if (voicePortOf(slot) < 0)
        return -1;
    if (!m_streams[slot]) {
        SLOG_ERROR("Failed to play DTMF RFC2833");
        return -1;
    }
    if (!m_streams[slot]->sendDtmf(digit)) {
        PJMediaUtils::logError("Unable to dial DTMF to voice stream", "not a DTMF digit, no event payload type or queue full");
        return -1;
    }
    return 0;
}

}  // namespace Mirth
