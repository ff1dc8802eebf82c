// RTP/RTCP voice stream over UDP or SRTP: a media port that sends the audio it is given and
// gives the audio it receives, with a jitter buffer, loss concealment, RFC 2833 events,
// RTCP reports and a receive time-out.
//
// Threads and locks:
// - the control thread creates, starts, stops and destroys the stream and may call
//   sendDtmf(), setDirection() and stats() at any time;
// - the mixer's clock thread calls getFrame() and putFrame() (10 ms frames at the codec's rate);
//   getFrame() first takes in the RTP packets that arrived since the last frame, so that a
//   call wakes one thread per frame instead of one more per packet;
// - the stream's own I/O thread receives RTCP, and RTP whenever the clock has not asked for
//   a frame lately (kClockLease); it sends RTCP reports, watches the receive time-out, sends
//   RFC 2833 packets while putFrame() is not being called, and runs both callbacks (with no
//   lock held): a digit taken in by another thread is handed to it.
// Packets keep the time the kernel took them in, whichever thread reads them.
// m_receiveMutex guards reading the sockets and handling what was read (taken before
// m_rxMutex). m_txMutex guards the sending side (sequence, timestamp, the packet being filled,
// the event queue, send counters); m_rxMutex guards the receiving side (jitter buffer,
// reception statistics, what RTCP told us, receive counters). The two are never held
// together. The decoder and the decoded samples not yet played belong to the clock thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/codec.h"
#include "mediakit/media_port.h"

namespace mediakit {

class JitterBuffer;
class RtpReceiveStats;
class RtpSourceGate;
class SrtpSession;
class UdpTransport;

// What a stream hands on to the next stream of the same call, so that a peer sees one RTP
// source for the whole call: its SSRC, the sequence number and timestamp it would have sent
// next, and when it stopped sending.
struct RtpSourceState {
    uint32_t ssrc = 0;
    uint16_t nextSequence = 0;
    uint32_t nextTimestamp = 0;
    std::chrono::steady_clock::time_point stoppedAt;
};

// Numbered like the RTP row's direction: 0 "none", 1 "rx", 2 "tx", 3 "rxtx".
enum class StreamDirection { Inactive = 0, RecvOnly = 1, SendOnly = 2, SendRecv = 3 };

struct RtpStreamConfig {
    int codecNumber = 0;       // the signalling side's codec number (see codec_factory.h)
    int payloadType = 0;       // negotiated payload type, used by the dynamic codecs
    int ptimeMs = 20;          // packet time: 0 means 20; rounded up to 10 ms steps; at most 120
    int telephoneEventPt = 0;  // RFC 2833 payload type; 0: events neither sent nor received

    std::string localAddress;  // empty: any address
    int localPort = 0;         // RTP port, RTCP on the next one; 0: any free pair
    std::string remoteAddress; // numeric IPv4 or IPv6
    int remotePort = 0;
    int remoteRtcpPort = 0;    // 0: remotePort + 1
    int dscp = 0;              // 0..63, on both sockets
    bool checkSource = true;   // drop packets that do not come from the remote address
    StreamDirection direction = StreamDirection::SendRecv;

    // Jitter buffer delays (ms): see jitter_buffer.h. 0 keeps a default.
    int jitterInitialMs = 0;
    int jitterMinMs = 0;
    int jitterMaxMs = 0;
    int jitterMaxSizeMs = 0;

    bool rtcpEnabled = true;
    int rtcpIntervalMs = 5000;        // 0 means 5000
    int rxTimeoutMs = 0;              // receive time-out; 0: off
    bool rxTimeoutCountsRtp = false;  // false: only RTCP keeps the stream alive

    bool srtpEnabled = false;
    std::string srtpSuite;  // "AES_CM_128_HMAC_SHA1_80" or "AES_CM_128_HMAC_SHA1_32"
    std::string srtpTxKey;  // inline key texts (base64); never logged
    std::string srtpRxKey;

    // Empty: a new source with a random SSRC, sequence and timestamp. Set: the stream goes on
    // as that source, its timestamp advanced by the time since it stopped at this codec's rate.
    std::optional<RtpSourceState> continueSource;

