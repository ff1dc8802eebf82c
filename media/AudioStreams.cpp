// Audio controller, second half: voice streams of calls, the local conference of two
// streams, tones and ring tones with the playback-state file, and DTMF.
#include "Audio.h"

#include <malloc.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <phone/run_root.h>

#include "Database.h"
#include "MirthSettings.h"
#include "RingtonePath.h"
#include "ToneTable.h"
#include "service/Configuration.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Keeps the controller's records of streams, current tone and current digit in step with the
// requests it makes to the back-end. Starting a stream reads the call's parameters from the
// database and configuration into a record in m_streams, hands that record to the back-end and
// tells the UI program the outcome. A slot number names both the record and the back-end's stream,
// so a conference needs both calls started first. Tones depend on the country and ringer state set
// beforehand, and DTMF digits go to whichever slots are occupied.
const char kLogSource[] = "AudioStreams";
const char kPlaybackStateFile[] = "/tmp/.sound_playback_state";

enum RtpStatus : uint8_t { RTP_STOPPED = 0, RTP_STARTED = 1 };
}  // namespace

const char *Audio::dtmfMethodName(int method)
{
    switch (method) {
    case DTMF_LOCAL: return "Local";
    case DTMF_INBAND: return "Inband";
    case DTMF_RFC2833: return "RFC 2833";
    case DTMF_SIPINFO: return "SIP Info";
    case DTMF_SIPINFO_RFC2833: return "RFC 2833 + SIP Info";
    default: return "unknown";
    }
}

const char *Audio::digitName(char digit)
{
    // Indexed by distance from '0', so '7' gives index 7 and "DTMF7"; the range check keeps other
    // characters out of the table.
    static const char *const digits[] = {"DTMF0", "DTMF1", "DTMF2", "DTMF3", "DTMF4",
                                         "DTMF5", "DTMF6", "DTMF7", "DTMF8", "DTMF9"};
    if (digit >= '0' && digit <= '9')
        return digits[digit - '0'];
    if (digit == '*')
        return "Asterisk";
    if (digit == '#')
        return "Hash";
    return "unknown";
}

// ---- voice streams ------------------------------------------------------------------

int Audio::slotOf(int32_t callId) const
{
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        if (m_streams[slot] && m_streams[slot]->callId == callId)
            return slot;
    }
    return -1;
}

int Audio::startStreamInSlot(int slot, int32_t callId)
{
    // Built outside the slot and moved in after the last field is filled, so a failed database
    // read leaves the slot empty without any cleanup.
    auto params = std::make_unique<RtpStreamParams>();
    if (Database::getStreamInfo(static_cast<uint32_t>(callId), params.get()) != 0) {
        SLOG_ERROR("%s: Request RTP params failed", "startRTP");
        return -1;
    }
    // slotOf matches on this field, so it must be the id that stopRTP and the conference calls
    // will pass.
    params->callId = callId;
    const Configuration *config = Configuration::getInstance();
    // The account comes from the rows just read, so the RTCP settings can be looked up only after
    // getStreamInfo has succeeded.
    const int account = params->account;
    params->rtcpEnabled = config->getRtcpEnable(account) ? 1 : 0;
    params->rtcpTxInterval = static_cast<int16_t>(config->getRtcpTxInterval(account));
    params->dropCallOnRtcpTimeout = config->getDropCallOnRtcpTimeout(account) ? 1 : 0;
    params->rtcpRxTimeout = static_cast<int16_t>(config->getRtcpRxTimeout(account));
    params->rtcpXr = config->getRtcpXr(account) ? 1 : 0;
    m_streams[slot] = std::move(params);

    SLOG_INFO("Start RTP, call_id %d", callId);
    m_backend->setStreamParams(slot, *m_streams[slot]);
    if (m_backend->startStream(slot) == 0)
        return RTP_STARTED;
    releaseFailedStream(slot);
    return RTP_STOPPED;
}

// The back-end logged why. A slot whose stream does not run is freed, so the call can be
// started again and a later call may take the slot.
void Audio::releaseFailedStream(int slot)
{
    // Logged first because the reset below destroys the record that holds the id; startConference
    // copies the id beforehand for the same reason.
    SLOG_ERROR("RTP start failed for %d", m_streams[slot]->callId);
    m_backend->stopStream(slot);
    m_streams[slot].reset();
}

