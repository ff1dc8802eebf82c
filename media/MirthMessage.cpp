// Mirth's dispatcher: the commands the media engine accepts, and the frames it sends.
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <phone/config_object.h>
#include <phone/parley.h>

#include "Audio.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Turns received frames into calls on the audio controller and builds the frames sent to the phone
// and VoIP modules. processMessage reads the command id from the first payload byte, finds its row
// in kHandlers, checks the sender and runs the handler. Until engineStarted is called, accepted
// commands are copied into g_held; engineStarted then replays them in arrival order. Configuration
// frames bypass that queue. Multi-byte numbers are little-endian in both directions, read by u32At
// and written by putU32.
const char kLogSource[] = "Message";

// Wire values, one byte each. eRtpStatus, eRTCPDropCall and eVolumeInfo are only sent from here
// and have no row in kHandlers.
enum Command : uint8_t {
    eOk = 10,
    eSetAudioMode = 123,
    eSetVolume = 124,
    eSetGain = 125,
    eSetMute = 126,
    eStartRTP = 127,
    eStopRTP = 128,
    eRtpStatus = 129,
    ePlayTone = 130,
    ePlayDTMF = 131,
    eStopTone = 132,
    eRTCPDropCall = 134,
    eVolumeInfo = 145,
    eLocalConference = 150,
    eSetEchoCancellerOff = 153,
};

// A received payload; fields beyond its length read as 0.
struct Payload {
    // Borrowed: it points into the received frame or into a held command's vector, and must not be
    // kept after the handler returns.
    const uint8_t *data;
    uint32_t len;

    uint8_t byteAt(uint32_t i) const { return i < len ? data[i] : 0; }
    uint32_t u32At(uint32_t i) const
    {
        // Lowest byte first: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. The casts come before the
        // shifts because a byte of 0x80 or more, promoted to int, would not fit when shifted by
        // 24.
        return static_cast<uint32_t>(byteAt(i)) | static_cast<uint32_t>(byteAt(i + 1)) << 8 |
               static_cast<uint32_t>(byteAt(i + 2)) << 16 | static_cast<uint32_t>(byteAt(i + 3)) << 24;
    }
    // Text from i up to its NUL or the end of the payload.
    std::string textAt(uint32_t i) const
    {
        // Without this check len - i would wrap around to a huge unsigned length below.
        if (i >= len)
            return {};
        const char *p = reinterpret_cast<const char *>(data + i);
        return std::string(p, strnlen(p, len - i));
    }
    // Decimal call id from i up to the first non-digit; no digits: 0.
    int32_t callIdAt(uint32_t i) const
    {
        long long value = 0;
        // "42" followed by NUL: 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42, and the NUL ends the loop.
        for (; i < len && data[i] >= '0' && data[i] <= '9'; ++i) {
            value = value * 10 + (data[i] - '0');
            // Clamping inside the loop, not after it, keeps the next multiplication within long
            // long however many digits follow.
            if (value > INT_MAX)
                value = INT_MAX;  // matches no stream; no overflow
        }
        return static_cast<int32_t>(value);
    }
};

void onSetAudioMode(Audio &audio, const Payload &p)
{
    audio.setAudioMode(p.byteAt(1));
}

void onSetVolume(Audio &audio, const Payload &p)
{
    audio.changeVolume(p.byteAt(1));
}

void onSetGain(Audio &audio, const Payload &p)
{
    audio.changeMicGain(p.byteAt(1));
}

void onSetMute(Audio &audio, const Payload &p)
{
    audio.setMicMute(p.byteAt(1));
}

void onStartRTP(Audio &audio, const Payload &p)
{
    audio.startRTP(p.callIdAt(1));
}

void onStopRTP(Audio &audio, const Payload &p)
{
    audio.stopRTP(p.callIdAt(1));
}

void onPlayTone(Audio &audio, const Payload &p)
{
    const uint8_t tone = p.byteAt(1);
    // Only a ring tone carries a file name after the tone byte; for other tones any further bytes
    // are ignored.
    audio.playTone(tone, tone == TONE_RINGTONE ? p.textAt(2) : std::string());
}

void onPlayDTMF(Audio &audio, const Payload &p)
{
    // Byte 1 is the digit and bytes 2 to 5 the account. A frame shorter than 6 bytes gives account
    // 0, where u32At alone would make a number from the part that arrived.
    const int32_t account = p.len < 6 ? 0 : static_cast<int32_t>(p.u32At(2));
    audio.playDTMF(static_cast<char>(p.byteAt(1)), account);
}

void onStopTone(Audio &audio, const Payload &)
{
    // One command ends both kinds of sound, so the sender need not know which is playing.
    audio.stopTone();
    audio.stopDTMF();
}

void onLocalConference(Audio &audio, const Payload &p)
{
    // Byte 1 selects the action; the two call ids follow at bytes 2 and 6.
    switch (p.byteAt(1)) {
    case 0:
        audio.startConference(p.u32At(2), p.u32At(6));
        break;
    case 1:
        audio.stopConference(p.u32At(2), p.u32At(6));
        break;
    default:
        break;  // 2: the conference is on hold; nothing to do here
    }
}

void onSetEchoCancellerOff(Audio &audio, const Payload &p)
{
    audio.setEchoCancellerOff(p.byteAt(1));
}

// Senders bit mask per command: who may ask for what.
constexpr uint32_t bit(int module)
{
    return 1u << module;
}
const uint32_t kFromUI = bit(MODULE_PHONE);
const uint32_t kFromVoIP = bit(MODULE_VOIP);
const uint32_t kFromAny = 0xFFFFFFFFu;

struct Handler {
    uint8_t id;
    uint32_t senders;
    void (*handle)(Audio &, const Payload &);
};

