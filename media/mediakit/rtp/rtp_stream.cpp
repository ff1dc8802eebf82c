// RTP/RTCP voice stream.
#include "mediakit/rtp_stream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <openssl/rand.h>

#include "jitter_buffer.h"
#include "mediakit/codec_factory.h"
#include "mediakit/log_bridge.h"
#include "mediakit/srtp_session.h"
#include "rtcp_packet.h"
#include "rtp_packet.h"
#include "rtp_receive_stats.h"
#include "rtp_source_gate.h"
#include "telephone_event.h"
#include "udp_transport.h"

namespace mediakit {
namespace {

constexpr int kMaxPacket = 1500;
// Leaves room for what SRTP adds to a packet, since protection works in place.
constexpr int kBufferSize = kMaxPacket + SrtpSession::kMaxOverhead;
constexpr int kReceiveBatch = 8;  // datagrams taken per system call
constexpr int kMaxPtimeMs = 120;
constexpr int kDefaultPtimeMs = 20;
constexpr int kDefaultRtcpIntervalMs = 5000;
constexpr int kMaxQueuedEvents = 32;
// Total number of packets sent with the end bit, the first of them included.
constexpr int kEndRepeats = 3;
constexpr int kMaxDecodedSamples = 5760;  // 120 ms at 48 kHz
constexpr int kMaxPollMs = 60 * 60 * 1000;  // nothing due: wait for a packet or a wake-up
constexpr int kQuietPackets = 2;  // packet times a source is silent before another may take over
// How long after the clock's last frame the I/O thread still leaves RTP to it: long enough to
// wake seldom, short enough that digits and counters of a stream nobody listens to keep up.
constexpr std::chrono::milliseconds kClockLease{250};
constexpr std::chrono::seconds kStrangerLogInterval{10};
constexpr uint64_t kNtpUnixOffset = 2208988800ULL;

uint32_t randomWord()
{
    uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&v), sizeof(v)) != 1)
        v = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return v;
}

uint64_t ntpNow()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    uint64_t seconds = static_cast<uint64_t>(us / 1000000) + kNtpUnixOffset;
    // Turns microseconds into 1/2^32 s: 500000 gives 0x80000000. The shift comes before the
    // division to keep the precision.
    uint64_t fraction = (static_cast<uint64_t>(us % 1000000) << 32) / 1000000;
    return seconds << 32 | fraction;
}

uint32_t ntpMiddle(uint64_t ntp)
{
    // The low 16 bits of the seconds and the high 16 of the fraction, a value in 1/65536 s that
    // RTCP uses for its report times.
    return static_cast<uint32_t>(ntp >> 16);
}

// Whole milliseconds until then, rounded up so that a wait does not end just before it.
int msUntil(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point then)
{
    // Adding 999 microseconds makes a wait of 1 microsecond last 1 ms, so poll() does not return
    // early and spin. A time already past gives 0.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(then - now + std::chrono::microseconds(999)).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, kMaxPollMs));
}

// Counts a packet SRTP refused, by the reason.
void countSrtpFailure(RtpStreamStats *stats, SrtpSession::Result r)
{
    if (r == SrtpSession::Result::AuthFailed)
        ++stats->srtpAuthFailures;
    else if (r == SrtpSession::Result::Replay)
        ++stats->srtpReplays;
    else
        ++stats->malformed;
}

}  // namespace

