// Audio controller: modes, volumes, microphone gain and mute, volume saves.
#include "Audio.h"

#include <cstdio>
#include <string>

#include "service/Configuration.h"
#include "service/Message.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
const char kLogSource[] = "Audio";
const char kSpeakerVolumeNode[] = "config.UserInterface.Audio.SpeakerVolume";
const char kMicGainNode[] = "config.UserInterface.Audio.MicGain";

// The single controller, owned by this pointer. getInstance fills it on demand, createInstance
// replaces it and destroyInstance deletes it.
Audio *g_audio = nullptr;

// What one audio mode switches on. Speakers in side-tone modes play at level 1 whatever
// their setting.
struct ModeRow {
    // At most two speakers play at once. The setting is an index into m_volumes, so two speakers
    // may share one volume, as in modes 10 and 11.
    struct {
        int device;  // -1: none
        int setting;
    } speakers[2];
    int mic;        // device, -1 none
    int volumeKey;  // volume setting the volume keys change, -1 none
    int gainKey;    // microphone the gain keys change, -1 none
};

// The row number is the mode number, so rows must not be reordered. Rows 5 to 7 repeat rows 2 to
// 4; the sidetone modes get their own behaviour from isSidetone and from the mode checks in
// setAudioMode. Modes 8 and 9 play on the headset while another device's microphone is on, and
// they have no volume or gain keys.
const ModeRow kModes[] = {
    /* 0 */ {{{DEVICE_HANDSFREE, VOLUME_RINGTONE}, {-1, -1}}, -1, VOLUME_RINGTONE, -1},
    /* 1 */ {{{DEVICE_HANDSFREE, VOLUME_RINGTONE}, {DEVICE_HEADSET, VOLUME_HEADSET}}, -1, VOLUME_RINGTONE, -1},
    /* 2 */ {{{DEVICE_HANDSET, VOLUME_HANDSET}, {-1, -1}}, DEVICE_HANDSET, VOLUME_HANDSET, DEVICE_HANDSET},
    /* 3 */ {{{DEVICE_HANDSFREE, VOLUME_HANDSFREE}, {-1, -1}}, DEVICE_HANDSFREE, VOLUME_HANDSFREE, DEVICE_HANDSFREE},
    /* 4 */ {{{DEVICE_HEADSET, VOLUME_HEADSET}, {-1, -1}}, DEVICE_HEADSET, VOLUME_HEADSET, DEVICE_HEADSET},
    /* 5 */ {{{DEVICE_HANDSET, VOLUME_HANDSET}, {-1, -1}}, DEVICE_HANDSET, VOLUME_HANDSET, DEVICE_HANDSET},
    /* 6 */ {{{DEVICE_HANDSFREE, VOLUME_HANDSFREE}, {-1, -1}}, DEVICE_HANDSFREE, VOLUME_HANDSFREE, DEVICE_HANDSFREE},
    /* 7 */ {{{DEVICE_HEADSET, VOLUME_HEADSET}, {-1, -1}}, DEVICE_HEADSET, VOLUME_HEADSET, DEVICE_HEADSET},
    /* 8 */ {{{DEVICE_HEADSET, VOLUME_HEADSET}, {-1, -1}}, DEVICE_HANDSET, -1, -1},
    /* 9 */ {{{DEVICE_HEADSET, VOLUME_HEADSET}, {-1, -1}}, DEVICE_HANDSFREE, -1, -1},
    /* 10 */ {{{DEVICE_HANDSET, VOLUME_GROUP_LISTENING}, {DEVICE_HANDSFREE, VOLUME_GROUP_LISTENING}}, DEVICE_HANDSET,
              VOLUME_GROUP_LISTENING, DEVICE_HANDSET},
    /* 11 */ {{{DEVICE_HEADSET, VOLUME_GROUP_LISTENING}, {DEVICE_HANDSFREE, VOLUME_GROUP_LISTENING}}, DEVICE_HEADSET,
              VOLUME_GROUP_LISTENING, DEVICE_HEADSET},
};
// modeName uses this count to bound its own list of names, so a new row here needs a name there as
// well.
const int kModeCount = sizeof(kModes) / sizeof(kModes[0]);
const int kSidetoneHeadsetGain = -3;