// A new command needs a row here, or processMessage reports it as unknown. Ids must be unique, as
// findHandler returns the first match.
const Handler kHandlers[] = {
    {eSetAudioMode, kFromUI, onSetAudioMode},
    {eSetVolume, kFromUI, onSetVolume},
    {eSetGain, kFromUI, onSetGain},
    {eSetMute, kFromUI, onSetMute},
    {eStartRTP, kFromUI | kFromVoIP, onStartRTP},
    {eStopRTP, kFromUI | kFromVoIP, onStopRTP},
    {ePlayTone, kFromUI | kFromVoIP, onPlayTone},
    {ePlayDTMF, kFromUI | kFromVoIP, onPlayDTMF},
    {eStopTone, kFromUI | kFromVoIP, onStopTone},
    {eLocalConference, kFromVoIP, onLocalConference},
    {eSetEchoCancellerOff, kFromAny, onSetEchoCancellerOff},
};

const Handler *findHandler(uint8_t id)
{
    for (const Handler &h : kHandlers) {
        if (h.id == id)
            return &h;
    }
    return nullptr;
}

bool fromSender(uint32_t senders, uint8_t src)
{
    // The range test must come first: src can be up to 255, and shifting a 32-bit value by 32 or
    // more is undefined.
    return src < 32 && (senders & bit(src)) != 0;
}

// The inverse of u32At: 300 is written as 2C 01 00 00. Writing single bytes also works at
// unaligned places such as frame + 1.
void putU32(uint8_t *p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

void refuseSender(uint8_t id, uint8_t src)
{
    SLOG_WARNING("Message id %d from '%s' ignored", id, getStringIpcModule(src));
}

// Commands for the audio controller that arrive while the start sequence still waits for the
// settings: the back-end is not set up and the accounts' settings are not known, so they wait
// here, in order, until the engine has started.
struct HeldCommand {
    // Points into the constant kHandlers table, so it stays valid for as long as the command
    // waits.
    const Handler *handler;
    std::vector<uint8_t> payload;
};
std::deque<HeldCommand> g_held;
bool g_started = false;
}  // namespace

int Message::processMessage(const broker_msg *frame)
{
    // processConfig takes no argument, so the frame is left in m_frame for it; the pointer is
    // cleared before returning because the frame belongs to the caller.
    m_frame = frame;
    const Payload payload{frame->payload, frame->len};
    const uint8_t id = payload.byteAt(0);
    SLOG_INFO("Get message '%s' from queue, '%s' --> '%s' msg_len: %d", getStringIpcCmd(id),
              getStringIpcModule(frame->src), getStringIpcModule(frame->dst), static_cast<int>(frame->len));
    // Handled even before the engine has started: the start sequence is waiting for these very
    // frames, and holding them would stall it.
    if (id == eResponse || id == eNotify) {
        if (frame->src == MODULE_CONFIG)
            processConfig();
        else
            refuseSender(id, frame->src);
    } else if (id == eOk) {
        // The configuration daemon's answer to an eSetAndSave.
    } else if (const Handler *h = findHandler(id)) {
        // Checked before holding, so a refused command never enters the queue.
        if (!fromSender(h->senders, frame->src)) {
            refuseSender(id, frame->src);
        } else if (!g_started) {
            SLOG_INFO("Message '%s' held until the engine has started", getStringIpcCmd(id));
            // The whole payload is copied, id byte included, so the handlers find their fields at
            // the same offsets on replay.
            g_held.push_back({h, std::vector<uint8_t>(frame->payload, frame->payload + frame->len)});
        } else {
            h->handle(*Audio::getInstance(), payload);
        }
    } else {
        SLOG_WARNING("Unknown message id - %d", id);
    }
    m_frame = nullptr;
    return id;
}

void Message::engineStarted()
{
    g_started = true;
    while (!g_held.empty()) {
        // Taken out of the queue before it runs, so the handler works on a local copy whatever
        // happens to g_held.
        const HeldCommand held = std::move(g_held.front());
        g_held.pop_front();
        held.handler->handle(*Audio::getInstance(),
                             Payload{held.payload.data(), static_cast<uint32_t>(held.payload.size())});
    }
}

void Message::sendRtpStatus(int32_t callId, uint8_t status)
{
    SLOG_DEBUG("%s: Send rtp status", "sendRtpStatus");
    // Id, call id in bytes 1 to 4 and status in byte 5; the initialiser leaves the remaining seven
    // bytes 0.
    uint8_t frame[13] = {eRtpStatus};
    putU32(frame + 1, static_cast<uint32_t>(callId));
    frame[5] = status;
    MsgSend(frame, MODULE_PHONE, sizeof(frame));
}

void Message::sendVolumeInfo(int32_t setting, int32_t volume)
{
    SLOG_DEBUG("%s: Send volume info", "sendVolumeInfo");
    uint8_t frame[9] = {eVolumeInfo};
    putU32(frame + 1, static_cast<uint32_t>(setting));
    putU32(frame + 5, static_cast<uint32_t>(volume));
    MsgSend(frame, MODULE_PHONE, sizeof(frame));
}

void Message::sendRTCPDropCall(uint32_t callId)
{
    SLOG_DEBUG("%s: Send RTCP drop call, call_id %d", "sendRTCPDropCall", static_cast<int>(callId));
    // Only the first five bytes are filled and the last four stay 0. This frame goes to the VoIP
    // module, the other two to the phone module.
    uint8_t frame[9] = {eRTCPDropCall};
    putU32(frame + 1, callId);
    MsgSend(frame, MODULE_VOIP, sizeof(frame));
}

}  // namespace Mirth