std::unique_ptr<RtpStream> RtpStream::create(const RtpStreamConfig &config, std::string *error)
{
    // Each refusal goes through here: it fills in the text if the caller wants one and returns the
    // null pointer create() gives on failure.
    auto fail = [error](const std::string &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    // Comes first because the payload type check below compares with the type the codec settled
    // on.
    std::unique_ptr<Codec> codec = createCodec(config.codecNumber, config.payloadType);
    if (!codec)
        return fail("codec " + std::to_string(config.codecNumber) + " not available");
    int ptime = config.ptimeMs > 0 ? config.ptimeMs : kDefaultPtimeMs;
    if (ptime > kMaxPtimeMs)
        return fail("packet time " + std::to_string(ptime) + " ms is too long");
    // A telephone-event type of 0 means events are off. Otherwise it must differ from the audio
    // type, or handleRtp() could not tell the two apart.
    if (config.payloadType < 0 || config.payloadType > 127 || config.telephoneEventPt < 0 ||
        config.telephoneEventPt > 127 ||
        (config.telephoneEventPt > 0 && config.telephoneEventPt == codec->payloadType()))
        return fail("invalid payload type");

    std::unique_ptr<SrtpSession> srtp;
    if (config.srtpEnabled) {
        if (config.srtpSuite.empty() || config.srtpTxKey.empty() || config.srtpRxKey.empty())
            return fail("key or crypto suite for each SRTP stream direction must be set");
        srtp = SrtpSession::create(config.srtpSuite, config.srtpTxKey, config.srtpRxKey, error);
        if (!srtp)
            return nullptr;
    }

    UdpTransport::Config tc;
    tc.localAddress = config.localAddress;
    tc.localPort = config.localPort;
    tc.remoteAddress = config.remoteAddress;
    tc.remoteRtpPort = config.remotePort;
    tc.remoteRtcpPort = config.remoteRtcpPort;
    tc.dscp = config.dscp;
    tc.checkSource = config.checkSource;
    // Opened last, so a configuration refused above has not taken a port.
    std::unique_ptr<UdpTransport> transport = UdpTransport::open(tc, error);
    if (!transport)
        return nullptr;

    std::unique_ptr<RtpStream> stream(new RtpStream(config, std::move(codec)));
    // Attached before the caller gets the stream; the sending and receiving methods use
    // m_transport without checking it.
    stream->m_transport = std::move(transport);
    stream->m_srtp = std::move(srtp);
    return stream;
}

RtpStream::RtpStream(const RtpStreamConfig &config, std::unique_ptr<Codec> codec)
    : m_config(config), m_codec(std::move(codec)), m_direction(config.direction)
{
    // Round up to whole 10 ms frames: the port works in 10 ms steps.
    int ptime = config.ptimeMs > 0 ? config.ptimeMs : kDefaultPtimeMs;
    // 25 ms becomes 30, so that a whole number of putFrame() calls fills a packet.
    m_ptimeMs = (ptime + 9) / 10 * 10;
    m_frameSamples = m_codec->sampleRate() / 100;
    m_packetSamples = m_frameSamples * m_ptimeMs / 10;
    // Samples and RTP units are kept apart because their rates may differ. Opus at 16000 Hz with
    // 20 ms packets has 320 samples but advances the 48000 Hz timestamp by 960.
    m_packetUnits = m_codec->rtpClockRate() * m_ptimeMs / 1000;
    m_txPcm.resize(static_cast<size_t>(m_packetSamples));
    // Sized once for the longest packet, so getFrame() does not allocate it while playing.
    m_decodeBuffer.resize(kMaxDecodedSamples);
    m_rxBuffers.resize(static_cast<size_t>(kReceiveBatch) * kBufferSize);
    if (m_config.rtcpIntervalMs <= 0)
        m_config.rtcpIntervalMs = kDefaultRtcpIntervalMs;

    if (config.continueSource) {
        const RtpSourceState &source = *config.continueSource;
        // Carrying on a source keeps its SSRC and sequence, so the peer sees one stream. The
        // timestamp moves on by the time spent stopped: one second adds 48000 units at 48000 Hz.
        m_ssrc = source.ssrc;
        m_txSeq = source.nextSequence;
        // A peer places audio by timestamp: a jump back or a stall would have it discard ours.
        const auto gap = std::max(Clock::duration::zero(), Clock::now() - source.stoppedAt);
        const uint64_t us = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(gap).count());
        const uint64_t units = us * static_cast<uint64_t>(m_codec->rtpClockRate()) / 1000000;
        m_txTimestamp = source.nextTimestamp + static_cast<uint32_t>(units);
    } else {
        m_ssrc = randomWord();
        m_txSeq = static_cast<uint16_t>(randomWord());
        m_txTimestamp = randomWord();
    }
    // Gives a report sent before the first packet a timestamp to count from.
    m_lastSentTimestamp = m_txTimestamp;
    if (m_config.cname.empty()) {
        char name[32];
        std::snprintf(name, sizeof(name), "%08x@mediakit", m_ssrc);
        m_cname = name;
    } else {
        m_cname = m_config.cname;
    }
    m_txStats.ssrc = m_ssrc;

    JitterBuffer::Config jc;
    jc.clockRate = m_codec->rtpClockRate();
    jc.initialDelayMs = config.jitterInitialMs;
    jc.minDelayMs = config.jitterMinMs;
    jc.maxDelayMs = config.jitterMaxMs;
    jc.maxSizeMs = config.jitterMaxSizeMs;
    m_jitter = std::make_unique<JitterBuffer>(jc);
    m_rxSource = std::make_unique<RtpReceiveStats>();
    m_sourceGate = std::make_unique<RtpSourceGate>();
    // m_created is the zero point of arrivalUnits(); the other two start here so that the first
    // intervals are not measured from the clock's epoch.
    m_created = m_lastPut = m_lastSend = Clock::now();
}

RtpStream::~RtpStream()
{
    // The I/O thread polls the wake-up descriptor, so it has to be joined before the descriptor is
    // closed.
    stop();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    // Key material of the configuration is no use any more.
    std::fill(m_config.srtpTxKey.begin(), m_config.srtpTxKey.end(), '\0');
    std::fill(m_config.srtpRxKey.begin(), m_config.srtpRxKey.end(), '\0');
}

void RtpStream::setDtmfCallback(DtmfCallback callback)
{
    // The I/O thread reads the callback without a lock, so it has to be set before start().
    m_dtmfCallback = std::move(callback);
}

void RtpStream::setRxTimeoutCallback(TimeoutCallback callback)
{
    // Read without a lock by the I/O thread, both in checkTimeout() and when it computes its wait,
    // so this too belongs before start().
    m_timeoutCallback = std::move(callback);
}