// Returns null for a mode outside the table, which callers must check. The mode is unsigned, so
// one comparison covers the whole range.
const ModeRow *modeRow(uint8_t mode)
{
    return mode < kModeCount ? &kModes[mode] : nullptr;
}

// Indexed by device number in changeMicGain, and the strings are the parameter names the gains are
// saved under.
const char *const kMicGainParams[] = {"Handset", "Handsfree", "Headset"};
}  // namespace

Audio *Audio::getInstance()
{
    if (!g_audio)
        g_audio = new Audio(BaseLevel::create());
    return g_audio;
}

// Installs a controller with the given backend. The old one is deleted first, so references and
// pointers to it must not be used afterwards.
Audio *Audio::createInstance(std::unique_ptr<BaseLevel> backend)
{
    destroyInstance();
    g_audio = new Audio(std::move(backend));
    return g_audio;
}

// Does nothing when there is no controller, since deleting null has no effect. Resetting the
// pointer makes the next getInstance build a new one.
void Audio::destroyInstance()
{
    delete g_audio;
    g_audio = nullptr;
}

Audio::Audio(std::unique_ptr<BaseLevel> backend) : m_backend(std::move(backend))
{
    // Each entry's device equals its index, which lets the mode table address these arrays
    // directly. The value -1 means "never set", as distinct from 0 for off or silent.
    for (int d = 0; d < DEVICE_COUNT; ++d) {
        m_speakers[d] = {d, -1, -1, -1};
        m_mics[d] = {d, -1, -1, kGainNotSet};
    }
    for (int &v : m_volumes)
        v = -1;
    writePlaybackState(nullptr);
}

Audio::~Audio() = default;

const char *Audio::modeName(int mode)
{
    static const char *const names[] = {
        "Standby (Handsfree)",
        "Standby (Headset + Handsfree)",
        "Handset",
        "Handsfree",
        "Headset",
        "Sidetone (Handset)",
        "Sidetone (Handsfree)",
        "Sidetone (Headset)",
        "Sidetone (Handset to Headset)",
        "Sidetone (Handsfree to Headset)",
        "Group Listening (Handset and Handsfree speaker)",
        "Group Listening (Headset and Handsfree speaker)",
    };
    if (mode >= 0 && mode < kModeCount)
        return names[mode];
    return mode == MODE_NOT_INITIALIZED ? "Not initialized" : "unknown";
}

const char *Audio::deviceName(int device)
{
    switch (device) {
    case DEVICE_HANDSET: return "Handset";
    case DEVICE_HANDSFREE: return "Handsfree";
    case DEVICE_HEADSET: return "Headset";
    case 255: return "Not initialized";
    default: return "unknown";
    }
}

const char *Audio::stateName(int state)
{
    switch (state) {
    case 0: return "Off";
    case 1: return "On";
    case -1: return "Not initialized";
    default: return "unknown";
    }
}

const char *Audio::toneName(int tone)
{
    switch (tone) {
    case TONE_RINGTONE: return "Ringtone";
    case TONE_DIAL: return "Dial";
    case TONE_BUSY: return "Busy";
    case TONE_RINGBACK: return "Ringback";
    case TONE_CALL_WAITING: return "Call waiting";
    case TONE_OFF: return "Off";
    default: return "unknown";
    }
}

// These strings are also the parameter names saveVolume writes under the speaker volume node, so
// renaming one changes where that volume is stored. Returns null outside the range.
const char *Audio::volumeSettingName(int setting)
{
    static const char *const names[] = {"Ringtone", "GroupListening", "Handset", "Handsfree", "Headset"};
    return setting >= 0 && setting < VOLUME_SETTING_COUNT ? names[setting] : nullptr;
}

