// The audio controller over the codec chip: /proc/audio commands of mode switches, volume
// and gain steps and mute, and the media operations each switch asks of the back-end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio.h"
#include "MirthTestSupport.h"
#include "RingtonePath.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace mirth_test;
using Mirth::Audio;

namespace {

// Speakers 0, 1, 2 off, then microphones 0, 1, 2 off: the start of every mode switch.
const std::string kAllOff = "21 1 0\n21 2 0\n21 3 0\n21 5 0\n21 4 0\n21 6 0\n";

// Each test owns an Audio over a recording back-end: back-end calls land in m_events, chip text in
// m_proc. A test drains both before a comparison, because text left from an earlier action would
// show up in the next one.
class MirthAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run root comes first, because the playback-state file is expected under it as soon
        // as the controller exists.
        phone_test::RunRoot::shared();
        m_audio = std::make_unique<Audio>(std::make_unique<RecordingLevel>(&m_events));
    }

    // Stored volumes Ringtone 5, GroupListening 6, Handset 7, Handsfree 8, Headset 9 and
    // gains Handset 0, Handsfree 1, Headset 2, as a configuration would set them.
    void configure()
    {
        // The five volumes all differ, so the last number of a volume command tells which stored
        // setting the controller used: "1 1 7" can only come from Handset.
        for (int setting = 0; setting < 5; ++setting)
            m_audio->setVolume(setting, 5 + setting);
        for (int device = 0; device < 3; ++device)
            m_audio->setMicGain(device, device);
    }

    std::vector<std::string> takeEvents()
    {
        // The swap empties the list while returning it, so the next call sees just the operations
        // recorded since this one.
        std::vector<std::string> e;
        e.swap(m_events);
        return e;
    }

    ProcAudio m_proc;
    std::vector<std::string> m_events;
    // Declared after m_events, whose address the back-end holds: members are destroyed in reverse
    // order, so the controller goes first.
    std::unique_ptr<Audio> m_audio;
};

enum Action { MODE, VOLUME, GAIN, MUTE, ECHO_OFF };

struct Step {
    Action action;
    int value;
    std::string chip;                 // exact /proc/audio text the step writes
    std::vector<std::string> events;  // other back-end operations, in order
};

TEST_F(MirthAudioTest, ModeVolumeGainAndMuteStepsWriteTheChipCommands)
{
    configure();
    // One controller runs through all the rows, so their order matters. The ringtone volume
    // lowered from 5 to 4 in step 2 returns as "1 4 4" in step 15, and the handset gain raised in
    // step 4 returns as "2 1 1" in steps 9 and 12. Moving or dropping a row changes what later
    // rows must expect.
    const Step steps[] = {
        {MODE, 0, kAllOff + "1 4 5\n21 2 1\n", {"aec 0", "forStandby"}},
        {VOLUME, 1, "1 4 4\n", {"aecVolChange"}},
        {MODE, 2, kAllOff + "2 1 0\n1 1 7\n21 5 1\n21 1 1\n", {"aec 0", "forCall ec-off=0"}},
        {GAIN, 0, "2 1 1\n", {}},
        {VOLUME, 0, "1 1 8\n", {"aecVolChange"}},
        {MUTE, 1, "21 5 0\n21 4 0\n21 6 0\n", {}},
        {MUTE, 0, "21 5 0\n21 4 0\n21 6 0\n21 5 1\n", {}},
        {MODE, 3, kAllOff + "2 3 1\n1 2 8\n21 4 1\n21 2 1\n", {"aec 0", "aec 1"}},
        {MODE, 10, kAllOff + "2 1 1\n1 5 6\n1 5 6\n21 5 1\n21 1 1\n21 2 1\n", {"aec 0"}},
        {VOLUME, 0, "1 5 7\n1 5 7\n", {"aecVolChange"}},
        {MODE, 7, kAllOff + "2 2 -3\n1 3 1\n21 6 1\n21 3 1\n", {"aec 0", "startSidetone"}},
        {MODE, 8, kAllOff + "2 1 1\n1 3 1\n21 5 1\n21 3 1\n", {"aec 0", "startSidetone"}},
        {VOLUME, 0, "", {}},
        {GAIN, 0, "", {}},
        {MODE, 0, kAllOff + "9 5\n1 4 4\n21 2 1\n", {"aec 0", "forStandby", "stopSidetone"}},
        {MODE, 1, kAllOff + "1 4 4\n1 3 9\n21 2 1\n21 3 1\n", {"aec 0"}},
        {ECHO_OFF, 1, "", {}},
        // The side-tone gain of -3 dB outlives mode 7.
        {MODE, 4, kAllOff + "2 2 -3\n1 3 9\n21 6 1\n21 3 1\n", {"aec 0", "forCall ec-off=1"}},
        {GAIN, 1, "2 2 -4\n", {}},
        {MODE, 4, "", {}},
        // An unknown mode keeps the paths of the last one and applies no volume.
        {MODE, 12, kAllOff + "2 2 -4\n21 6 1\n21 3 1\n", {"aec 0"}},
    };
    // Drops whatever construction and configure() recorded, so that step 1 is compared with its
    // own output alone.
    m_proc.take();
    takeEvents();
    int n = 0;
    for (const Step &s : steps) {
        ++n;
        switch (s.action) {
        case MODE: m_audio->setAudioMode(static_cast<uint8_t>(s.value)); break;
        case VOLUME: m_audio->changeVolume(static_cast<uint8_t>(s.value)); break;
        case GAIN: m_audio->changeMicGain(static_cast<uint8_t>(s.value)); break;
        case MUTE: m_audio->setMicMute(static_cast<uint8_t>(s.value)); break;
        case ECHO_OFF: m_audio->setEchoCancellerOff(static_cast<uint8_t>(s.value)); break;
        }
        // Reading the text and the events also empties them, which keeps each step's expectation
        // separate. An empty chip text is a real expectation: repeating mode 4 in step 20 must
        // write nothing at all.
        EXPECT_EQ(s.chip, m_proc.take()) << "step " << n;
        EXPECT_EQ(s.events, takeEvents()) << "step " << n;
    }
}