bool RtpStream::start(std::string *error)
{
    // Keeps start() and stop() from overlapping. Starting a stream that already runs succeeds and
    // changes nothing.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable())
        return true;
    // Created on the first start and kept over later stops; the destructor closes it.
    if (m_wakeFd < 0)
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        if (error)
            *error = "cannot create the stream's wake-up descriptor";
        return false;
    }
    m_stopping = false;
    {
        std::lock_guard<std::mutex> tx(m_txMutex);
        m_stoppedAt.reset();
    }
    // The state the loop relies on is set before the thread exists. The receive time-out and the
    // report interval therefore count from this start, not from an earlier run.
    Clock::time_point now = Clock::now();
    m_lastAlive = now;
    m_timeoutFired = false;
    m_nextRtcp = now + std::chrono::milliseconds(m_config.rtcpIntervalMs);
    m_nextStrangerLog = now;
    // Zero stands for no frame asked for yet, so the I/O thread takes in RTP until getFrame() is
    // first called.
    m_lastPull = 0;
    m_running = true;
    try {
        m_thread = std::thread(&RtpStream::ioLoop, this);
    } catch (const std::system_error &) {
        // Without a thread the stream must not look running, or takeInRtp() would read the
        // sockets.
        m_running = false;
        if (error)
            *error = "cannot start the stream's I/O thread";
        return false;
    }
    return true;
}

void RtpStream::stop()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_thread.joinable())
        return;
    // The flag is set before the wake-up: woken the other way round, the loop could find it clear
    // and go back to a wait of up to an hour. The callbacks run on the joined thread, so they must
    // not call stop().
    m_stopping = true;
    wakeIoThread();
    m_thread.join();
    // Cleared after the join, so the loop's last report, the one with BYE, has already gone out.
    m_running = false;
    std::lock_guard<std::mutex> tx(m_txMutex);
    // sourceState() hands this on, and a stream that continues the source measures its gap from
    // it.
    m_stoppedAt = Clock::now();
}

RtpSourceState RtpStream::sourceState() const
{
    std::lock_guard<std::mutex> tx(m_txMutex);
    RtpSourceState s;
    s.ssrc = m_ssrc;
    s.nextSequence = m_txSeq;
    s.nextTimestamp = m_txTimestamp;
    // A stream that has not been stopped reports the present moment, so a successor adds only the
    // time from this call.
    s.stoppedAt = m_stoppedAt.value_or(Clock::now());
    return s;
}

int RtpStream::localPort() const
{
    return m_transport->localPort();
}

int RtpStream::rtpSocket() const
{
    return m_transport->rtpSocket();
}

int RtpStream::rtcpSocket() const
{
    return m_transport->rtcpSocket();
}

void RtpStream::setDirection(StreamDirection direction)
{
    m_direction = direction;
}

bool RtpStream::sends() const
{
    StreamDirection d = m_direction.load();
    return d == StreamDirection::SendOnly || d == StreamDirection::SendRecv;
}

bool RtpStream::receives() const
{
    StreamDirection d = m_direction.load();
    return d == StreamDirection::RecvOnly || d == StreamDirection::SendRecv;
}

// ---- sending (clock thread, or the I/O thread for idle events) ----

bool RtpStream::putFrame(const int16_t *samples)
{
    std::lock_guard<std::mutex> lock(m_txMutex);
    // Tells serviceIdleEvents() that the clock is alive and paces the events itself.
    m_lastPut = Clock::now();
    std::memcpy(m_txPcm.data() + m_txFill, samples, sizeof(int16_t) * m_frameSamples);
    m_txFill += m_frameSamples;
    // The packet size is a multiple of the frame size, so the buffer fills exactly: with 20 ms
    // packets each second call sends one.
    if (m_txFill >= m_packetSamples) {
        emitPacketLocked(m_txPcm.data());
        m_txFill = 0;
    }
    return true;
}

bool RtpStream::sendDtmf(char digit, int durationMs, int volume)
{
    int event = telephoneEventForDigit(digit);
    // Refused for a character without an event code, or when events are switched off.
    if (event < 0 || m_config.telephoneEventPt <= 0)
        return false;
    std::lock_guard<std::mutex> lock(m_txMutex);
    // Bounds the queue, since digits can be queued far faster than they are played out.
    if (static_cast<int>(m_eventQueue.size()) >= kMaxQueuedEvents)
        return false;
    OutgoingEvent ev;
    ev.event = event;
    // The volume field has six bits. The duration is held between 10 ms and 8 s and then converted
    // to units of the event clock.
    ev.volume = std::clamp(volume, 0, 63);
    ev.totalUnits = std::clamp(durationMs, 10, 8000) * kTelephoneEventClock / 1000;
    m_eventQueue.push_back(ev);
    wakeIoThread();  // it paces the event while the clock is quiet
    return true;
}

void RtpStream::wakeIoThread()
{
    if (m_wakeFd < 0)
        return;
    // An eventfd takes an 8-byte value and adds it to its counter. The result can be ignored: the
    // write is refused only when the counter is full, and then the descriptor is readable anyway.
    uint64_t one = 1;
    ssize_t ignored = write(m_wakeFd, &one, sizeof(one));
    (void)ignored;
}

// One packet slot: an event packet while an event is going, else the audio when sending.
void RtpStream::emitPacketLocked(const int16_t *pcm)
{
    // An event takes the place of the audio in its slot; the frames put meanwhile are not sent
    // later.
    if (m_event.active || !m_eventQueue.empty()) {
        sendEventPacketLocked();
    } else if (pcm && sends()) {
        uint8_t payload[kMaxPacket];
        // Leaves room for the RTP header, so header and payload together stay within kMaxPacket
        // before SRTP adds its part.
        int len = m_codec->encode(pcm, m_packetSamples, payload, kMaxPacket - kRtpHeaderSize);
        if (len > 0) {
            bool marker = m_txFirst;
            m_txFirst = false;
            sendRtpLocked(marker, static_cast<uint8_t>(m_codec->payloadType()), m_txTimestamp, payload, len);
        } else {
            ++m_txStats.sendErrors;
        }
    }
    // Advances even when nothing was sent, an event went out or encoding failed. The timestamp
    // thus follows real time, and the peer sees a pause at its true length.
    m_txTimestamp += static_cast<uint32_t>(m_packetUnits);
}

