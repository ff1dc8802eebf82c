// Media settings: configuration answers and notices applied to the audio controller and
// the per-account settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <phone/config_object.h>
#include <phone/config_text.h>

#include "Audio.h"
#include "MirthTestSupport.h"
#include "service/Configuration.h"
#include "service/Logger.h"
#include "testing/RunRoot.h"

using namespace mirth_test;
using Mirth::Audio;
using Mirth::Config;

namespace {

// Each test feeds configuration text through apply(), which turns it into a payload, loads a
// config_object from it and hands that to Config. The effects are then read back in four places:
// the getters of Audio, the getters of Config, the calls RecordingLevel notes in m_events, and the
// text m_proc captured. TearDown destroys only the Audio instance. Config comes from getInstance()
// and is not reset here, so a test has to apply the values it checks.
class MirthSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run root comes first, so that it is in place before the audio controller and the
        // configuration are created.
        phone_test::RunRoot::shared();
        // RecordingLevel keeps a pointer to m_events. This is sound because TearDown destroys the
        // controller before the fixture's members go.
        m_audio = Audio::createInstance(std::make_unique<RecordingLevel>(&m_events));
        m_config = Config::getInstance();
    }
    void TearDown() override { Audio::destroyInstance(); }

    // Loads text (node, parameter, value lines) as a notice and applies it.
    void apply(const std::string &text, uint8_t cmd = eNotify)
    {
        std::vector<uint8_t> payload = config_text_to_payload(cmd, text);
        ASSERT_FALSE(payload.empty()) << text;
        config_object *object = create_config_object(0);
        ASSERT_EQ(0, object->load(object, payload.data(), static_cast<uint32_t>(payload.size())));
        object->postLoad(object);
        m_config->applyConfig(object);
        Config::freeConfigObject(object);
    }

    ProcAudio m_proc;
    std::vector<std::string> m_events;
    Audio *m_audio = nullptr;
    Config *m_config = nullptr;
};

// Most lines probe one parsing rule: 0 silences the ringer, -1 and 127 are values to skip, "9x"
// has trailing text, "abc" has no digits, and "yes" is a word other than "true".
const char kAudio[] = "config.UserInterface.Audio.SpeakerVolume Ringtone 0\n"
                      "config.UserInterface.Audio.SpeakerVolume GroupListening 6\n"
                      "config.UserInterface.Audio.SpeakerVolume Handset 7\n"
                      "config.UserInterface.Audio.SpeakerVolume Handsfree -1\n"
                      "config.UserInterface.Audio.SpeakerVolume Headset 9x\n"
                      "config.UserInterface.Audio.MicGain Handset -3\n"
                      "config.UserInterface.Audio.MicGain Handsfree 127\n"
                      "config.UserInterface.Audio.MicGain Headset abc\n"
                      "config.UserInterface.Audio.EchoCancellation Enable yes\n"
                      "config.UserInterface.Audio.Jitter Delay 60\n"
                      "config.UserInterface.Audio.Jitter MaxDelay 200\n"
                      "config.UserInterface.Audio.Jitter Threshold 20\n";

TEST_F(MirthSettingsTest, AudioSectionsReachTheController)
{
    // Handsfree gets a known level first, so that skipping the -1 shows as an unchanged 4. Without
    // it the check could not tell an ignored value from a default.
    m_audio->setVolume(Mirth::VOLUME_HANDSFREE, 4);
    apply(kAudio, eResponse);
    EXPECT_EQ(0, m_audio->volume(Mirth::VOLUME_RINGTONE));
    EXPECT_EQ(1, m_audio->ringerSilenced());
    EXPECT_EQ(6, m_audio->volume(Mirth::VOLUME_GROUP_LISTENING));
    EXPECT_EQ(7, m_audio->volume(Mirth::VOLUME_HANDSET));
    EXPECT_EQ(4, m_audio->volume(Mirth::VOLUME_HANDSFREE)) << "-1 is ignored";
    EXPECT_EQ(9, m_audio->volume(Mirth::VOLUME_HEADSET)) << "decimal prefix";
    EXPECT_EQ(-3, m_audio->micGain(Mirth::DEVICE_HANDSET));
    EXPECT_EQ(Audio::kGainNotSet, m_audio->micGain(Mirth::DEVICE_HANDSFREE)) << "127 is ignored";
    EXPECT_EQ(0, m_audio->micGain(Mirth::DEVICE_HEADSET)) << "no digits read as 0";
    // The whole vector is compared, so this also shows that the sections made no other call on the
    // level object.
    EXPECT_EQ(std::vector<std::string>{"setEchoCanceller 0"}, m_events) << "\"yes\" is not \"true\"";
    EXPECT_EQ(60, m_config->getJitterDelay());
    EXPECT_EQ(200, m_config->getJitterMaxDelay());
    EXPECT_EQ(20, m_config->getJitterThreshold());

    // In standby the silenced ringer plays at level 0; a later notice re-applies levels.
    m_audio->setAudioMode(Mirth::MODE_STANDBY_HANDSFREE);
    // The mode change may write further lines, hence a search. take() also empties the capture,
    // which lets the next check compare the complete output.
    EXPECT_NE(std::string::npos, m_proc.take().find("1 4 0\n"));
    apply("config.UserInterface.Audio.SpeakerVolume Ringtone 3\n");
    // Exactly one line is written for the notice. Its last number is the new level: 0 while
    // silenced, 3 now.
    EXPECT_EQ("1 4 3\n", m_proc.take());
    EXPECT_EQ(0, m_audio->ringerSilenced());
}