int Audio::startRTP(int32_t callId)
{
    // A call that already streams is stopped and started again with freshly read parameters, so
    // the UI program receives status 0 before the new outcome. With calls 7 and 9 in slots 0 and
    // 1, startRTP(7) frees slot 0 and takes it again, while startRTP(12) finds no slot and sends
    // no status.
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        if (m_streams[slot] && m_streams[slot]->callId == callId) {
            SLOG_DEBUG("Update RTP for call id %d", callId);
            stopRTP(callId);
        }
    }
    int slot = 0;
    // The bound is tested before the slot is read; with both slots busy the loop ends at 2, which
    // is no valid index.
    while (slot < kStreamSlots && m_streams[slot])
        ++slot;
    if (slot == kStreamSlots) {
        SLOG_ERROR("RTP start failed for %d", callId);
        return -1;
    }
    const int status = startStreamInSlot(slot, callId);
    if (status < 0)
        return -1;  // no rows for the call: nothing to report
    Message::sendRtpStatus(callId, static_cast<uint8_t>(status));
    // The two scales run opposite ways: status 1 becomes result 0, and status 0 becomes -1.
    return status == RTP_STARTED ? 0 : -1;
}

int Audio::stopRTP(int32_t callId)
{
    const int slot = slotOf(callId);
    if (slot < 0) {
        SLOG_ERROR("RTP stop failed for %d", callId);
        return -1;
    }
    SLOG_INFO("Stop RTP, call_id %d", callId);
    // The result is not consulted: the slot is emptied and status 0 sent even when the back-end
    // refuses the stop.
    m_backend->stopStream(slot);
    m_streams[slot].reset();
    // Freed heap memory is handed back to the system only once no stream is left, not while the
    // other call is still talking.
    if (!m_streams[0] && !m_streams[1])
        malloc_trim(0);
    Message::sendRtpStatus(callId, RTP_STOPPED);
    return 0;
}

// ---- local conference ---------------------------------------------------------------

int Audio::startConference(uint32_t first, uint32_t second)
{
    const int a = slotOf(static_cast<int32_t>(first));
    const int b = slotOf(static_cast<int32_t>(second));
    if (a < 0 || b < 0) {
        SLOG_ERROR("Unable to start conference for calls: %d <-> %d", static_cast<int>(first),
                   static_cast<int>(second));
        return -1;
    }
    SLOG_INFO("Start conference for call_id %d and call_id %d", static_cast<int>(first), static_cast<int>(second));
    // Reconnecting restarts the echo canceller for the joined audio.
    m_backend->connectSoundDeviceForStandby();
    m_backend->connectSoundDeviceForCall(m_echoCancellerOff != 0);
    bool running = true;
    // Both slots are restarted even if the first fails, so the other call keeps its voice. If slot
    // 0 fails and slot 1 starts, only the first call is reported stopped and the two are not
    // joined.
    for (int slot : {a, b}) {
        m_backend->stopStream(slot);
        m_backend->setStreamParams(slot, *m_streams[slot]);
        if (m_backend->startStream(slot) != 0) {
            // The call has lost its voice: the UI program must not think it still streams.
            const int32_t callId = m_streams[slot]->callId;
            releaseFailedStream(slot);
            Message::sendRtpStatus(callId, RTP_STOPPED);
            running = false;
        }
    }
    if (!running)
        return -1;
    // A failed join leaves both streams running apart, with their records in place.
    return m_backend->connectStreams(a, b) == 0 ? 0 : -1;
}

int Audio::stopConference(uint32_t first, uint32_t second)
{
    const int a = slotOf(static_cast<int32_t>(first));
    const int b = slotOf(static_cast<int32_t>(second));
    if (a < 0 || b < 0) {
        SLOG_ERROR("Unable to stop conference for calls: %d <-> %d", static_cast<int>(first),
                   static_cast<int>(second));
        return -1;
    }
    SLOG_INFO("Stop conference for call_id %d and call_id %d", static_cast<int>(first), static_cast<int>(second));
    // Only the link is cut: both records stay in their slots, and each call still needs its own
    // stopRTP.
    return m_backend->disconnectStreams(a, b) == 0 ? 0 : -1;
}

// ---- tones --------------------------------------------------------------------------