void RtpStream::sendEventPacketLocked()
{
    if (!m_event.active) {
        m_event = m_eventQueue.front();
        m_eventQueue.pop_front();
        m_event.active = true;
        m_event.first = true;
        // Frozen for the whole event, as its packets all carry the start time; only the duration
        // grows.
        m_event.timestamp = m_txTimestamp;
    }
    // Grows by one packet time up to the total. A 100 ms event in 20 ms packets reaches its end on
    // the fifth packet, and with the end sent three times takes seven in all.
    if (m_event.elapsedUnits < m_event.totalUnits)
        m_event.elapsedUnits = std::min(m_event.totalUnits,
                                        m_event.elapsedUnits + m_ptimeMs * kTelephoneEventClock / 1000);
    TelephoneEvent te;
    te.event = static_cast<uint8_t>(m_event.event);
    te.volume = static_cast<uint8_t>(m_event.volume);
    te.end = m_event.elapsedUnits >= m_event.totalUnits;
    te.duration = static_cast<uint16_t>(std::min(m_event.elapsedUnits, 0xFFFF));
    uint8_t payload[kTelephoneEventSize];
    writeTelephoneEvent(te, payload);
    sendRtpLocked(m_event.first, static_cast<uint8_t>(m_config.telephoneEventPt), m_event.timestamp, payload,
                  kTelephoneEventSize);
    m_event.first = false;
    // The end is repeated because the loss of a single packet would otherwise hide it. Only then
    // is the slot free for the next event or for audio.
    if (te.end && ++m_event.endsSent >= kEndRepeats) {
        m_event.active = false;
        ++m_txStats.dtmfSent;
    }
}

bool RtpStream::sendRtpLocked(bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t *payload, int len)
{
    uint8_t packet[kBufferSize];
    RtpHeader h;
    h.marker = marker;
    h.payloadType = payloadType;
    // Used up even if protection or sending fails below, so a number is not given out twice; the
    // peer sees such a failure as a lost packet.
    h.sequence = m_txSeq++;
    h.timestamp = timestamp;
    h.ssrc = m_ssrc;
    writeRtpHeader(h, packet);
    std::memcpy(packet + kRtpHeaderSize, payload, static_cast<size_t>(len));
    int total = kRtpHeaderSize + len;
    // Encrypts in place and updates total. This runs under m_txMutex, as does the protection of
    // RTCP, so the two do not use the session's sending side at once.
    if (m_srtp && !m_srtp->protectRtp(packet, &total, kBufferSize)) {
        ++m_txStats.sendErrors;
        return false;
    }
    if (!m_transport->sendRtp(packet, total)) {
        ++m_txStats.sendErrors;
        return false;
    }
    ++m_txStats.packetsSent;
    // Counts payload bytes only, without header or SRTP overhead, which is how a sender report
    // defines its octets.
    m_txStats.octetsSent += static_cast<uint64_t>(len);
    m_lastSend = Clock::now();
    m_lastSentTimestamp = timestamp;
    // Makes the next RTCP report a sender report.
    m_sentSinceReport = true;
    return true;
}

// ---- playing (clock thread) ----

bool RtpStream::getFrame(int16_t *samples)
{
    // Renews the lease that keeps the I/O thread off the RTP socket.
    m_lastPull = Clock::now().time_since_epoch().count();
    // Done even when the direction does not receive, so counters and digits stay current. It does
    // not wait for the lock, since the clock thread must not be held up.
    takeInRtp(false);
    if (!receives()) {
        // Drops what is left of earlier audio, so that it is not heard when receiving is switched
        // on again.
        m_decoded.clear();
        return false;
    }
    const int rate = m_codec->sampleRate();
    const int clock = m_codec->rtpClockRate();
    // One packet may hold several frames or less than one, so packets are taken until 10 ms are
    // ready. What is left over stays in m_decoded for the next call.
    while (static_cast<int>(m_decoded.size()) < m_frameSamples) {
        int missing = m_frameSamples - static_cast<int>(m_decoded.size());
        JitterBuffer::Frame frame;
        {
            std::lock_guard<std::mutex> lock(m_rxMutex);
            // The jitter buffer counts in RTP units: 160 samples missing at 16000 Hz are 480 units
            // at 48000. The lock covers only this call, so decoding does not block the receiving
            // side.
            m_jitter->get(std::max(1, missing * clock / rate), &frame);
        }
        if (frame.kind == JitterBuffer::Frame::Kind::None)
            break;
        int16_t *buf = m_decodeBuffer.data();
        int got = 0;
        int skip = 0;
        if (frame.kind == JitterBuffer::Frame::Kind::Packet) {
            got = m_codec->decode(frame.payload.data(), static_cast<int>(frame.payload.size()), buf,
                                  kMaxDecodedSamples);
            // From RTP units to samples; these are left off the front of the decoded audio below.
            skip = static_cast<int>(static_cast<int64_t>(frame.skip) * rate / clock);
            if (got < 0) {
                std::lock_guard<std::mutex> lock(m_rxMutex);
                ++m_rxStats.malformed;
                // An undecodable packet is replaced by concealment of the same span, so the audio
                // after it keeps its place in time.
                got = std::min(kMaxDecodedSamples, static_cast<int>(static_cast<int64_t>(frame.span) * rate / clock));
                m_codec->conceal(buf, got);
                m_concealedSamples += static_cast<uint64_t>(got);
            }
        } else {
            // At least one sample, so a tiny span still moves the loop forward; at most what the
            // buffer holds.
            got = std::min(kMaxDecodedSamples,
                           std::max(1, static_cast<int>(static_cast<int64_t>(frame.span) * rate / clock)));
            m_codec->conceal(buf, got);
            m_concealedSamples += static_cast<uint64_t>(got);
        }
        if (skip < got)
            m_decoded.insert(m_decoded.end(), buf + skip, buf + got);
    }
    if (m_decoded.empty())
        return false;
    int n = std::min(m_frameSamples, static_cast<int>(m_decoded.size()));
    std::copy(m_decoded.begin(), m_decoded.begin() + n, samples);
    // If the jitter buffer ran out partway, the rest of the frame is silence. With nothing at all,
    // the method has already returned false.
    std::fill(samples + n, samples + m_frameSamples, 0);
    m_decoded.erase(m_decoded.begin(), m_decoded.begin() + n);
    return true;
}

