// The codec chip stand-in: the commands the media engine writes for its audio modes, mute and
// volume keys, turned into the microphone's and the speaker's gain, and the command file
// followed as it grows and when a new run empties it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chip_file.h"
#include "codec_chip.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using simsound::ChipFile;
using simsound::CodecChip;

namespace {

double db(double gain)
{
    return 20 * std::log10(gain);
}

// -INFINITY: silent.
void expectDb(double expected, double gain, const char *what)
{
    if (std::isinf(expected))
        EXPECT_EQ(0, gain) << what;
    else
        EXPECT_NEAR(expected, db(gain), 0.01) << what;
}

void appendFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::app) << text;
}

TEST(CodecChip, CommandsSetTheMicrophoneAndSpeakerGain)
{
    // Each row applies its lines to a chip in its reset state.
    const struct {
        const char *what;
        std::vector<std::string> lines;
        double micDb;
        double speakerDb;
    } cases[] = {
        {"reset state", {}, 0, 0},
        // Handsfree mode at volume 5: all paths off, then the mode's own on.
        {"handsfree call",
         {"21 1 0", "21 2 0", "21 3 0", "21 5 0", "21 4 0", "21 6 0", "2 3 0", "1 2 5", "21 4 1", "21 2 1"},
         0,
         -16.5},
        // Mute: every microphone off, the speaker unchanged.
        {"muted", {"21 1 0", "21 3 0", "1 2 5", "21 5 0", "21 4 0", "21 6 0"}, -INFINITY, -16.5},
        {"unmuted", {"21 5 0", "21 4 0", "21 6 0", "21 4 1"}, 0, 0},
        {"volume 1", {"1 2 1", "21 1 0", "21 3 0"}, 0, -22.5},
        {"volume 16", {"1 2 16", "21 1 0", "21 3 0"}, 0, 0},
        {"ring tone silenced on the loudspeaker", {"21 1 0", "21 3 0", "1 4 0"}, 0, -INFINITY},
        {"every speaker off", {"21 1 0", "21 2 0", "21 3 0"}, 0, -INFINITY},
        // Group listening sets every speaker; the louder path on is what is heard.
        {"group listening", {"1 1 3", "1 5 9", "21 3 0"}, 0, -10.5},
        {"handset at 3, headset at 12", {"21 2 0", "1 1 3", "1 3 12"}, 0, -6},
        // Gains per microphone: Handset register 1 on path 5, Headset 2 on 6, Handsfree 3 on 4.
        {"headset microphone -3 dB", {"21 5 0", "21 4 0", "2 2 -3", "2 1 6"}, -3, 0},
        {"handset microphone +6 dB", {"21 6 0", "21 4 0", "2 2 -3", "2 1 6"}, 6, 0},
        {"handsfree microphone -9 dB", {"21 6 0", "21 5 0", "2 3 -9"}, -9, 0},
        // What the chip does not take changes nothing.
        {"refused lines and the side-tone stop",
         {"21 7 0", "21 0 0", "21 4 2", "1 6 3", "1 2 17", "1 2 -1", "2 4 0", "2 1 10", "2 1 -10", "3 1 1", "21 4",
          "21 4 0 0", "21 4 x", "21 4 0x", "", "9 5"},
         0,
         0},
    };
    for (const auto &c : cases) {
        CodecChip chip;
        for (const std::string &line : c.lines)
            chip.apply(line);
        expectDb(c.micDb, chip.microphoneGain(), c.what);
        expectDb(c.speakerDb, chip.speakerGain(), c.what);
    }

    CodecChip chip;
    for (const char *bad : {"21 7 0", "1 2 17", "2 1 10", "21 4 x", "21 4 0 0", ""})
        EXPECT_FALSE(chip.apply(bad)) << bad;
    for (const char *good : {"21 4 0", "1 4 0", "2 2 -3", " 21  6 1 ", "9 5"})
        EXPECT_TRUE(chip.apply(good)) << good;
}

TEST(CodecChip, VolumeStepsGoDownFromFullScaleAtSixteen)
{
    EXPECT_EQ(0, CodecChip::volumeGain(0));
    EXPECT_EQ(1, CodecChip::volumeGain(16));
    for (int level = 1; level < 16; ++level)
        EXPECT_NEAR(1.5, db(CodecChip::volumeGain(level + 1) / CodecChip::volumeGain(level)), 1e-9) << level;
}

TEST(CodecChip, SamplesAreScaledRoundedAndClipped)
{
    const std::vector<int16_t> in{0, 1000, -1000, 20000, -20000, 32767, -32768, 3};
    std::vector<unsigned char> raw;
    for (int16_t v : in) {
        raw.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) & 0xff));
        raw.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
    }
    simsound::scaleRawSamples(raw.data(), raw.size(), 2.0);
    const std::vector<int16_t> doubled{0, 2000, -2000, 32767, -32768, 32767, -32768, 6};
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(doubled[i], static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8))) << i;
    simsound::scaleRawSamples(raw.data(), raw.size(), 0.5);
    EXPECT_EQ(1000, static_cast<int16_t>(raw[2] | (raw[3] << 8)));
    simsound::scaleRawSamples(raw.data(), raw.size(), 0);
    for (unsigned char b : raw)
        EXPECT_EQ(0, b);
}

TEST(ChipFile, FollowsTheCommandsAsTheyAreAppended)
{
    phone_test::RunRoot root("chip-file");
    const std::string path = root.path("/audio");
    CodecChip chip;
    ChipFile file(path);
    EXPECT_FALSE(file.update(&chip)) << "no file yet";

    phone_test::writeFile(path, "21 5 0\n21 4 0\n21 6 0\n");
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(0, chip.microphoneGain());

    // A line whose newline is not written yet waits for it.
    appendFile(path, "21 4");
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(0, chip.microphoneGain());
    appendFile(path, " 1\n21 1 0\n21 3 0\n1 2 6\n");
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(1, chip.microphoneGain());
    EXPECT_NEAR(-15, db(chip.speakerGain()), 0.01);

    // A line no command is this long is dropped whole; the next one counts.
    appendFile(path, "21 4 0" + std::string(300, ' ') + "\n21 2 0\n");
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(1, chip.microphoneGain());
    EXPECT_EQ(0, chip.speakerGain());

    // A new run empties the file (or puts a new one in its place): the chip starts again.
    phone_test::writeFile(path, "21 6 0\n");
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(1, chip.microphoneGain());
    EXPECT_EQ(1, chip.speakerGain());
    phone_test::writeFile(path + ".new", "21 4 0\n21 5 0\n21 6 0\n");
    ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
    ASSERT_TRUE(file.update(&chip));
    EXPECT_EQ(0, chip.microphoneGain());

    // A second follower of the same file (a restarted feeder) sees the same chip.
    CodecChip again;
    ChipFile second(path);
    ASSERT_TRUE(second.update(&again));
    EXPECT_EQ(0, again.microphoneGain());
}

}  // namespace