// Volumes and gains are stored first, so the empty chip text is due to the missing mode and not to
// missing values. The volume step must not start the save timer either.
TEST_F(MirthAudioTest, NothingReachesTheChipBeforeTheFirstMode)
{
    configure();
    m_audio->applyVolumes();
    m_audio->applyMicGains();
    m_audio->changeVolume(0);
    m_audio->changeMicGain(0);
    EXPECT_EQ("", m_proc.take());
    EXPECT_FALSE(m_audio->saveTimer().isRunning());
    EXPECT_EQ(Mirth::MODE_NOT_INITIALIZED, m_audio->mode());
}

TEST_F(MirthAudioTest, UnknownFirstModeSwitchesNothingOn)
{
    // Paths never set by a mode are not "on": only the switch-off commands are written.
    configure();
    // In the step table the same mode 12 also writes "2 2 -4", "21 6 1" and "21 3 1", because mode
    // 4 had set paths before it. Here no mode came before.
    m_audio->setAudioMode(12);
    EXPECT_EQ(kAllOff, m_proc.take());
}

// One volume step from a known level. Direction 0 raises, 1 lowers and the 2 of the last row
// changes nothing; saved means that the save timer runs afterwards, which goes with a changed
// level only.
struct VolumeCase {
    const char *name;
    uint8_t mode;
    int setting;
    int before;
    uint8_t direction;
    std::string chip;
    int after;
    bool saved;
    int silencedAfter;
};

// The ringtone goes from 0 to 16, but the handset stops at 1, so a call cannot be turned down to
// nothing. Ringtone 0 sets the silenced flag, and the step from 0 to 1 clears it.
TEST_F(MirthAudioTest, VolumeStepsStopAtTheirLimitsAndSilenceTheRinger)
{
    const VolumeCase cases[] = {
        {"standby 1 down", 0, Mirth::VOLUME_RINGTONE, 1, 1, "1 4 0\n", 0, true, 1},
        {"standby 0 down", 0, Mirth::VOLUME_RINGTONE, 0, 1, "", 0, false, 1},
        {"standby silenced up", 0, Mirth::VOLUME_RINGTONE, 0, 0, "1 4 1\n", 1, true, 0},
        {"standby 16 up", 0, Mirth::VOLUME_RINGTONE, 16, 0, "", 16, false, 0},
        {"handset 1 down", 2, Mirth::VOLUME_HANDSET, 1, 1, "", 1, false, 0},
        {"handset 2 down", 2, Mirth::VOLUME_HANDSET, 2, 1, "1 1 1\n", 1, true, 0},
        {"handset 15 up", 2, Mirth::VOLUME_HANDSET, 15, 0, "1 1 16\n", 16, true, 0},
        {"handset 16 up", 2, Mirth::VOLUME_HANDSET, 16, 0, "", 16, false, 0},
        {"handset other direction", 2, Mirth::VOLUME_HANDSET, 5, 2, "", 5, false, 0},
    };
    for (const VolumeCase &c : cases) {
        // Replaces the controller for each row, so that neither a running save timer nor the
        // silenced flag carries over from the row before.
        SetUp();
        // Gives the handset rows an audible ringer, so their expected silenced flag is 0. In the
        // ringtone rows the next line overwrites this value.
        m_audio->setVolume(Mirth::VOLUME_RINGTONE, 5);
        m_audio->setVolume(c.setting, c.before);
        m_audio->setAudioMode(c.mode);
        m_proc.take();
        m_audio->changeVolume(c.direction);
        EXPECT_EQ(c.chip, m_proc.take()) << c.name;
        EXPECT_EQ(c.after, m_audio->volume(c.setting)) << c.name;
        EXPECT_EQ(c.saved, m_audio->saveTimer().isRunning()) << c.name;
        EXPECT_EQ(c.silencedAfter, m_audio->ringerSilenced()) << c.name;
    }
}