// ---- I/O thread ----

uint32_t RtpStream::arrivalUnits(Clock::time_point now) const
{
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_created).count();
    // Cut to 32 bits, so it wraps as RTP timestamps do. Its zero point does not matter, because
    // the jitter uses differences only.
    return static_cast<uint32_t>(static_cast<uint64_t>(us) * static_cast<uint64_t>(m_codec->rtpClockRate()) / 1000000);
}

void RtpStream::ioLoop()
{
    // RTP last: it is left out while the clock takes it in.
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0},
                     {m_transport->rtcpSocket(), POLLIN, 0},
                     {m_transport->rtpSocket(), POLLIN, 0}};
    while (!m_stopping) {
        const Clock::time_point before = Clock::now();
        // Read once: the socket left out and the wake-up to take it back go together.
        const Clock::time_point leaseEnd = clockLeaseEnd();
        const bool clockReceives = before < leaseEnd;
        const Clock::time_point takeBack = clockReceives ? leaseEnd : Clock::time_point::max();
        // While the clock holds the lease only the first two descriptors are polled; otherwise
        // each RTP packet would wake this thread for work the clock does itself.
        int rc = poll(fds, clockReceives ? 2 : 3, pollTimeoutMs(before, takeBack));
        if (m_stopping)
            break;
        if (rc > 0 && (fds[0].revents & POLLIN)) {
            // Reading resets the eventfd's counter; left unread, it would make the next poll()
            // return at once.
            uint64_t count;
            ssize_t ignored = read(m_wakeFd, &count, sizeof(count));
            (void)ignored;
        }
        {
            // RTP whatever woke us: the checks below must not miss a packet the clock left.
            std::lock_guard<std::mutex> lock(m_receiveMutex);
            drain(m_transport->rtpSocket(), false);
            if (rc > 0 && (fds[1].revents & POLLIN))
                drain(m_transport->rtcpSocket(), true);
        }
        // Runs after the receive lock is released, so the DTMF callback may take its time without
        // holding up the sockets.
        deliverDigits();
        const Clock::time_point now = Clock::now();
        if (m_config.rtcpEnabled && now >= m_nextRtcp) {
            sendRtcpReport(false);
            // Counted from now and not from the missed due time, so a delay does not cause a burst
            // of reports.
            m_nextRtcp = now + std::chrono::milliseconds(m_config.rtcpIntervalMs);
        }
        // Comes after the drain, so packets that were still waiting count before the stream is
        // judged silent.
        checkTimeout(now);
        serviceIdleEvents(now);
        logStrangers(now);
    }
    // The loop has ended by request, so the last report carries BYE and tells the peer that the
    // source is leaving.
    if (m_config.rtcpEnabled)
        sendRtcpReport(true);
}

// Until when the clock takes in RTP itself, having asked for a frame lately.
RtpStream::Clock::time_point RtpStream::clockLeaseEnd() const
{
    const int64_t pulled = m_lastPull.load();
    // Without a pull the lease ends at the earliest possible time, so it is never in force. A
    // clock that asks every 10 ms keeps extending it and loses it 250 ms after its last frame.
    return pulled == 0 ? Clock::time_point::min() : Clock::time_point(Clock::duration(pulled)) + kClockLease;
}

// RTP that arrived, taken in by the clock thread or a reader of the counters; the I/O thread
// is woken for the digits found. Nothing while the stream is stopped. Without wait (the
// clock) it gives way to a thread that holds the sockets: that one takes the packets in.
void RtpStream::takeInRtp(bool wait)
{
    // A stopped stream leaves its sockets alone.
    if (!m_running)
        return;
    std::unique_lock<std::mutex> lock(m_receiveMutex, std::defer_lock);
    if (wait)
        lock.lock();
    else if (!lock.try_lock())
        return;
    drain(m_transport->rtpSocket(), false);
    // m_pendingDigits is still guarded by the lock here. The callback is left to the I/O thread,
    // which may be asleep with RTP out of its poll set.
    if (!m_pendingDigits.empty())
        wakeIoThread();
}

