// The media engine's audio controller: audio modes, speaker volumes, microphone gain and
// mute, the save of volumes (Audio.cpp); voice streams, local conference, tones, DTMF and
// the playback-state file (AudioStreams.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BaseLevel.h"
#include "RtpStreamParams.h"
#include "Timer.h"

namespace Mirth {

// AudioMode values shared with the UI program.
enum AudioMode : uint8_t {
    MODE_STANDBY_HANDSFREE = 0,
    MODE_STANDBY_HEADSET_HANDSFREE = 1,
    MODE_HANDSET = 2,
    MODE_HANDSFREE = 3,
    MODE_HEADSET = 4,
    MODE_SIDETONE_HANDSET = 5,
    MODE_SIDETONE_HANDSFREE = 6,
    MODE_SIDETONE_HEADSET = 7,
    MODE_SIDETONE_HANDSET_TO_HEADSET = 8,
    MODE_SIDETONE_HANDSFREE_TO_HEADSET = 9,
    MODE_GROUP_LISTENING_HANDSET = 10,
    MODE_GROUP_LISTENING_HEADSET = 11,
    MODE_NOT_INITIALIZED = 255
};

// One process-wide instance; every operation runs on the main thread (the receive loop).
// The controller never acts on the back-end's results: it keeps its state as if they
// succeeded, and the back-end logs its own failures.
class Audio {
public:
    static constexpr int kGainNotSet = 127;
    static constexpr int kSaveDelayMs = 2000;
    static constexpr int kMaxVolume = 16;
    static constexpr int kStreamSlots = 2;
    static constexpr int kDtmfDurationMs = 100;

    // Creates the instance on first use with the build's back-end.
    static Audio *getInstance();
    // Tests only: replaces the instance with one on the given back-end.
    static Audio *createInstance(std::unique_ptr<BaseLevel> backend);
    static void destroyInstance();

    // Writes the playback-state file "stopped".
    explicit Audio(std::unique_ptr<BaseLevel> backend);
    ~Audio();
    Audio(const Audio &) = delete;
    Audio &operator=(const Audio &) = delete;

    // Tone country, then the back-end's init; called once before the configuration.
    void initBaseLevel();

    // Commands 123 to 126 and 153.
    void setAudioMode(uint8_t mode);
    void changeVolume(uint8_t direction);   // 0 up, 1 down
    void changeMicGain(uint8_t direction);  // 0 up, 1 down
    void setMicMute(uint8_t mute);          // 0 off, 1 on
    void setEchoCancellerOff(uint8_t flag);

    // Configuration entry points. setVolume ignores setting 255 or value -1 (a Ringtone
    // value also sets the ringer-silenced flag); setMicGain ignores device 255 or value 127.
    void setVolume(int setting, int value);
    void setMicGain(int device, int gainDb);
    void setEchoCanceller(bool enabled);
    void applyVolumes();
    void applyMicGains();

    // Restarts the save timer for setting = volume and tells the UI program at once.
    void saveVolume(int setting, int volume);

    // Voice streams (commands 127, 128): a stream's parameters come from the call's RTP and
    // Calls rows and its account's RTCP settings; at most two streams run, in slots 0 and 1.
    // startRTP reports the outcome with eRtpStatus (1 running, 0 not running) unless both
    // slots are busy or the call has no rows; stopRTP reports 0. Both return 0 or -1.
    int startRTP(int32_t callId);
    int stopRTP(int32_t callId);
    // Command 150: joins or separates two running streams; 0, or -1 when either call has none.
    int startConference(uint32_t first, uint32_t second);
    int stopConference(uint32_t first, uint32_t second);
    // Command 130. name: the ring-tone file of tone 0, as received (checked here). 0 when
    // played or ignored, -1 when refused or the back-end failed.
    int playTone(uint8_t tone, const std::string &name);
    void stopTone();
    // Command 131: digit heard locally and sent by the account's DTMF method (1..8; any other
    // account: local only).
    int playDTMF(char digit, int32_t account);
    void stopDTMF();
    void setToneCountry(int country);
    // "playing <name>" while a ring-tone file plays (name non-null), else "stopped".
    void writePlaybackState(const char *name);

    // State, for the back-end and tests.
    uint8_t mode() const { return m_mode; }
    uint8_t previousMode() const { return m_previousMode; }
    int volume(int setting) const;
    int micGain(int device) const;
    int mute() const { return m_mute; }
    int ringerSilenced() const { return m_ringerSilenced; }
    bool echoCancellerOff() const { return m_echoCancellerOff != 0; }
    uint8_t currentTone() const { return m_currentTone; }
    char dtmfDigit() const { return m_dtmfDigit; }
    int toneCountry() const { return m_toneCountry; }
    // The record of a stream slot, nullptr when the slot is empty.
    const RtpStreamParams *stream(int slot) const
    {
        return slot >= 0 && slot < kStreamSlots ? m_streams[slot].get() : nullptr;
    }
    BaseLevel *baseLevel() { return m_backend.get(); }
    Timer &saveTimer() { return m_saveTimer; }

    static bool isStandby(uint8_t mode) { return mode == MODE_STANDBY_HANDSFREE || mode == MODE_STANDBY_HEADSET_HANDSFREE; }
    static bool isSidetone(uint8_t mode) { return mode >= MODE_SIDETONE_HANDSET && mode <= MODE_SIDETONE_HANDSFREE_TO_HEADSET; }
    static const char *modeName(int mode);
    static const char *deviceName(int device);
    static const char *stateName(int state);
    static const char *toneName(int tone);
    static const char *dtmfMethodName(int method);
    static const char *digitName(char digit);
    static const char *volumeSettingName(int setting);

private:
    struct Speaker {
        int device;
        int enabled;  // 1 on, 0 off, -1 never set
        int setting;  // of the last volume application, -1 none
        int level;
    };
    struct Microphone {
        int device;
        int enabled;  // 1 on, 0 off, -1 never set
        int mute;     // copied at the last mute application, -1 never
        int gain;     // dB, kGainNotSet when not configured
    };

    void applyMicMute();
    void applySpeakerEnables();
    void allSpeakersOff();
    // The slot holding a call's stream, or -1.
    int slotOf(int32_t callId) const;
    // Fills the record of an empty slot and starts its stream: the eRtpStatus value, or -1
    // when the call has no rows (the slot stays empty).
    int startStreamInSlot(int slot, int32_t callId);
    // After a failed start: logs, lets the back-end clean up and empties the slot.
    void releaseFailedStream(int slot);

    std::unique_ptr<BaseLevel> m_backend;
    Speaker m_speakers[DEVICE_COUNT];
    Microphone m_mics[DEVICE_COUNT];
    uint8_t m_mode = MODE_NOT_INITIALIZED;
    uint8_t m_previousMode = MODE_NOT_INITIALIZED;
    int m_volumes[VOLUME_SETTING_COUNT];  // -1 not set
    int m_mute = -1;                      // 0 off, 1 on, -1 not initialised
    int m_ringerSilenced = -1;            // 1 when the ring-tone volume is 0; -1 counts as 0
    uint8_t m_currentTone = TONE_OFF;
    char m_dtmfDigit = 0;
    int m_toneCountry = 0;
    Timer m_saveTimer;
    uint8_t m_echoCancellerOff = 0;
    std::unique_ptr<RtpStreamParams> m_streams[kStreamSlots];  // empty slot: nullptr
};

}  // namespace Mirth