// Returns -1 both for an unknown setting and for a volume that was never set.
int Audio::volume(int setting) const
{
    return setting >= 0 && setting < VOLUME_SETTING_COUNT ? m_volumes[setting] : -1;
}

int Audio::micGain(int device) const
{
    return device >= 0 && device < DEVICE_COUNT ? m_mics[device].gain : kGainNotSet;
}

void Audio::initBaseLevel()
{
    setToneCountry(0);
    SLOG_INFO("Base level init: start");
    m_backend->init();
    SLOG_INFO("Base level init: finish");
}

// ---- levels -------------------------------------------------------------------------

void Audio::applyVolumes()
{
    // Starts from a clean state so that a speaker the current mode does not use keeps no setting
    // or level from an earlier mode.
    for (Speaker &s : m_speakers) {
        s.setting = -1;
        s.level = 0;
    }
    const ModeRow *row = modeRow(m_mode);
    if (!row) {
        SLOG_WARNING("Attempt to update volume, while active mode is not yet determined: %d\n", m_mode);
        return;
    }
    for (const auto &entry : row->speakers) {
        if (entry.device < 0)
            continue;
        Speaker &s = m_speakers[entry.device];
        s.setting = entry.setting;
        // Sidetone is tested first and overrides the stored volume. Silencing affects only the
        // ringtone on the handsfree speaker: in mode 1 the headset still gets its own volume.
        if (isSidetone(m_mode))
            s.level = 1;
        else if (entry.setting == VOLUME_RINGTONE && entry.device == DEVICE_HANDSFREE && m_ringerSilenced == 1)
            s.level = 0;
        else
            s.level = m_volumes[entry.setting];
    }
    // A level of -1 means the volume was never set, and the backend is then left as it is. The
    // backend is addressed by setting and not by device, so in mode 10 the group listening volume
    // is sent twice with the same level.
    for (const Speaker &s : m_speakers) {
        if (s.enabled == 1 && s.level != -1)
            m_backend->setSpeakerVolume(s.setting, s.level);
    }
}

void Audio::applyMicGains()
{
    for (const Microphone &m : m_mics) {
        if (m.enabled == 1 && m.gain != kGainNotSet) {
            SLOG_INFO("[%s] Set microphone gain: %d dB", deviceName(m.device), m.gain);
            m_backend->setMicGain(m.device, m.gain);
        }
    }
}

void Audio::applyMicMute()
{
    for (Microphone &m : m_mics) {
        // Nothing here switches a microphone off. Both callers, setAudioMode and setMicMute, call
        // disableMics first, and this method turns the active one back on only when m_mute is 0.
        // Called without that step, it would leave a muted microphone open.
        if (m.enabled == 1 && m_mute != -1) {
            SLOG_INFO("[%s] Set microphone mute: %s", deviceName(m.device), stateName(m_mute));
            m.mute = m_mute;
            if (m_mute == 0) {
                SLOG_INFO("[%s] Set microphone state: %s", deviceName(m.device), stateName(1));
                m_backend->setMicState(m.device, 1);
            }
        } else {
            SLOG_INFO("[%s] Set microphone disabled (Mute: %s)", deviceName(m.device), stateName(m_mute));
        }
    }
}

void Audio::applySpeakerEnables()
{
    for (const Speaker &s : m_speakers) {
        SLOG_INFO("[%s] Set speaker enable: %s", deviceName(s.device), stateName(s.enabled));
        // Only a speaker the mode switched on: "never set" (-1) is not "on".
        if (s.enabled == 1) {
            SLOG_INFO("[%s] Set speaker state: %s", deviceName(s.device), stateName(1));
            m_backend->setSpeakerState(s.device, 1);
        }
    }
}