// Received digits to the DTMF callback, on the I/O thread, in their order.
void RtpStream::deliverDigits()
{
    std::string digits;
    {
        std::lock_guard<std::mutex> lock(m_receiveMutex);
        // Taken out as a whole under the lock, so the callbacks run without it and digits arriving
        // meanwhile wait for the next round.
        digits.swap(m_pendingDigits);
    }
    if (m_dtmfCallback)
        for (char digit : digits)
            m_dtmfCallback(digit);
}

// How long the I/O thread may wait for a packet: until the next thing it must do itself
// (an RTCP report, the receive time-out, pacing an event, the strangers' log line, taking
// RTP back from a clock that went quiet: takeBack).
int RtpStream::pollTimeoutMs(Clock::time_point now, Clock::time_point takeBack)
{
    Clock::time_point due = takeBack;
    if (m_config.rtcpEnabled)
        due = std::min(due, m_nextRtcp);
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        // Left out once the time-out has fired: its due time would lie in the past and poll()
        // would return at once, again and again.
        if (m_config.rxTimeoutMs > 0 && m_timeoutCallback && !m_timeoutFired)
            due = std::min(due, m_lastAlive + std::chrono::milliseconds(m_config.rxTimeoutMs));
        // Only counts not logged yet need a wake-up, and not before the log interval is over.
        if (m_rxStats.strangers != m_strangersLogged)
            due = std::min(due, m_nextStrangerLog);
    }
    {
        std::lock_guard<std::mutex> lock(m_txMutex);
        // Waking twice per packet time, each 10 ms for 20 ms packets, lets serviceIdleEvents()
        // meet its slots closely.
        if (m_event.active || !m_eventQueue.empty())
            due = std::min(due, now + std::chrono::milliseconds(m_ptimeMs / 2));
    }
    // The maximum is handled apart because subtracting now from it, or adding to it, could
    // overflow inside msUntil().
    return due == Clock::time_point::max() ? kMaxPollMs : msUntil(now, due);
}

// Reads every datagram waiting on one of the stream's sockets; strangers are only counted.
// One system call usually takes all that waits: a full batch means there may be more.
// Under m_receiveMutex.
void RtpStream::drain(int socket, bool rtcp)
{
    int lens[kReceiveBatch];
    Clock::time_point arrivals[kReceiveBatch];
    int n;
    do {
        // Each datagram gets its own kBufferSize slot of m_rxBuffers. The slots are used again by
        // the next batch, so the handlers must finish with a packet before they return.
        n = m_transport->receiveBatch(socket, m_rxBuffers.data(), kBufferSize, kReceiveBatch, lens, arrivals);
        for (int i = 0; i < n; ++i) {
            uint8_t *packet = m_rxBuffers.data() + static_cast<size_t>(i) * kBufferSize;
            // The transport marks a stranger's datagram with a negative length, so there is no
            // packet to look at.
            if (lens[i] < 0) {
                std::lock_guard<std::mutex> lock(m_rxMutex);
                ++m_rxStats.strangers;
            } else if (rtcp) {
                handleRtcp(packet, lens[i]);
            } else {
                handleRtp(packet, lens[i], arrivals[i]);
            }
        }
    } while (n == kReceiveBatch);
}

void RtpStream::handleRtp(uint8_t *packet, int len, Clock::time_point now)
{
    // Comes before any parsing. A packet that fails here reaches neither the source gate nor the
    // time-out clock, so it cannot change which source is played. len is updated to the length
    // after removal of the SRTP part.
    if (m_srtp) {
        SrtpSession::Result r = m_srtp->unprotectRtp(packet, &len);
        if (r != SrtpSession::Result::Ok) {
            std::lock_guard<std::mutex> lock(m_rxMutex);
            countSrtpFailure(&m_rxStats, r);
            return;
        }
    }
    RtpHeader h;
    int offset = 0;
    int payloadLen = 0;
    if (!parseRtp(packet, len, &h, &offset, &payloadLen)) {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        ++m_rxStats.malformed;
        return;
    }
    const uint8_t *payload = packet + offset;
    // With events switched off the type is 0, which may be a real audio type, hence the first
    // test.
    bool isEvent = m_config.telephoneEventPt > 0 && h.payloadType == m_config.telephoneEventPt;
    bool isAudio = h.payloadType == m_codec->payloadType();
    int samples = isAudio ? m_codec->payloadSamples(payload, payloadLen) : 0;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        // Audio of unknown length is dropped before the gate, so a damaged packet cannot take over
        // the stream or count as a sign of life.
        if (isAudio && samples <= 0) {
            ++m_rxStats.malformed;
            return;
        }
        // Uses the longer of our packet time and the source's: with 20 ms against 60 ms the quiet
        // time is 120 ms. A source with long packets is thus not taken for silent between two of
        // them.
        const std::chrono::milliseconds quiet(kQuietPackets * std::max(m_ptimeMs, m_sourcePacketMs));
        switch (m_sourceGate->check(h.ssrc, h.sequence, now, quiet)) {
        case RtpSourceGate::Verdict::Refused:
            ++m_rxStats.strangers;
            return;
        case RtpSourceGate::Verdict::TakeOver:
            // What the old source left in the buffer is not the new one's audio.
            m_rxSource->start(h.ssrc, h.sequence);
            // Timestamps of two sources are unrelated, so buffered audio cannot be ordered against
            // the new packets.
            m_jitter->reset();
            m_sourcePacketMs = 0;
            // The new source may happen to use the same event timestamp, which would otherwise
            // pass for a repeat of the old event.
            m_haveEventTimestamp = false;
            break;
        case RtpSourceGate::Verdict::Current:
            break;
        }
        // When this is switched off, only RTCP keeps the receive time-out from firing.
        if (m_config.rxTimeoutCountsRtp)
            m_lastAlive = now;
        // 320 samples at 16000 Hz are 20 ms. The next packet's quiet time uses this value.
        if (isAudio)
            m_sourcePacketMs = samples * 1000 / m_codec->sampleRate();
        // Events and other payloads share the source's sequence numbers, so they count too.
        m_rxSource->update(h.sequence, h.timestamp, arrivalUnits(now), isAudio);
        ++m_rxStats.packetsReceived;
        m_rxStats.octetsReceived += static_cast<uint64_t>(payloadLen);
        if (!isAudio && !isEvent)
            ++m_rxStats.otherPayload;
        // With receiving off the packet is counted but not buffered, so no old audio piles up.
        if (isAudio && receives()) {
            int span = static_cast<int>(static_cast<int64_t>(samples) * m_codec->rtpClockRate() / m_codec->sampleRate());
            m_jitter->put(h.timestamp, span, payload, payloadLen);
        }
    }
    // Called after the block above has released m_rxMutex, because the handler locks it again and
    // the mutex is not recursive.
    if (isEvent)
        handleTelephoneEvent(h.timestamp, payload, payloadLen);
}

