// The media back-end: conference bridge of five ports (sound device, two voice streams, tone
// or ring-tone player, DTMF generator), side-tone, sound-device reconnection, voice streams.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <mediakit/conference_bridge.h>
#include <mediakit/media_port.h>
#include <mediakit/rtp_stream.h>
#include <mediakit/tone_generator.h>

#include "BaseLevel.h"
#include "PJMedia/PJMediaDeviceConnection.h"
#include "RtpStreamParams.h"

namespace Mirth {

// Every operation runs on the main thread. Two callbacks of a stream run on its I/O thread:
// a received RFC 2833 digit only plays on the DTMF generator (itself thread-safe) and the
// RTCP time-out only sends a frame.
class PJMedia : public BaseLevel {
public:
    enum PortType { PORT_ZERO = 0, PORT_VOICE_1 = 1, PORT_VOICE_2 = 2, PORT_TONE = 3, PORT_DTMF = 4, PORT_COUNT = 5 };
    enum Direction { DIR_NONE = 0, DIR_RX = 1, DIR_TX = 2, DIR_RXTX = 3 };
    static constexpr int kStreamSlots = 2;
    static constexpr const char *kSoundDevice = "sysdefault";
    static constexpr int kDtmfOffMs = 50;
    static constexpr int kReceivedDigitMs = 100;

    // Sends eRTCPDropCall for a call; runs on a stream's I/O thread.
    using DropCallSender = void (*)(uint32_t callId);

    PJMedia();
    ~PJMedia() override;
    PJMedia(const PJMedia &) = delete;
    PJMedia &operator=(const PJMedia &) = delete;

    int init() override;

    void startSidetone() override;
    void stopSidetone() override;
    int openSoundDevice() override;

    void setStreamParams(int slot, const RtpStreamParams &params) override;
    int startStream(int slot) override;
    int stopStream(int slot) override;
    int connectStreams(int slotA, int slotB) override;
    int disconnectStreams(int slotA, int slotB) override;

    int playTone(const ToneEntry &entry) override;
    // name: a plain file name of the ring-tone directory.
    int playFile(const char *name) override;
    int playDigit(char digit, int durationMs) override;
    int startInbandDigit(int slot) override;
    int sendRfc2833Digit(int slot, char digit) override;
    int stopTone() override;
    int stopDigit() override;
    int stopInbandDigit(int slot) override;

    void setEchoCanceller(bool enabled) override;
    bool isEchoCancellerEnabled() const override { return m_echoCanceller != 0; }
    void connectSoundDeviceForCall(bool echoCancellerOff) override;
    void connectSoundDeviceForStandby() override;
    // The device build's echo-canceller controls; our echo canceller has none, so they only
    // log at debug level.
    void zonmar_aec_set_param(uint8_t value) override;
    void zonmar_aec_set_vol_change() override;

    void setMediaLogLevel(int level) override;

    // The codec id of a codec number of the SIP program ("PCMA" ...), or nullptr (logged) for
    // a number without a codec here.
    static const char *fromVoipToPJMediaCodec(int codec);

    // Port names as the logs and the bridge dump show them.
    static const char *portName(int type);
    static const char *directionName(int direction);

    // State, for diagnostics and tests.
    int portSlot(int type) const { return m_ports[type].slot; }
    uint8_t toneKind() const { return m_toneKind; }
    bool sidetoneActive() const { return m_sidetone != 0; }
    const PJMediaDeviceConnection *deviceConnection() const { return m_connection.get(); }
    const mediakit::ConferenceBridge *bridge() const { return m_bridge.get(); }
    const mediakit::RtpStream *stream(int slot) const;

    // Tests only: replaces the sender of eRTCPDropCall (nullptr restores the default).
    static void setDropCallSender(DropCallSender sender);

private:
    struct PortRecord {
        mediakit::MediaPort *port = nullptr;  // borrowed from owned, a stream or the device
        std::unique_ptr<mediakit::MediaPort> owned;
        int slot = -1;
    };

    // Port operations; 0 or -1, each failure logged.
    int addPort(int type);
    int removePort(int type);
    void destroyPort(int type);
    bool activeSlots(int source, int sink, const char *verb, int *from, int *to) const;
    void logLinkError(const char *verb, int source, int sink, int direction) const;
    int connectPorts(int source, int sink, int direction);
    int disconnectPorts(int source, int sink, int direction);
    void dumpBridge() const;
    // The voice port type of a stream slot, or -1 (logged).
    static int voicePortOf(int slot);
    // (Re)attaches the connection; the "Zero" port is active exactly while it is attached.
    void attachConnection();

    // Stream half.
    int createVoiceStream(int slot, const RtpStreamParams &params, const char *codecId,
                          std::unique_ptr<mediakit::RtpStream> *out);
    static void setCodecParam(const RtpStreamParams &params, const char *codecId, mediakit::RtpStreamConfig *config);
    static void onRtcpTimeout(int32_t callId);

    // The RTP source a call's stream left behind, for the call's next stream (resume, re-offer).
    void rememberSource(int32_t callId, const mediakit::RtpSourceState &source);
    std::optional<mediakit::RtpSourceState> sourceOfCall(int32_t callId) const;

    PortRecord m_ports[PORT_COUNT];
    uint8_t m_toneKind = TONE_OFF;  // 0 a ring-tone file, 1..4 a tone, 255 none
    std::unique_ptr<PJMediaDeviceConnection> m_connection;
    std::unique_ptr<mediakit::ConferenceBridge> m_bridge;
    mediakit::ToneGenerator *m_dtmf = nullptr;  // the "DTMF" port's generator
    std::unique_ptr<mediakit::RtpStream> m_streams[kStreamSlots];
    std::optional<RtpStreamParams> m_streamParams[kStreamSlots];
    int32_t m_streamCall[kStreamSlots] = {-1, -1};  // the call of each running stream
    // Newest last. Call ids are never reused, so an ended call's entry only ages out.
    std::vector<std::pair<int32_t, mediakit::RtpSourceState>> m_sources;
    uint8_t m_echoCanceller = 0;
    uint8_t m_sidetone = 0;
};

}  // namespace Mirth
