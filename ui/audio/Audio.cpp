// Audio control: modes, volumes, mute, tones and ring tones through the media engine.
#include "audio/Audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MessageSender.h"

namespace {
const char kLogSource[] = "audio/Audio";
const char kCommonNode[] = "config.UserInterface.Common";
const char kVolumeNode[] = "config.UserInterface.Audio.SpeakerVolume";
const char kRingtonesNode[] = "config.UserInterface.Audio.Ringtones";
const char kHookFile[] = "/proc/hook";
// The media engine plays ring tones from this folder and refuses longer paths.
const size_t kRingtoneDirLength = sizeof("/usr/sound/ringtones/") - 1;
// The bound covers folder and name together. The folder prefix is 21 characters, so a name of 1002
// gives 1023 and passes, while 1003 gives 1024 and is refused by checkedRingtone().
const size_t kMaxRingtonePath = 1024;
// "control ringtone unpack" may not hold the start-up forever.
const int kUnpackTimeoutMs = 30000;

// Turns the configured text into the numbers AudioMode uses for its two standby modes, so the
// result can go straight to setMode(). Unknown text returns old, which keeps the present choice.
uint8_t standbyFromText(const std::string &text, uint8_t old)
{
    if (text == "Handsfree")
        return 0;
    if (text == "HeadsetAndHandsfree")
        return 1;
    return old;
}
}  // namespace

Audio &Audio::getInstance()
{
    static Audio *audio = new Audio;
    return *audio;
}

Audio::Audio()
{
    const char *const unpack[] = {"control", "ringtone", "unpack", nullptr};
    runExec(unpack, kUnpackTimeoutMs);
    const std::optional<int> ringtone = RConfiguration::optionalInt(kVolumeNode, "Ringtone");
    // The field starts at 255, so this first call always stores a real 0 or 1. A missing or
    // unreadable ringer volume counts as ringer on.
    setRingerSilenced(ringtone && *ringtone == 0 ? 1 : 0);
    m_volume = -1;
    // The two keys match the two branches of configNotify(): one parameter of the common node, and
    // the whole volume node. A new branch there needs its key here too.
    MessageSender::instance().cmAttach(*this, {std::string(kCommonNode) + ",StandbyMode", kVolumeNode});
}

void Audio::resetForTest()
{
    m_mode = m_previousMode = AudioMode::NotInitialized;
    m_mute = m_standbyMode = 255;
    m_tone = ToneType::Off;
    m_volume = -1;
    m_silenced.clear();
    const std::optional<int> ringtone = RConfiguration::optionalInt(kVolumeNode, "Ringtone");
    // Assigned directly and not through setRingerSilenced(), so no muteUpdated goes out during a
    // reset.
    m_ringerSilenced = ringtone && *ringtone == 0 ? 1 : 0;
}

// Packs one command for the media engine and queues it. A command without data passes a null
// payload with length 0, as stopTone() does.
void Audio::send(uint8_t type, const void *payload, size_t length)
{
    const std::vector<uint8_t> package =
        makePackage(mqSocketHandler, MQModule::menuManager, MQModule::mirth, type, payload, length);
    m_queue.send(asPackage(package), package.size());
}

void Audio::setRingerSilenced(uint8_t value)
{
    if (m_ringerSilenced == value)
        return;
    m_ringerSilenced = value;
    emit muteUpdated();
}

// Modes share parameters: both standby modes use the ringer's volume and both group listening
// modes use one value. That is why a volume of 0 in standby is treated as a silenced ringer
// elsewhere in this class.
int Audio::readVolumeFromConfig(uint8_t mode)
{
    const char *param = nullptr;
    switch (mode) {
    case AudioMode::StandbyHandsfree:
    case AudioMode::StandbyHeadsetAndHandsfree:
        param = "Ringtone";
        break;
    case AudioMode::Handset:
        param = "Handset";
        break;
    case AudioMode::Handsfree:
        param = "Handsfree";
        break;
    case AudioMode::Headset:
        param = "Headset";
        break;
    case AudioMode::GroupListening:
    case AudioMode::GroupListeningHeadset:
        param = "GroupListening";
        break;
    default:
        return -1;
    }
    return RConfiguration::optionalInt(kVolumeNode, param).value_or(-1);
}