void RtpStream::handleTelephoneEvent(uint32_t timestamp, const uint8_t *payload, int len)
{
    TelephoneEvent te;
    if (!parseTelephoneEvent(payload, len, &te)) {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        ++m_rxStats.malformed;
        return;
    }
    // Every packet of one event, end packets included, carries the event's start timestamp.
    if (m_haveEventTimestamp && timestamp == m_lastEventTimestamp)
        return;
    // Remembered before the digit is looked up, so repeats of an event that is no digit are
    // skipped too. The digit is reported on the first packet that arrives, without waiting for the
    // end, and losing the others does no harm.
    m_haveEventTimestamp = true;
    m_lastEventTimestamp = timestamp;
    char digit = digitForTelephoneEvent(te.event);
    if (!digit)
        return;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        ++m_rxStats.dtmfReceived;
    }
    // Guarded by m_receiveMutex, which the caller holds; deliverDigits() empties it on the I/O
    // thread.
    m_pendingDigits += digit;
}

void RtpStream::handleRtcp(uint8_t *packet, int len)
{
    if (m_srtp) {
        SrtpSession::Result r = m_srtp->unprotectRtcp(packet, &len);
        if (r != SrtpSession::Result::Ok) {
            std::lock_guard<std::mutex> lock(m_rxMutex);
            countSrtpFailure(&m_rxStats, r);
            return;
        }
    }
    RtcpInfo info;
    bool ok = parseRtcpCompound(packet, len, m_ssrc, &info);
    std::lock_guard<std::mutex> lock(m_rxMutex);
    if (!ok) {
        ++m_rxStats.malformed;
        return;
    }
    // A valid RTCP packet counts as a sign of life whatever rxTimeoutCountsRtp says, so a peer
    // that is merely on hold does not time out while its reports arrive.
    m_lastAlive = Clock::now();
    ++m_rxStats.rtcpReceived;
    if (info.hasSenderReport) {
        // Kept with its arrival time: the next report returns both, and the peer works out its
        // round trip from them.
        m_lastSrMiddle = ntpMiddle(info.sender.ntp);
        m_lastSrArrival = Clock::now();
    }
    if (info.hasBlockForUs) {
        const RtcpReportBlock &b = info.block;
        m_rxStats.remoteFractionLost = b.fractionLost;
        m_rxStats.remoteCumulativeLost = b.cumulativeLost;
        m_rxStats.remoteJitterMs = b.jitter * 1000.0 / m_codec->rtpClockRate();
        // Zero means the peer has not had a sender report from us, so there is nothing to measure
        // against.
        if (b.lastSr != 0) {
            // Now, less when our report left, less how long the peer held it, in 1/65536 s: 6554
            // units are 100 ms. If clock error makes the result negative it wraps to the upper
            // half and the old value stays.
            uint32_t rtt = ntpMiddle(ntpNow()) - b.lastSr - b.delaySinceLastSr;
            if (rtt < 0x80000000u)
                m_rxStats.rttMs = static_cast<int>(static_cast<uint64_t>(rtt) * 1000 / 65536);
        }
    }
}