    int32_t userValue = 0;  // handed to the time-out callback (the call id)
    std::string cname;      // RTCP CNAME; empty: made from the SSRC
};

struct RtpStreamStats {
    uint32_t ssrc = 0;
    uint32_t remoteSsrc = 0;
    uint64_t packetsSent = 0;
    uint64_t octetsSent = 0;     // payload octets
    uint64_t packetsReceived = 0;  // RTP packets of the source: audio, events and others
    uint64_t octetsReceived = 0;
    int64_t packetsLost = 0;     // from the sequence numbers
    double jitterMs = 0;         // interarrival jitter
    uint64_t late = 0;           // arrived after their time
    uint64_t duplicates = 0;
    uint64_t jitterDropped = 0;  // dropped to keep the delay in bounds
    uint64_t concealedMs = 0;    // audio made up for lost packets
    uint64_t underruns = 0;
    int jitterDelayMs = 0;       // current target delay
    uint64_t srtpAuthFailures = 0;
    uint64_t srtpReplays = 0;
    uint64_t strangers = 0;      // dropped: from another address, or of a source that may not take over
    uint64_t malformed = 0;      // not RTP/RTCP, or a payload the codec cannot read
    uint64_t otherPayload = 0;   // payload types neither the codec's nor the events'
    uint64_t sendErrors = 0;
    uint64_t rtcpSent = 0;
    uint64_t rtcpReceived = 0;
    int rttMs = -1;              // from the peer's reports; -1 unknown
    int remoteFractionLost = -1; // 0..255 as the peer last reported, -1 unknown
    int64_t remoteCumulativeLost = 0;
    double remoteJitterMs = 0;
    uint64_t dtmfSent = 0;
    uint64_t dtmfReceived = 0;
};

class RtpStream : public MediaPort {
public:
    static constexpr int kDefaultDtmfDurationMs = 200;
    static constexpr int kDefaultDtmfVolume = 10;

    // digit: '0'..'9', '*', '#', 'A'..'D'. Called on the I/O thread once per event.
    using DtmfCallback = std::function<void(char digit)>;
    // Called on the I/O thread once when nothing arrived for the time-out; it fires again only
    // after traffic came back and stopped again.
    using TimeoutCallback = std::function<void(int32_t userValue)>;

    // Makes the codec, checks the SRTP suite and keys, binds the sockets and sets DSCP.
    // Returns nullptr and sets *error (never holding key material) on failure, with nothing
    // left bound. A codec number with no codec here fails with "codec N not available".
    static std::unique_ptr<RtpStream> create(const RtpStreamConfig &config, std::string *error);
    ~RtpStream() override;
    RtpStream(const RtpStream &) = delete;
    RtpStream &operator=(const RtpStream &) = delete;

    // Set these before start(). A callback must not stop or destroy the stream (it runs on the
    // thread that stop() joins); it may call sendDtmf(), setDirection() and stats().
    void setDtmfCallback(DtmfCallback callback);
    void setRxTimeoutCallback(TimeoutCallback callback);

    // Starts the I/O thread. False (with *error) only when the thread cannot be made.
    bool start(std::string *error = nullptr);
    // Sends RTCP BYE and joins the I/O thread. The sockets stay bound until destruction.
    void stop();

    // Queues an RFC 2833 event, sent whatever the direction. Its packets take the place of the
    // audio packets (same packet time, one timestamp per event, the end packet three times);
    // while putFrame() is not being called the I/O thread paces them itself.
    // False for a character that is no DTMF key, no telephone-event payload type, or a full queue.
    bool sendDtmf(char digit, int durationMs = kDefaultDtmfDurationMs, int volume = kDefaultDtmfVolume);

    void setDirection(StreamDirection direction);
    StreamDirection direction() const { return m_direction.load(); }
    // Takes in what has arrived first, so the counters are current.
    RtpStreamStats stats() const;
    // The source as a successor continues it; stoppedAt is when stop() ran, else now.
    RtpSourceState sourceState() const;

    const Codec &codec() const { return *m_codec; }
    int ptimeMs() const { return m_ptimeMs; }
    int localPort() const;
    // The sockets, for diagnostics.
    int rtpSocket() const;
    int rtcpSocket() const;

    // MediaPort: 10 ms frames at the codec's sampling rate.
    int clockRate() const override { return m_codec->sampleRate(); }
    int samplesPerFrame() const override { return m_frameSamples; }
    // False while nothing has been received yet (or the buffer is filling up again) and when
    // the direction does not receive.
    bool getFrame(int16_t *samples) override;
    // Always takes the frame; it is sent only when the direction sends.
    bool putFrame(const int16_t *samples) override;

private:
    using Clock = std::chrono::steady_clock;