const char *Audio::toneName(uint8_t tone)
{
    switch (tone) {
    case ToneType::Ringtone:
        return "Ringtone";
    case ToneType::Dial:
        return "Dial";
    case ToneType::Busy:
        return "Busy";
    case ToneType::Ringback:
        return "Ringback";
    case ToneType::CallWaiting:
        return "Call waiting";
    case ToneType::Off:
        return "Off";
    default:
        return "unknown";
    }
}

std::string Audio::checkedRingtone(const std::string &name)
{
    if (name.empty())
        return kDefaultRingtone;
    // A slash or ".." could lead out of the ring tone folder, and a NUL inside the name would end
    // it early in the package, where playTone() closes the name with a NUL.
    const bool unsafe = name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
                        name.find('\0') != std::string::npos || name[0] == '-' ||
                        kRingtoneDirLength + name.size() >= kMaxRingtonePath;
    if (unsafe) {
        ULOG_ERROR("Ring tone name \"%s\" is not a file of the ring tone folder, %s instead", name.c_str(),
                   kDefaultRingtone);
        return kDefaultRingtone;
    }
    return name;
}

void Audio::setMode(uint8_t mode)
{
    // Setting the present mode again sends nothing and emits nothing, so callers may repeat a
    // request freely.
    if (mode == m_mode)
        return;
    m_previousMode = m_mode;
    // The mode is stored before the standby device is saved. When the saved value comes back
    // through configNotify(), isStandby() is then already false for a call device, so only
    // m_standbyMode changes and the call keeps its device. Example: choosing Headset with
    // m_standbyMode 0 writes "HeadsetAndHandsfree"; the notification stores 1, and the next
    // enterStandby() uses it.
    m_mode = mode;
    // The device chosen in a call becomes the standby device.
    if ((mode == AudioMode::Handset || mode == AudioMode::Handsfree) && m_standbyMode != 0)
        saveStandbyMode(false);
    else if (mode == AudioMode::Headset && m_standbyMode != 1)
        saveStandbyMode(true);
    Monitoring::instance().setAudioMode(mode);
    send(MQType::setAudioMode, &mode, 1);
    emit modeUpdated();
}

void Audio::enterStandby()
{
    setMode(m_standbyMode);
}

void Audio::updateStandbyMode()
{
    try {
        // If the read throws, the assignment doesn't happen: the old standby mode stays and is
        // still entered below.
        m_standbyMode = standbyFromText(RConfiguration::instance().getString(kCommonNode, "StandbyMode"), m_standbyMode);
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s(): %s", __func__, e.message().c_str());
    }
    enterStandby();
}

void Audio::saveStandbyMode(bool headset)
{
    // m_standbyMode is not touched here; it follows when the changed configuration is reported to
    // configNotify().
    ConfigEvent::sendOne(kCommonNode, "StandbyMode", headset ? "HeadsetAndHandsfree" : "Handsfree");
}

