// Mirth's configuration hooks: trace, audio levels, jitter buffer and per-account settings;
// and the write-back of changed values.
#include <cstdio>
#include <cstring>

#include <phone/parley.h>

#include "Audio.h"
#include "service/Configuration.h"
#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Copies configuration sections into the audio controller and m_settings, and sends changed values
// back to the configuration daemon. applyConfig drives the reading: volumes, gains and the echo
// canceller go straight to Audio, while jitter and account values stay in m_settings for the
// getters. The account getters share one range check in account(). sendSetAndSave is separate from
// all this and uses no member state.
const char kLogSource[] = "Config";

struct VolumeParam {
    const char *name;
    int setting;
};
// Parameter names as they stand under SpeakerVolume, with the setting code that Audio expects for
// each.
const VolumeParam kVolumeParams[] = {
    {"Ringtone", VOLUME_RINGTONE},   {"GroupListening", VOLUME_GROUP_LISTENING}, {"Handset", VOLUME_HANDSET},
    {"Handsfree", VOLUME_HANDSFREE}, {"Headset", VOLUME_HEADSET},
};

struct GainParam {
    const char *name;
    int device;
};
const GainParam kGainParams[] = {
    {"Handset", DEVICE_HANDSET},
    {"Handsfree", DEVICE_HANDSFREE},
    {"Headset", DEVICE_HEADSET},
};
}  // namespace

// The section readers take no object argument, so beginApply has to receive it before they run,
// and endApply closes the pass after the last of them.
void Configuration::applyConfig(config_object *object)
{
    beginApply(object);
    applyAudioSections();
    applyAccountSections();
    endApply();
}

void Configuration::applyAudioSections()
{
    Audio *audio = Audio::getInstance();
    if (applySection("config.UserInterface.Audio.SpeakerVolume")) {
        for (const VolumeParam &p : kVolumeParams) {
            // A fresh cell per parameter: when readInt returns false, setVolume is skipped and the
            // controller keeps the level it had.
            IntSetting cell{};
            if (readInt(cell, p.name))
                audio->setVolume(p.setting, cell.value);
        }
        // Called once after the loop, so the new levels take effect together and not one by one.
        audio->applyVolumes();
    }
    if (applySection("config.UserInterface.Audio.MicGain")) {
        for (const GainParam &p : kGainParams) {
            IntSetting cell{};
            if (readInt(cell, p.name))
                audio->setMicGain(p.device, cell.value);
        }
        audio->applyMicGains();
    }
    if (applySection("config.UserInterface.Audio.EchoCancellation")) {
        BoolSetting cell{};
        if (readBool(cell, "Enable"))
            audio->setEchoCanceller(cell.value != 0);
    }
    if (applySection("config.UserInterface.Audio.Jitter")) {
        // Unlike the sections above, these values are not pushed to Audio; they wait in m_settings
        // until someone calls the jitter getters.
        readInt(m_settings.jitterDelay, "Delay");
        readInt(m_settings.jitterMaxDelay, "MaxDelay");
        readInt(m_settings.jitterThreshold, "Threshold");
    }
}

void Configuration::applyAccountSections()
{
    char node[96];
    // Node names count from 1 and the array from 0: Account1 fills accounts[0] and Account8 fills
    // accounts[7]. The longest node name here has 38 characters, well within the buffer.
    for (int n = 1; n <= MirthSettings::kAccounts; ++n) {
        AccountSettings &a = m_settings.accounts[n - 1];
        std::snprintf(node, sizeof(node), "config.VoIP.Accounts.Account%d.DTMF", n);
        if (applySection(node))
            readString(a.dtmfMethod, "Method");
        std::snprintf(node, sizeof(node), "config.VoIP.Accounts.Account%d.RTP.RTCP", n);
        if (applySection(node)) {
            readBool(a.rtcpEnable, "Enable");
            readInt(a.rtcpTxInterval, "TxInterval");
            readBool(a.dropCallOnRtcpTimeout, "EnableDropCall");
            readInt(a.rtcpRxTimeout, "RxTimeout");
            readBool(a.rtcpXr, "XR");
        }
    }
}

// Clears only the set marks of the account cells. The values stay, so the getters go on answering
// with the last ones read.
void Configuration::resetFlags()
{
    for (AccountSettings &a : m_settings.accounts) {
        a.dtmfMethod.set = 0;
        a.rtcpEnable.set = 0;
        a.rtcpTxInterval.set = 0;
        a.dropCallOnRtcpTimeout.set = 0;
        a.rtcpRxTimeout.set = 0;
        a.rtcpXr.set = 0;
    }
}

// The range check for every account getter. The result points into m_settings and is not the
// caller's to free.
const AccountSettings *Configuration::account(int number) const
{
    if (number < 1 || number > MirthSettings::kAccounts)
        return nullptr;
    return &m_settings.accounts[number - 1];
}

int Configuration::parseDtmfMethod(const char *text)
{
    static const struct {
        const char *text;
        int method;
    } methods[] = {
        {"Inband", DTMF_INBAND},
        {"RFC2833", DTMF_RFC2833},
        {"SIPInfo", DTMF_SIPINFO},
        {"SIPInfo+RFC2833", DTMF_SIPINFO_RFC2833},
    };
    // Whole strings are compared, with case: "rfc2833" falls through to DTMF_LOCAL, and "SIPInfo"
    // cannot be taken for "SIPInfo+RFC2833".
    for (const auto &m : methods) {
        if (std::strcmp(text, m.text) == 0)
            return m.method;
    }
    return DTMF_LOCAL;
}

int Configuration::getDtmfMethod(int number) const
{
    const AccountSettings *a = account(number);
    // The text is parsed on each call, so a newly applied method counts from the next query on.
    return a ? parseDtmfMethod(a->dtmfMethod.value) : DTMF_LOCAL;
}

bool Configuration::getRtcpEnable(int number) const
{
    const AccountSettings *a = account(number);
    return a && a->rtcpEnable.value;
}

int Configuration::getRtcpTxInterval(int number) const
{
    const AccountSettings *a = account(number);
    // A 0 for a bad account number looks the same as a stored 0; callers that must tell them apart
    // can use account().
    return a ? a->rtcpTxInterval.value : 0;
}

bool Configuration::getDropCallOnRtcpTimeout(int number) const
{
    const AccountSettings *a = account(number);
    return a && a->dropCallOnRtcpTimeout.value;
}

int Configuration::getRtcpRxTimeout(int number) const
{
    const AccountSettings *a = account(number);
    return a ? a->rtcpRxTimeout.value : 0;
}

bool Configuration::getRtcpXr(int number) const
{
    const AccountSettings *a = account(number);
    return a && a->rtcpXr.value;
}

bool Configuration::sendSetAndSave(const char *node, const char *param, const char *value)
{
    SLOG_INFO("Send eSetAndSave message, dst '%s', node '%s', param '%s', value '%s'",
              getStringIpcModule(MODULE_CONFIG), node, param, value);
    config_object *object = create_config_object(0);
    if (!object)
        return false;
    // Each step returns 0 on success and && stops at the first failure, so nothing is sent unless
    // begin and add both worked.
    bool sent = object->begin(object, MODULE_CONFIG, eSetAndSave) == 0 &&
                object->add(object, node, param, value) == 0 && object->send(object) == 0;
    // Runs whether or not sending worked. A true result means only that the request went out; the
    // daemon's eOk comes later and processMessage does nothing with it.
    freeConfigObject(object);
    return sent;
}

}  // namespace Mirth
