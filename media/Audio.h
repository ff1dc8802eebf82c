// The media engine's audio controller: audio modes, speaker volumes, microphone gain and
// mute, the save of volumes; and the entry points of voice streams, tones and DTMF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BaseLevel.h"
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

    // Voice streams, conference, tones and DTMF (commands 127 to 132 and 150). They return
    // 0 when done and -1 when refused or not possible.
    int startRTP(int32_t callId);
    int stopRTP(int32_t callId);
    int startConference(uint32_t first, uint32_t second);
    int stopConference(uint32_t first, uint32_t second);
    // name: the ring-tone file of tone 0, as received (checked here).
    int playTone(uint8_t tone, const std::string &name);
    void stopTone();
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
    BaseLevel *baseLevel() { return m_backend.get(); }
    Timer &saveTimer() { return m_saveTimer; }

    static bool isStandby(uint8_t mode) { return mode == MODE_STANDBY_HANDSFREE || mode == MODE_STANDBY_HEADSET_HANDSFREE; }
    static bool isSidetone(uint8_t mode) { return mode >= MODE_SIDETONE_HANDSET && mode <= MODE_SIDETONE_HANDSFREE_TO_HEADSET; }
    static const char *modeName(int mode);
    static const char *deviceName(int device);
    static const char *stateName(int state);
    static const char *toneName(int tone);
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
};

}  // namespace Mirth