void Audio::allSpeakersOff()
{
    // Covers every speaker, whatever its enabled flag says, because applySpeakerEnables only
    // switches speakers on.
    for (const Speaker &s : m_speakers) {
        SLOG_INFO("[%s] Set speaker state: %s", deviceName(s.device), stateName(0));
        m_backend->setSpeakerState(s.device, 0);
    }
}

// ---- commands -----------------------------------------------------------------------

void Audio::setAudioMode(uint8_t mode)
{
    // Asking for the current mode again changes nothing, so running tones and the open devices are
    // not disturbed and m_previousMode keeps its value.
    if (mode == m_mode)
        return;
    m_previousMode = m_mode;
    m_mode = mode;
    SLOG_INFO("Set audio mode: %s --> %s", modeName(m_previousMode), modeName(m_mode));
    // Cleared on every mode change and set to 1 further down only for the two modes that need it,
    // so leaving those modes takes no step of its own.
    m_backend->zonmar_aec_set_param(0);
    // An unset mute becomes "not muted" here; otherwise applyMicMute would treat the active
    // microphone as disabled and not open it.
    if (m_mute == -1) {
        SLOG_WARNING("Mic mute is not initialized!");
        m_mute = 0;
    }
    // Tones are stopped and the sound device is reconnected only when the change crosses between
    // standby and the other modes. Going from handset (2) to handsfree (3) keeps the connection.
    const bool standbyChanged = isStandby(m_previousMode) != isStandby(m_mode);
    if (standbyChanged) {
        stopTone();
        stopDTMF();
    }
    // Everything goes off before the device is reconnected and the flags are rebuilt, since the
    // later steps only switch things on and would leave devices of the old mode running.
    allSpeakersOff();
    m_backend->disableMics();
    m_saveTimer.flush();
    if (standbyChanged) {
        if (isStandby(m_mode))
            m_backend->connectSoundDeviceForStandby();
        else
            m_backend->connectSoundDeviceForCall(m_echoCancellerOff != 0);
    }
    if (isSidetone(m_previousMode) && isStandby(m_mode))
        m_backend->stopSidetone();
    // Rebuilds the enabled flags from the table. For mode 10 the handset and handsfree speakers
    // and the handset microphone get 1, the rest 0.
    if (const ModeRow *row = modeRow(m_mode)) {
        for (Speaker &s : m_speakers)
            s.enabled = 0;
        for (Microphone &m : m_mics)
            m.enabled = 0;
        for (const auto &entry : row->speakers) {
            if (entry.device >= 0)
                m_speakers[entry.device].enabled = 1;
        }
        if (row->mic >= 0)
            m_mics[row->mic].enabled = 1;
        if (m_mode == MODE_HANDSFREE || m_mode == MODE_SIDETONE_HANDSFREE)
            m_backend->zonmar_aec_set_param(1);
        if (m_mode == MODE_SIDETONE_HEADSET)
            m_mics[DEVICE_HEADSET].gain = kSidetoneHeadsetGain;  // not saved
    }
    // Gains and volumes are set while the devices are still off. Microphones and speakers are
    // switched on last, so that they start at the new levels.
    applyMicGains();
    applyVolumes();
    if (isSidetone(m_mode))
        m_backend->startSidetone();
    applyMicMute();
    applySpeakerEnables();
}

// Direction 0 is up, 1 is down, and other values change no volume. In standby the ringtone can go
// down to 0, which silences the ringer; in other modes the volume stops at 1, so a call cannot be
// turned down to nothing.
void Audio::changeVolume(uint8_t direction)
{
    const ModeRow *row = modeRow(m_mode);
    const int setting = row ? row->volumeKey : -1;
    SLOG_DEBUG("[Mode: %s] VolumeSetting=%d direction=%d", modeName(m_mode), setting, direction);
    if (setting < 0)
        return;
    m_backend->zonmar_aec_set_vol_change();
    // A reference, so the steps below change the stored volume itself and applyVolumes picks it
    // up.
    int &volume = m_volumes[setting];
    const bool standby = isStandby(m_mode);
    if (direction == 1) {
        if (standby) {
            if (volume <= 0)
                return;
            --volume;
            m_ringerSilenced = volume == 0 ? 1 : 0;
        } else {
            if (volume <= 1)
                return;
            --volume;
        }
    } else if (direction == 0) {
        // At the top of the range an up key normally does nothing. If the ringer was silenced,
        // though, lifting that is a change in itself, so the volume is still applied and saved.
        bool wasSilenced = false;
        if (standby) {
            wasSilenced = m_ringerSilenced == 1;
            m_ringerSilenced = 0;
        }
        if (volume <= kMaxVolume - 1)
            ++volume;
        else if (!wasSilenced)
            return;
    } else {
        return;
    }
    applyVolumes();
    saveVolume(setting, volume);
}

