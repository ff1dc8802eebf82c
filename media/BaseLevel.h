// The media back-end interface that the audio controller drives: codec chip, sound device,
// side-tone, voice streams, tones and DTMF.
#pragma once

#include <cstdint>
#include <memory>

namespace Mirth {

struct RtpStreamParams;

// Device numbers of speakers and microphones.
enum AudioDevice { DEVICE_HANDSET = 0, DEVICE_HANDSFREE = 1, DEVICE_HEADSET = 2, DEVICE_COUNT = 3 };

// Which stored speaker volume applies; the chip keeps one level per setting.
enum VolumeSetting {
    VOLUME_RINGTONE = 0,
    VOLUME_GROUP_LISTENING = 1,
    VOLUME_HANDSET = 2,
    VOLUME_HANDSFREE = 3,
    VOLUME_HEADSET = 4,
    VOLUME_SETTING_COUNT = 5
};

// ToneType values shared with the UI program.
enum ToneType : uint8_t { TONE_RINGTONE = 0, TONE_DIAL = 1, TONE_BUSY = 2, TONE_RINGBACK = 3, TONE_CALL_WAITING = 4,
                          TONE_OFF = 255 };

// One entry of the tone table; on and off 0 means a continuous tone.
struct ToneEntry {
    uint8_t tone;
    uint16_t frequency;  // Hz
    uint16_t onMs;
    uint16_t offMs;
};

// Called on the main thread only. Results are 0 or -1; the controller does not act on them,
// each back-end logs its own failures. Stream slots are 0 and 1.
class BaseLevel {
public:
    // The back-end of this build: the media library's when it is built in, otherwise one
    // that drives only the codec chip.
    static std::unique_ptr<BaseLevel> create();

    virtual ~BaseLevel() = default;

    // Library, bridge, DTMF generator and sound device.
    virtual int init() = 0;

    // Codec chip: every back-end passes these straight to the chip (NAU8824).
    virtual void setSpeakerState(int device, int on);
    virtual void setSpeakerVolume(int setting, int level);
    virtual void setMicState(int device, int on);
    virtual void setMicGain(int device, int gainDb);
    virtual void disableMics();

    // Sound device looped back to itself (microphone heard in the speaker).
    virtual void startSidetone() = 0;
    virtual void stopSidetone() = 0;
    virtual int openSoundDevice() = 0;

    // Voice streams; the parameters are the controller's record of the slot.
    // setStreamParams copies the record that the next startStream(slot) uses; the controller
    // calls it after filling the slot's record. Back-ends without streams ignore it.
    virtual void setStreamParams(int /*slot*/, const RtpStreamParams & /*params*/) {}
    virtual int startStream(int slot) = 0;
    virtual int stopStream(int slot) = 0;
    virtual int connectStreams(int slotA, int slotB) = 0;
    virtual int disconnectStreams(int slotA, int slotB) = 0;

    // Tones and DTMF.
    virtual int playTone(const ToneEntry &entry) = 0;
    // name: a file of the ring-tone directory, already checked (RingtonePath).
    virtual int playFile(const char *name) = 0;
    virtual int playDigit(char digit, int durationMs) = 0;
    virtual int startInbandDigit(int slot) = 0;
    virtual int sendRfc2833Digit(int slot, char digit) = 0;
    virtual int stopTone() = 0;
    virtual int stopDigit() = 0;
    virtual int stopInbandDigit(int slot) = 0;

    // Echo canceller: the configured switch takes effect at the next reconnection.
    virtual void setEchoCanceller(bool enabled) = 0;
    virtual bool isEchoCancellerEnabled() const = 0;
    // echoCancellerOff: the controller's override (command 153) for this call.
    virtual void connectSoundDeviceForCall(bool echoCancellerOff) = 0;
    virtual void connectSoundDeviceForStandby() = 0;
    // Echo-canceller controls of the sound path: 1 in hands-free modes, 0 otherwise; and
    // a hint before every volume step.
    virtual void zonmar_aec_set_param(uint8_t value) = 0;
    virtual void zonmar_aec_set_vol_change() = 0;

    // Log level of the media library (PJLevel): 0 silent .. 4 debug.
    virtual void setMediaLogLevel(int level) = 0;
};

}  // namespace Mirth