void RtpStream::sendRtcpReport(bool bye)
{
    RtcpSenderInfo sender;
    bool isSender;
    {
        std::lock_guard<std::mutex> lock(m_txMutex);
        // Audio or events sent since the last report make this one a sender report; otherwise it
        // is a receiver report. Reading and clearing under one lock loses no packet sent in
        // between.
        isSender = m_sentSinceReport;
        m_sentSinceReport = false;
        sender.ntp = ntpNow();
        auto sinceLast = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_lastSend).count();
        // The timestamp must belong to the same moment as the NTP time, so it is carried on from
        // the last packet: 500 ms later at 48000 Hz adds 24000.
        sender.rtpTimestamp = m_lastSentTimestamp +
            static_cast<uint32_t>(static_cast<uint64_t>(sinceLast) * static_cast<uint64_t>(m_codec->rtpClockRate()) / 1000000);
        sender.packets = static_cast<uint32_t>(m_txStats.packetsSent);
        sender.octets = static_cast<uint32_t>(m_txStats.octetsSent);
    }
    RtcpReportBlock block;
    bool haveBlock;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        haveBlock = m_rxSource->started();
        if (haveBlock) {
            uint32_t dlsr = 0;
            if (m_lastSrMiddle != 0) {
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_lastSrArrival).count();
                // Time since the peer's report arrived, in 1/65536 s: half a second gives 32768.
                // It stays 0 when there was none.
                dlsr = static_cast<uint32_t>(static_cast<uint64_t>(us) * 65536 / 1000000);
            }
            block = m_rxSource->reportBlock(m_lastSrMiddle, dlsr);
        }
    }
    uint8_t packet[kBufferSize];
    // The limit is kMaxPacket although the buffer is larger; the rest is for SRTCP.
    int len = buildRtcpCompound(packet, kMaxPacket, m_ssrc, isSender ? &sender : nullptr,
                                haveBlock ? &block : nullptr, m_cname, bye);
    // The two locks above were taken one after the other. m_txMutex is taken again because
    // protection and the error counter are shared with the sending thread.
    std::lock_guard<std::mutex> lock(m_txMutex);
    if (len < 0 || (m_srtp && !m_srtp->protectRtcp(packet, &len, kBufferSize)) ||
        !m_transport->sendRtcp(packet, len)) {
        ++m_txStats.sendErrors;
        return;
    }
    ++m_txStats.rtcpSent;
}

void RtpStream::checkTimeout(Clock::time_point now)
{
    if (m_config.rxTimeoutMs <= 0 || !m_timeoutCallback)
        return;
    Clock::time_point alive;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        alive = m_lastAlive;
    }
    if (now - alive < std::chrono::milliseconds(m_config.rxTimeoutMs)) {
        // Hearing the peer again arms the time-out for the next silence.
        m_timeoutFired = false;
        return;
    }
    if (m_timeoutFired)
        return;
    // Set before the call, so one silence is reported once. No lock is held while the callback
    // runs.
    m_timeoutFired = true;
    m_timeoutCallback(m_config.userValue);
}

// Strangers are counted as they come and logged at most once per interval.
void RtpStream::logStrangers(Clock::time_point now)
{
    if (now < m_nextStrangerLog)
        return;
    uint64_t strangers;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        strangers = m_rxStats.strangers;
    }
    if (strangers == m_strangersLogged)
        return;
    MK_LOG(kLogWarning, "RTP port %d: %llu packets from strangers dropped (%llu in all)", m_transport->localPort(),
           static_cast<unsigned long long>(strangers - m_strangersLogged), static_cast<unsigned long long>(strangers));
    // The log line gives the difference from this count. start() sets the next log time to now, so
    // the first strangers are logged without delay.
    m_strangersLogged = strangers;
    m_nextStrangerLog = now + kStrangerLogInterval;
}

void RtpStream::serviceIdleEvents(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(m_txMutex);
    if (!m_event.active && m_eventQueue.empty())
        return;
    // The clock thread paces events through putFrame(); step in only when it has gone quiet.
    if (now - m_lastPut < std::chrono::milliseconds(3 * m_ptimeMs) || now < m_nextIdleSlot)
        return;
    // No audio is passed, so this slot can only carry an event. The timestamp still advances, as
    // it does when the clock sends.
    emitPacketLocked(nullptr);
    m_nextIdleSlot = now + std::chrono::milliseconds(m_ptimeMs);
}

RtpStreamStats RtpStream::stats() const
{
    // Taking in what waits changes nothing a caller configured, only brings the counters up.
    const_cast<RtpStream *>(this)->takeInRtp(true);
    // The call above waits for the receive lock, unlike the clock's, so packets already at the
    // socket are in the counts.
    RtpStreamStats s;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        s = m_rxStats;
        s.remoteSsrc = m_rxSource->ssrc();
        s.packetsLost = m_rxSource->cumulativeLost();
        // From RTP units to milliseconds: 480 units at 48000 Hz are 10 ms.
        s.jitterMs = m_rxSource->jitter() * 1000.0 / m_codec->rtpClockRate();
        const JitterBuffer::Counters &c = m_jitter->counters();
        s.late = c.late;
        s.duplicates = c.duplicates;
        s.jitterDropped = c.dropped;
        s.underruns = c.underruns;
        s.jitterDelayMs = m_jitter->targetDelayMs();
    }
    {
        // Taken after m_rxMutex is released, so the sent and received figures may be a moment
        // apart.
        std::lock_guard<std::mutex> lock(m_txMutex);
        s.ssrc = m_ssrc;
        s.packetsSent = m_txStats.packetsSent;
        s.octetsSent = m_txStats.octetsSent;
        s.sendErrors = m_txStats.sendErrors;
        s.rtcpSent = m_txStats.rtcpSent;
        s.dtmfSent = m_txStats.dtmfSent;
    }
    // Concealed audio is counted in codec samples, so the codec's sample rate applies here and not
    // the RTP clock.
    s.concealedMs = m_concealedSamples.load() * 1000 / static_cast<uint64_t>(m_codec->sampleRate());
    return s;
}

}  // namespace mediakit
