// The program's model of the phone's audio (mode, mute, ringer, standby device, tone, volume
// step) and its only path to the media engine for them: packages of queue type 12 that the
// socket handler turns into the media engine's commands 123 to 132. Main thread only.
#pragma once

#include <QObject>
#include <QSet>

#include <cstdint>
#include <string>

#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MessageQueue.h"

namespace AudioMode {
enum Value : uint8_t {
    StandbyHandsfree = 0,
    StandbyHeadsetAndHandsfree = 1,
    Handset = 2,
    Handsfree = 3,
    Headset = 4,
    GroupListening = 10,
    GroupListeningHeadset = 11,
    NotInitialized = 255,
};
}

namespace ToneType {
enum Value : uint8_t { Ringtone = 0, Dial = 1, Busy = 2, Ringback = 3, CallWaiting = 4, Off = 255 };
}

class Audio : public QObject, public IObserver {
    Q_OBJECT
public:
    static constexpr const char *kDefaultRingtone = "default_ringtone.wav";

    // Made on first use (runs "control ringtone unpack" once), never freed.
    static Audio &getInstance();

    uint8_t getMode() const { return m_mode; }
    bool isStandby() const { return m_mode == AudioMode::StandbyHandsfree || m_mode == AudioMode::StandbyHeadsetAndHandsfree; }
    int getVolume() const { return m_volume; }
    bool isRingerSilenced() const { return m_ringerSilenced == 1; }
    bool isMuted() const { return m_mute == 1; }
    // False until the first mute state is set.
    bool isMuteKnown() const { return m_mute != 255; }
    uint8_t getCurrentTone() const { return m_tone; }
    uint8_t getStandbyMode() const { return m_standbyMode; }
    // The configured speaker volume of a mode; -1 when the mode has none or it is unreadable.
    static int readVolumeFromConfig(uint8_t mode);
    int readCurrentVolumeFromConfig() const { return readVolumeFromConfig(m_mode); }
    static const char *toneName(uint8_t tone);
    // The file name to ask the media engine for: the default ring tone for an empty name or
    // for one it would refuse (a path, "..", a leading '-', a NUL, too long).
    static std::string checkedRingtone(const std::string &name);

    void setMode(uint8_t mode);
    // A call's device (handset, hands-free, headset or group listening) is chosen.
    bool hasCallDevice() const { return !isStandby() && m_mode != AudioMode::NotInitialized; }
    void enterStandby();
    // Reads "StandbyMode" and enters that standby mode.
    void updateStandbyMode();
    // Writes "StandbyMode" through a ConfigEvent to the main window.
    static void saveStandbyMode(bool headset);
    // /proc/hook reads 0 (or nothing readable), or is missing.
    static bool isOffHook();
    void selectCallDevice();
    // Handset and its group listening swap, headset and its group listening swap.
    void swapGroupListening();
    int volumeUp();
    int volumeDown();
    void reloadVolume();
    void gainUp();
    void gainDown();
    void setMute(uint8_t mute);
    static void playDTMF(char key);
    void playTone(uint8_t tone, const std::string &fileName);
    void playTone(uint8_t tone);
    void stopTone();
    // Only in standby with the ringer on; false otherwise.
    bool playRingtoneFile(const std::string &fileName);
    bool playRingtone(int account);
    bool playRingtone();
    // The ring tone (account's) or the waiting tone the ringing calls ask for, none while every
    // ringing call is silenced; false when no call rings.
    bool playRingingTone(int account);
    // The tone the calls' state asks for: as playRingingTone for the current account, else
    // ring back or none.
    void playCallStateTone();
    // The user silenced this ringing call: its ring or waiting tone stays off until it stops
    // ringing.
    void silenceCall(int callId);
    void forgetSilencedCall(int callId) { m_silenced.remove(callId); }
    // True when calls ring and the user silenced every one of them.
    bool allRingingSilenced();

    void configNotify(const ObserverKeyList &keys) override;

    // For tests: back to the state of a fresh object (nothing is sent).
    void resetForTest();

signals:
    void modeUpdated();
    void muteUpdated();
    void volumeUpdated();

private:
    Audio();
    void send(uint8_t type, const void *payload, size_t length);
    void setRingerSilenced(uint8_t value);

    MessageQueue m_queue{101};
    uint8_t m_mode = AudioMode::NotInitialized;
    uint8_t m_previousMode = AudioMode::NotInitialized;
    uint8_t m_mute = 255;
    uint8_t m_ringerSilenced = 255;
    uint8_t m_standbyMode = 255;
    uint8_t m_tone = ToneType::Off;
    int8_t m_volume = -1;
    QSet<int> m_silenced;
};