    struct OutgoingEvent {
        bool active = false;
        int event = 0;
        int volume = 0;
        uint32_t timestamp = 0;
        int totalUnits = 0;    // telephone-event clock units
        int elapsedUnits = 0;
        int endsSent = 0;
        bool first = true;
    };

    RtpStream(const RtpStreamConfig &config, std::unique_ptr<Codec> codec);

    bool sends() const;
    bool receives() const;
    void emitPacketLocked(const int16_t *pcm);
    void sendEventPacketLocked();
    bool sendRtpLocked(bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t *payload, int len);

    void ioLoop();
    Clock::time_point clockLeaseEnd() const;
    int pollTimeoutMs(Clock::time_point now, Clock::time_point takeBack);
    void wakeIoThread();
    void takeInRtp(bool wait);
    void deliverDigits();
    void drain(int socket, bool rtcp);
    void handleRtp(uint8_t *packet, int len, Clock::time_point now);
    void handleTelephoneEvent(uint32_t timestamp, const uint8_t *payload, int len);
    void handleRtcp(uint8_t *packet, int len);
    void sendRtcpReport(bool bye);
    void checkTimeout(Clock::time_point now);
    void serviceIdleEvents(Clock::time_point now);
    void logStrangers(Clock::time_point now);
    uint32_t arrivalUnits(Clock::time_point now) const;

    RtpStreamConfig m_config;
    std::unique_ptr<Codec> m_codec;
    std::unique_ptr<UdpTransport> m_transport;
    std::unique_ptr<SrtpSession> m_srtp;
    int m_ptimeMs;
    int m_frameSamples;
    int m_packetSamples;
    int m_packetUnits;       // RTP timestamp units per packet
    uint32_t m_ssrc = 0;
    std::string m_cname;
    std::atomic<StreamDirection> m_direction;
    DtmfCallback m_dtmfCallback;
    TimeoutCallback m_timeoutCallback;
    Clock::time_point m_created;

    // Sending side, under m_txMutex.
    mutable std::mutex m_txMutex;
    uint16_t m_txSeq = 0;
    uint32_t m_txTimestamp = 0;
    bool m_txFirst = true;
    std::vector<int16_t> m_txPcm;
    int m_txFill = 0;
    std::deque<OutgoingEvent> m_eventQueue;
    OutgoingEvent m_event;
    Clock::time_point m_lastPut;
    Clock::time_point m_nextIdleSlot;
    Clock::time_point m_lastSend;
    uint32_t m_lastSentTimestamp = 0;
    std::optional<Clock::time_point> m_stoppedAt;
    bool m_sentSinceReport = false;
    RtpStreamStats m_txStats;  // the sending counters only

    // Receiving side, under m_rxMutex.
    mutable std::mutex m_rxMutex;
    std::unique_ptr<JitterBuffer> m_jitter;
    std::unique_ptr<RtpReceiveStats> m_rxSource;
    std::unique_ptr<RtpSourceGate> m_sourceGate;
    int m_sourcePacketMs = 0;  // length of the current source's last audio packet
    Clock::time_point m_lastAlive;
    uint32_t m_lastSrMiddle = 0;
    Clock::time_point m_lastSrArrival;
    RtpStreamStats m_rxStats;  // the receiving counters only

    // Clock thread only.
    std::vector<int16_t> m_decoded;  // decoded samples not yet played
    std::vector<int16_t> m_decodeBuffer;

    // Reading the sockets, under m_receiveMutex.
    std::mutex m_receiveMutex;
    std::vector<uint8_t> m_rxBuffers;  // a batch of received datagrams
    bool m_haveEventTimestamp = false;
    uint32_t m_lastEventTimestamp = 0;
    std::string m_pendingDigits;  // received, not yet handed to the DTMF callback
    // When the clock last asked for a frame (steady clock, ns); the I/O thread leaves RTP to
    // it until this is kClockLease old.
    std::atomic<int64_t> m_lastPull{0};
    std::atomic<bool> m_running{false};  // the I/O thread is there to run the callbacks

    // I/O thread only (after start()).
    bool m_timeoutFired = false;
    Clock::time_point m_nextRtcp;
    Clock::time_point m_nextStrangerLog;
    uint64_t m_strangersLogged = 0;

    std::mutex m_threadMutex;  // guards start/stop
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_wakeFd = -1;
    std::atomic<uint64_t> m_concealedSamples{0};  // written by the clock thread
};

}  // namespace mediakit