int Audio::playTone(uint8_t tone, const std::string &name)
{
    // Ignored rather than treated as a stop; a tone that is playing ends through stopTone.
    if (tone == TONE_OFF)
        return 0;
    if (tone == TONE_RINGTONE && m_ringerSilenced == 1)
        return 0;
    // Checked before any state changes, so a refused name leaves the current tone and the state
    // file as they were. Other tones do not use the name.
    if (tone == TONE_RINGTONE && !RingtonePath::isSafeName(name)) {
        SLOG_WARNING("Ring-tone name refused: not a file of %s", RingtonePath::kDirectory);
        return -1;
    }
    // Saved before being overwritten, to know later whether a ring-tone file was replaced and the
    // state file must change.
    const uint8_t previous = m_currentTone;
    m_currentTone = tone;
    SLOG_INFO("Play tone: %s", toneName(tone));
    if (tone == TONE_RINGTONE) {
        writePlaybackState(name.c_str());
        if (m_backend->playFile(name.c_str()) == 0)
            return 0;
        // Readers of the state file must not see a ring tone that is not playing.
        m_currentTone = TONE_OFF;
        writePlaybackState(nullptr);
        return -1;
    }
    const ToneEntry *entry = ToneTable::entry(m_toneCountry, tone);
    if (!entry)
        return 0;  // a tone this country does not have plays nothing
    const bool replacesFile = previous == TONE_RINGTONE;
    const int result = m_backend->playTone(*entry) == 0 ? 0 : -1;
    // The back-end stopped the ring-tone file to play the tone.
    if (replacesFile)
        writePlaybackState(nullptr);
    return result;
}

void Audio::stopTone()
{
    // A repeated stop neither reaches the back-end nor rewrites the state file.
    if (m_currentTone == TONE_OFF)
        return;
    m_currentTone = TONE_OFF;
    SLOG_INFO("Stop tone");
    m_backend->stopTone();
    writePlaybackState(nullptr);
}

void Audio::setToneCountry(int country)
{
    SLOG_INFO("Set tone country: %s", ToneTable::countryName(country));
    // Read at the next playTone; a tone already playing is not restarted.
    m_toneCountry = country;
}

void Audio::writePlaybackState(const char *name)
{
    std::string text = name ? std::string("playing ") + name : std::string("stopped");
    // The string counts this zero byte in its size, so it is written too: "stopped" has 7
    // characters but makes 9 bytes with the newline.
    text += '\0';
    text += '\n';
    // Truncation matters because "stopped" is usually shorter than the "playing" line it replaces,
    // whose tail would otherwise remain.
    int fd = open(phone_path(kPlaybackStateFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SLOG_ERROR("Unable to create file %s", kPlaybackStateFile);
        return;
    }
    ssize_t n;
    // A signal may interrupt the write before any byte is written; only that case is retried.
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    close(fd);
}

// ---- DTMF ---------------------------------------------------------------------------

int Audio::playDTMF(char digit, int32_t account)
{
    // Zero marks "no digit" in m_dtmfDigit, so it cannot be played.
    if (digit == 0)
        return 0;
    m_dtmfDigit = digit;
    const int method = Configuration::getInstance()->getDtmfMethod(account);
    SLOG_INFO("Play DTMF: %s with %s method, duration %dms", digitName(digit), dtmfMethodName(method),
              kDtmfDurationMs);
    int result = m_backend->playDigit(digit, kDtmfDurationMs) == 0 ? 0 : -1;
    // The one account's method serves every occupied slot. With RFC 2833 and two streams, the
    // digit is heard locally once and sent twice; a failure on one slot makes the result -1 but
    // does not skip the other.
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        if (!m_streams[slot])
            continue;
        switch (method) {
        case DTMF_INBAND:
            if (m_backend->startInbandDigit(slot) != 0)
                result = -1;
            break;
        case DTMF_RFC2833:
        case DTMF_SIPINFO_RFC2833:
            if (m_backend->sendRfc2833Digit(slot, digit) != 0)
                result = -1;
            break;
        default:
            break;  // SIP INFO is sent by the SIP program
        }
    }
    return result;
}

void Audio::stopDTMF()
{
    if (m_dtmfDigit == 0)
        return;
    m_dtmfDigit = 0;
    SLOG_INFO("Stop DTMF");
    // The method used at the start is not remembered, so in-band sending is stopped on each
    // occupied slot whatever it was.
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        if (m_streams[slot])
            m_backend->stopInbandDigit(slot);
    }
    m_backend->stopDigit();
}

}  // namespace Mirth