// The configuration write waits for kSaveDelayMs, while the volume message goes out at once. The
// lambda holds copies of both values because it runs after this call has returned.
void Audio::saveVolume(int setting, int volume)
{
    m_saveTimer.setTimeout(
        [setting, volume] {
            const char *param = volumeSettingName(setting);
            if (!param || volume == -1)
                return;
            Config::sendSetAndSave(kSpeakerVolumeNode, param, std::to_string(volume).c_str());
        },
        kSaveDelayMs);
    Message::sendVolumeInfo(setting, volume);
}

// Steps the gain by 1 dB within -9 to 9: up is allowed from 8 at most, down from -8 at least. A
// configured gain of 12 therefore cannot rise but can come down to 11. A gain that was never set
// is left alone, as there is no value to step from.
void Audio::changeMicGain(uint8_t direction)
{
    const ModeRow *row = modeRow(m_mode);
    if (!row || row->gainKey < 0)
        return;
    Microphone &mic = m_mics[row->gainKey];
    if (mic.gain == kGainNotSet)
        return;
    const int before = mic.gain;
    if (direction == 0 && mic.gain <= 8)
        ++mic.gain;
    else if (direction == 1 && mic.gain >= -8)
        --mic.gain;
    // At a limit, or with an unknown direction, nothing is applied or written.
    if (mic.gain == before)
        return;
    applyMicGains();
    Config::sendSetAndSave(kMicGainNode, kMicGainParams[mic.device], std::to_string(mic.gain).c_str());
}

void Audio::setMicMute(uint8_t mute)
{
    // In standby the value is only remembered, and the next setAudioMode applies it. Otherwise all
    // microphones are closed and the active one is reopened only for 0, so any other value mutes.
    m_mute = mute;
    if (isStandby(m_mode))
        return;
    m_backend->disableMics();
    applyMicMute();
}

void Audio::setEchoCancellerOff(uint8_t flag)
{
    // Only stored here. setAudioMode passes it on when it connects the sound device for a call, so
    // a call already connected keeps the earlier choice.
    m_echoCancellerOff = flag ? 1 : 0;
    SLOG_DEBUG("Echo canceller off: %d", m_echoCancellerOff);
}

// ---- configuration ------------------------------------------------------------------

void Audio::setVolume(int setting, int value)
{
    // A value of -1 means "not set" and must not overwrite a known volume.
    if (setting < 0 || setting >= VOLUME_SETTING_COUNT || value == -1)
        return;
    m_volumes[setting] = value;
    // Keeps the silenced flag in step with a ringtone volume that comes from outside the volume
    // keys. The new level reaches the backend with the next applyVolumes.
    if (setting == VOLUME_RINGTONE)
        m_ringerSilenced = value == 0 ? 1 : 0;
}

void Audio::setMicGain(int device, int gainDb)
{
    if (device < 0 || device >= DEVICE_COUNT || gainDb == kGainNotSet)
        return;
    // Stored without a range check; the backend gets it the next time applyMicGains runs with this
    // microphone enabled.
    m_mics[device].gain = gainDb;
}

void Audio::setEchoCanceller(bool enabled)
{
    m_backend->setEchoCanceller(enabled);
}

}  // namespace Mirth