bool Audio::isOffHook()
{
    // Read at every key that may start a call: one read of the file, no stream.
    const int fd = open(phone_path(kHookFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file is logged, but each failure to open counts as off hook.
        if (errno == ENOENT)
            ULOG_ERROR("%s doesn't exist, hook detection won't be correct", kHookFile);
        return true;
    }
    char text[32];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return true;
    text[n] = '\0';
    // "1" on hook, "0" off; anything else reads as off hook, so a call goes to the handset.
    char *end = nullptr;
    // strtol reports overflow only through errno and doesn't clear it on success, so an older
    // error would otherwise spoil the check below. The newline after the digit is accepted,
    // because end is compared only with the start.
    errno = 0;
    const long onHook = strtol(text, &end, 10);
    if (end == text || errno != 0 || (onHook != 0 && onHook != 1))
        return true;
    return onHook == 0;
}

void Audio::swapGroupListening()
{
    // Each group listening mode remembers by its own number which device it came from, so a second
    // swap returns to that device. Other modes are left as they are.
    switch (m_mode) {
    case AudioMode::Handset: setMode(AudioMode::GroupListening); break;
    case AudioMode::GroupListening: setMode(AudioMode::Handset); break;
    case AudioMode::Headset: setMode(AudioMode::GroupListeningHeadset); break;
    case AudioMode::GroupListeningHeadset: setMode(AudioMode::Headset); break;
    default: break;
    }
}

void Audio::selectCallDevice()
{
    // A lifted handset wins over the standby device. On hook with no standby mode known yet (255),
    // the mode stays unchanged.
    if (isOffHook())
        setMode(AudioMode::Handset);
    else if (m_standbyMode == 0)
        setMode(AudioMode::Handsfree);
    else if (m_standbyMode == 1)
        setMode(AudioMode::Headset);
}

int Audio::volumeUp()
{
    if (isStandby() && m_ringerSilenced == 1)
        setRingerSilenced(0);
    const uint8_t up = 0;
    send(MQType::setVolume, &up, 1);
    // A local copy of the step, kept beside the relative command just sent. It climbs to 16 at
    // most, and an unknown -1 becomes 0.
    if (m_volume <= 15)
        m_volume++;
    return m_volume;
}

int Audio::volumeDown()
{
    if (isStandby()) {
        // 255 (no value yet) is not below 2.
        m_ringerSilenced = static_cast<uint8_t>(m_volume) < 2 ? 1 : 0;
        emit muteUpdated();
    }
    const uint8_t down = 1;
    send(MQType::setVolume, &down, 1);
    // Only the ringer may go down to 0; in a call the copy stops at 1. An unknown -1 is below both
    // limits and stays.
    const int lowest = isStandby() ? 0 : 1;
    if (m_volume > lowest)
        m_volume--;
    return m_volume;
}

void Audio::reloadVolume()
{
    m_volume = static_cast<int8_t>(readCurrentVolumeFromConfig());
    // Outside standby the volume belongs to the call device and says nothing about the ringer, so
    // the silenced state is kept.
    if (isStandby()) {
        m_ringerSilenced = m_volume == 0 ? 1 : 0;
        emit muteUpdated();
    }
}

void Audio::gainUp()
{
    const uint8_t up = 0;
    send(MQType::setGain, &up, 1);
}

void Audio::gainDown()
{
    const uint8_t down = 1;
    send(MQType::setGain, &down, 1);
}

void Audio::setMute(uint8_t mute)
{
    // m_mute starts at 255, so even a first "not muted" passes this test and reaches the engine.
    if (mute == m_mute)
        return;
    m_mute = mute;
    Monitoring::instance().setMute(mute);
    send(MQType::setMute, &mute, 1);
    emit muteUpdated();
}

void Audio::playDTMF(char key)
{
    uint8_t payload[5];
    payload[0] = static_cast<uint8_t>(key);
    const int32_t account = AccountManager::instance().currentAccount();
    // The payload is the key in byte 0 and the account in bytes 1 to 4, in the machine's byte
    // order. memcpy is used because payload + 1 need not be aligned for an int32_t.
    memcpy(payload + 1, &account, sizeof account);
    getInstance().send(MQType::playDTMF, payload, sizeof payload);
}

void Audio::playTone(uint8_t tone, const std::string &fileName)
{
    // Only the tone type is compared. Another ring tone file is therefore refused while one is
    // playing; call stopTone() first to change it.
    if (tone == m_tone) {
        ULOG_WARNING("Tone '%s' is already playing! Filename: %s", toneName(tone), fileName.c_str());
        return;
    }
    std::vector<uint8_t> payload;
    // The engine gets the type, the file name and a closing NUL. Call waiting without a file is
    // the two bytes 4 and 0.
    payload.push_back(tone);
    payload.insert(payload.end(), fileName.begin(), fileName.end());
    payload.push_back(0);
    send(MQType::playTone, payload.data(), payload.size());
    m_tone = tone;
    ULOG_DEBUG("Send to Mirth. %s { type=%s }", "playTone", toneName(tone));
}

void Audio::playTone(uint8_t tone)
{
    if (tone == ToneType::Ringtone) {
        ULOG_WARNING("For ringtone need use func 'playRingtone()'");
        return;
    }
    playTone(tone, std::string());
}

void Audio::stopTone()
{
    if (m_tone == ToneType::Off)
        return;
    m_tone = ToneType::Off;
    send(MQType::stopTone, nullptr, 0);
}

bool Audio::playRingtoneFile(const std::string &fileName)
{
    if (!isStandby() || m_ringerSilenced == 1)
        return false;
    // True means that ringing is allowed now, even when playTone() finds the ring tone already
    // playing and sends nothing.
    playTone(ToneType::Ringtone, fileName);
    return true;
}

bool Audio::playRingtone(int account)
{
    std::string name = kDefaultRingtone;
    if (account != -1) {
        try {
            name = RConfiguration::instance().getString(kRingtonesNode, "Account" + std::to_string(account));
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s(): %s", "playRingtone", e.message().c_str());
            // An empty name makes checkedRingtone() choose the default, so a failed read still
            // rings.
            name.clear();
        }
    }
    return playRingtoneFile(checkedRingtone(name));
}

bool Audio::playRingtone()
{
    return playRingtone(AccountManager::instance().currentAccount());
}

void Audio::silenceCall(int callId)
{
    m_silenced.insert(callId);
}

bool Audio::allRingingSilenced()
{
    if (m_silenced.isEmpty())
        return false;
    QSet<int> ringing;
    for (const CallEntity &call : CallsManager::getInstance().getCalls())
        if (call.getDirection() == 1 && call.getStatus() == "ringing" &&
            call.getHiddenCallType() != HiddenCallType::hidden)
            ringing.insert(call.getCallId());
    // A call that stopped ringing is forgotten: its id may come back for a new call.
    m_silenced.intersect(ringing);
    // Example: with calls 3 and 5 silenced and 5 and 7 ringing, the set shrinks to 5, which
    // differs from the ringing set, so call 7 is heard. The empty check keeps "nothing rings" from
    // counting as silenced.
    return !m_silenced.isEmpty() && m_silenced == ringing;
}

bool Audio::playRingingTone(int account)
{
    CallsManager &calls = CallsManager::getInstance();
    const bool ringingOnly = calls.isRingingOnly();
    if (!ringingOnly && !calls.isCallWaiting())
        return false;
    // Silenced calls still return true below: they are ringing, and playCallStateTone() must not
    // go on to choose ring back.
    if (allRingingSilenced())
        stopTone();
    else if (ringingOnly)
        playRingtone(account);
    else
        playTone(ToneType::CallWaiting);
    return true;
}

void Audio::playCallStateTone()
{
    CallsManager &calls = CallsManager::getInstance();
    // Ringing calls come first, then outgoing ones, then active ones. With none of these the
    // present tone is left alone.
    if (playRingingTone(AccountManager::instance().currentAccount()))
        return;
    if (calls.getOutgoingCallsCount(-1) > 0)
        playTone(ToneType::Ringback);
    else if (calls.getActiveCallsCount(-1) > 0)
        stopTone();
}

void Audio::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s(): %s", __func__, e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s; Param: %s; Value: %s", node.c_str(), param.c_str(), value.c_str());
        if (node == kCommonNode && param == "StandbyMode") {
            m_standbyMode = standbyFromText(value, m_standbyMode);
            // In a call the new standby mode is only remembered; entering it now would take the
            // call's device away.
            if (isStandby())
                enterStandby();
        } else if (node == kVolumeNode) {
            emit volumeUpdated();
            // Checked for any parameter of the volume node and in any mode. A missing value reads
            // as -1, which lifts the silence just as a volume above 0 does.
            if (RConfiguration::optionalInt(kVolumeNode, "Ringtone").value_or(-1) == 0)
                setRingerSilenced(1);
            else if (m_ringerSilenced == 1)
                setRingerSilenced(0);
            m_volume = static_cast<int8_t>(readCurrentVolumeFromConfig());
        } else {
            ULOG_DEBUG("Ignore: Node: %s; Param: %s", node.c_str(), param.c_str());
        }
    }
}