// Gains run from -9 to 9: a step up from 8 writes 9, and a further one writes nothing. A gain that
// was not set stays so, because there is no value to step from.
TEST_F(MirthAudioTest, GainStepsStayWithinNineDecibels)
{
    const struct {
        int before;
        uint8_t direction;
        std::string chip;
        int after;
    } cases[] = {
        {8, 0, "2 1 9\n", 9},  {9, 0, "", 9},   {-8, 1, "2 1 -9\n", -9},
        {-9, 1, "", -9},       {0, 2, "", 0},   {Audio::kGainNotSet, 0, "", Audio::kGainNotSet},
    };
    for (const auto &c : cases) {
        SetUp();
        m_audio->setMicGain(Mirth::DEVICE_HANDSET, c.before);
        m_audio->setAudioMode(Mirth::MODE_HANDSET);
        // The mode switch has written its own paths and perhaps a gain; only the text of the
        // single gain step may remain for the comparison.
        m_proc.take();
        m_audio->changeMicGain(c.direction);
        // The direction is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(c.chip, m_proc.take()) << c.before << " dir " << int(c.direction);
        EXPECT_EQ(c.after, m_audio->micGain(Mirth::DEVICE_HANDSET));
    }
}

// This test sees only that the timer has stopped; the bus test of mode switches checks that the
// value reaches the configuration.
TEST_F(MirthAudioTest, ModeSwitchWritesAPendingSaveAtOnce)
{
    configure();
    m_audio->setAudioMode(Mirth::MODE_HANDSET);
    m_audio->changeVolume(0);
    // Without a timer running at this point, the last check would pass even if the mode switch did
    // nothing about the save.
    ASSERT_TRUE(m_audio->saveTimer().isRunning());
    m_audio->setAudioMode(Mirth::MODE_HANDSFREE);
    EXPECT_FALSE(m_audio->saveTimer().isRunning());
}

TEST_F(MirthAudioTest, RingtoneNamesStayInTheirDirectory)
{
    // The name with a NUL is given its length of 13: 8 characters, the NUL and 4 more. Built
    // without a length it would end at the NUL and become the accepted "ring.wav".
    const struct {
        std::string name;
        bool safe;
    } names[] = {
        {"Classic.wav", true},
        {"my ring-tone (2).wav", true},
        {"", false},
        {"../../etc/passwd", false},
        {"sub/ring.wav", false},
        {"/etc/shadow", false},
        {"..", false},
        {"ring..wav", false},
        {"-rf", false},
        {std::string("ring.wav\0../x", 13), false},
        {std::string(1100, 'a'), false},
    };
    for (const auto &n : names) {
        EXPECT_EQ(n.safe, Mirth::RingtonePath::isSafeName(n.name)) << n.name;
        EXPECT_EQ(n.safe ? "/usr/sound/ringtones/" + n.name : "", Mirth::RingtonePath::devicePath(n.name));
        // A refused name never reaches the back-end; a safe one does, unchanged.
        m_audio->playTone(Mirth::TONE_RINGTONE, n.name);
        size_t played = 0;
        for (const std::string &e : takeEvents()) {
            // Only the playFile events count here, since a tone request may record other
            // operations as well.
            if (e.find("playFile") == 0) {
                ++played;
                EXPECT_EQ("playFile " + n.name, e);
            }
        }
        EXPECT_EQ(n.safe ? 1u : 0u, played) << n.name;
    }
    EXPECT_EQ(-1, m_audio->playTone(Mirth::TONE_RINGTONE, "../x"));
}

TEST_F(MirthAudioTest, PlaybackStateStartsStoppedAndStopWithNothingPlayingDoesNothing)
{
    // The length of 9 is 7 letters, a NUL and a newline; without it the string would stop at the
    // NUL.
    EXPECT_EQ(std::string("stopped\0\n", 9), phone_test::readFile(phone_test::rootPath("/tmp/.sound_playback_state")));
    m_audio->stopTone();
    m_audio->stopDTMF();
    EXPECT_TRUE(takeEvents().empty());
}

}  // namespace