TEST_F(MirthSettingsTest, AccountSettingsAndDtmfMethods)
{
    std::string text;
    // Entry n - 1 belongs to account n. Account 5 has "rfc2833" in lower case, which must not
    // match "RFC2833" and ends as DTMF_LOCAL.
    const char *methods[] = {"Inband", "RFC2833", "SIPInfo", "SIPInfo+RFC2833", "rfc2833", "", "Inband", "Inband"};
    for (int n = 1; n <= 8; ++n)
        text += "config.VoIP.Accounts.Account" + std::to_string(n) + ".DTMF Method " + methods[n - 1] + "\n";
    // Account 9 gets values that differ from the defaults, so reading it by mistake would show.
    // "True" for XR has a capital letter and must count as false.
    text += "config.VoIP.Accounts.Account9.DTMF Method Inband\n"
            "config.VoIP.Accounts.Account9.RTP.RTCP Enable true\n"
            "config.VoIP.Accounts.Account1.RTP.RTCP Enable true\n"
            "config.VoIP.Accounts.Account1.RTP.RTCP TxInterval 5\n"
            "config.VoIP.Accounts.Account1.RTP.RTCP EnableDropCall true\n"
            "config.VoIP.Accounts.Account1.RTP.RTCP RxTimeout 30\n"
            "config.VoIP.Accounts.Account1.RTP.RTCP XR True\n";
    apply(text, eResponse);

    // Indexed by the account number itself, from 0 to 9, unlike methods: expected[4] belongs to
    // methods[3], "SIPInfo+RFC2833". The outer entries, 0 and 9, are accounts without settings and
    // answer DTMF_LOCAL.
    const int expected[] = {Mirth::DTMF_LOCAL, Mirth::DTMF_INBAND, Mirth::DTMF_RFC2833, Mirth::DTMF_SIPINFO,
                            Mirth::DTMF_SIPINFO_RFC2833, Mirth::DTMF_LOCAL, Mirth::DTMF_LOCAL, Mirth::DTMF_INBAND,
                            Mirth::DTMF_INBAND, Mirth::DTMF_LOCAL};
    for (int n = 0; n <= 9; ++n)
        EXPECT_EQ(expected[n], m_config->getDtmfMethod(n)) << "account " << n;
    EXPECT_TRUE(m_config->getRtcpEnable(1));
    EXPECT_EQ(5, m_config->getRtcpTxInterval(1));
    EXPECT_TRUE(m_config->getDropCallOnRtcpTimeout(1));
    EXPECT_EQ(30, m_config->getRtcpRxTimeout(1));
    EXPECT_FALSE(m_config->getRtcpXr(1));
    EXPECT_FALSE(m_config->getRtcpEnable(9)) << "account 9 is never read";
    // Numbers outside 1 to 8 are accepted by the getters and give false or 0.
    EXPECT_FALSE(m_config->getRtcpEnable(0));
    EXPECT_EQ(0, m_config->getRtcpRxTimeout(9));

    // A notice changes what it carries; the rest stays, and no set flag survives an apply.
    apply("config.VoIP.Accounts.Account1.RTP.RTCP Enable false\n");
    // Only Enable was in the notice, so TxInterval 5 and the Inband method must still be there
    // from the first apply.
    EXPECT_FALSE(m_config->getRtcpEnable(1));
    EXPECT_EQ(5, m_config->getRtcpTxInterval(1));
    EXPECT_EQ(Mirth::DTMF_INBAND, m_config->getDtmfMethod(1));
    for (const auto &a : m_config->getSettings().accounts)
        EXPECT_FALSE(a.rtcpEnable.set || a.dtmfMethod.set || a.rtcpTxInterval.set);
}

TEST_F(MirthSettingsTest, TraceSectionSetsTheMediaLogLevel)
{
    apply("config.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"
          "config.Trace.Mirth Error true\nconfig.Trace.Mirth PJLevel 3\n",
          eResponse);
    // One entry means that the level was passed on once and that a trace section alone does not
    // touch the echo canceller.
    EXPECT_EQ(std::vector<std::string>{"mediaLogLevel 3"}, m_events);
    EXPECT_TRUE(Mirth::Logger::getInstance()->isReady());
}

}  // namespace
