// WAV player: files of several rates and encodings written by the test, played through the mixer.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "audio_test_util.h"
#include "mediakit/wav_player.h"
#include "testing/RunRoot.h"

using audiotest::playThroughBridge;
using audiotest::toneAmplitude;
using mediakit::WavPlayer;

namespace {

// Reference G.711 compressors, to check the player's expanders against.
uint8_t compressALaw(int16_t sample)
{
    int pcm = sample;
    const int sign = pcm >= 0 ? 0x80 : 0;
    // One's complement magnitude: -1 becomes 0 and -32768 becomes 32767, so both signs share the
    // range 0 to 32767.
    if (pcm < 0)
        pcm = -pcm - 1;
    static const int ends[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
    pcm >>= 3;  // 13-bit magnitude
    int seg = 0;
    // Finds the first segment whose end holds the magnitude. Sample 1000 is 125 after the shift;
    // the ends are 31, 63, 127, so seg is 2. The low four bits of 125 >> 2 are 15, giving code
    // 0x2F, and with the sign bit and the XOR the result is 0xFA. Segments 0 and 1 have the same
    // step, so both shift by 1.
    while (seg < 8 && pcm > ends[seg] >> 3)
        ++seg;
    uint8_t code;
    if (seg >= 8)
        code = 0x7F;
    else
        code = static_cast<uint8_t>((seg << 4) | ((seg < 2 ? pcm >> 1 : pcm >> seg) & 0x0F));
    // A-law sends every other bit inverted, hence 0x55. The sign bit is set for samples of zero
    // and above.
    return static_cast<uint8_t>((code | sign) ^ 0x55);
}

uint8_t compressMuLaw(int16_t sample)
{
    int pcm = sample >> 2;  // 14-bit
    // The final XOR inverts the code. 0xFF also sets the top bit for samples of zero and above;
    // 0x7F leaves it clear for negative ones.
    int mask = 0xFF;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    }
    if (pcm > 8159)
        pcm = 8159;
    // The bias of 33 puts the segment borders on powers of two, so the highest set bit gives the
    // segment. Sample 1000 is 250 here, 283 with the bias; 283 >> 6 is 4, which takes three shifts
    // to reach zero, so seg is 3. The low four bits of 283 >> 4 are 1, the code is 0x31 and the
    // result 0xCE.
    pcm += 0x21;
    int seg = 0;
    for (int v = pcm >> 6; v && seg < 8; v >>= 1)
        ++seg;
    const int code = (seg << 4) | ((pcm >> (seg + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

class AudioWavTest : public ::testing::Test {
protected:
    // Adds the slash, so callers pass a bare file name.
    std::string path(const std::string &name) const { return dir.path("/" + name); }

    phone_test::RunRoot dir{"audio_wav"};
};

struct RateCase {
    const char *name;
    int tag;  // 1 PCM, 6 A-law, 7 µ-law
    int rate;
    int channels;
};

// Half a second of 1 kHz at each rate and encoding, played once: heard for 0.5 s, then silence,
// with one end callback.
TEST_F(AudioWavTest, PlaysRatesAndEncodingsOnce)
{
    const RateCase cases[] = {
        {"pcm 8k", 1, 8000, 1},      {"pcm 16k", 1, 16000, 1},   {"pcm 44.1k", 1, 44100, 1},
        {"pcm 44.1k stereo", 1, 44100, 2}, {"a-law 8k", 6, 8000, 1}, {"mu-law 8k", 7, 8000, 1},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> tone = audiotest::sine(1000, c.rate, c.rate / 2, 10000);
        std::vector<int16_t> interleaved;
        for (int16_t s : tone)
            for (int ch = 0; ch < c.channels; ++ch)
                interleaved.push_back(ch == 0 ? s : static_cast<int16_t>(-s / 2 + s));  // right = s/2
        // PCM takes two bytes a sample, low byte first; G.711 takes one code byte a sample. One of
        // the two branches below fills data, depending on the tag.
        std::vector<uint8_t> data;
        if (c.tag == 1)
            data = audiotest::pcmBytes(interleaved);
        for (int16_t s : interleaved)
            if (c.tag != 1)
                data.push_back(c.tag == 6 ? compressALaw(s) : compressMuLaw(s));
        // c refers into the array, so the pointer difference is the case index and each case gets
        // its own file.
        const std::string file = path(std::string("tone") + std::to_string(&c - cases) + ".wav");
        audiotest::writeWav(file, c.tag, c.rate, c.channels, data);

        WavPlayer player;
        ASSERT_TRUE(player.open(file, false)) << player.lastError();
        EXPECT_EQ(player.clockRate(), c.rate);
        int ends = 0;
        player.setEndCallback([&] { ++ends; });
        // 800 ms is 80 ticks of 160 samples: 0.5 s of tone, then 0.3 s in which the player must
        // stay silent and not report the end again.
        const std::vector<int16_t> out = playThroughBridge(player, 800);
        ASSERT_EQ(out.size(), 80u * 160u);

        // Stereo is the mean of both channels: 0.75 of the left one here.
        const double expected = c.channels == 2 ? 7500 : 10000;
        std::vector<int16_t> heard(out.begin() + 1600, out.begin() + 6400);  // 0.1 .. 0.4 s
        EXPECT_NEAR(toneAmplitude(heard, 1000, 16000), expected, expected * 0.05);
        // 3 kHz is the third harmonic of the tone, which clipping or wrongly decoded samples would
        // raise.
        EXPECT_LT(toneAmplitude(heard, 3000, 16000), 200);
        // Starts 100 ms after the tone ends, leaving room for what the resampler still holds.
        std::vector<int16_t> after(out.begin() + 9600, out.end());  // from 0.6 s
        EXPECT_LT(audiotest::rms(after.data(), after.size()), 1.0);
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(player.finished());
    }
}

TEST_F(AudioWavTest, G711ExpansionMatchesTheCompressor)
{
    // Every code of both laws, decoded and compressed again, gives the code back.
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(i);
    for (int tag : {6, 7}) {
        const std::string file = path("codes" + std::to_string(tag) + ".wav");
        audiotest::writeWav(file, tag, 8000, 1, codes);
        // Reads through WavFile rather than the bridge, since resampling or mixing would alter the
        // samples and the codes could not match.
        mediakit::WavFile wav;
        std::string error;
        ASSERT_TRUE(wav.open(file, &error)) << error;
        int16_t pcm[256];
        ASSERT_EQ(wav.readMono(pcm, 256), 256);
        for (int i = 0; i < 256; ++i) {
            // Zero compresses to 0xFF in µ-law, so the other zero code, 0x7F, cannot come back.
            const uint8_t again = tag == 6 ? compressALaw(pcm[i]) : compressMuLaw(pcm[i]);
            // µ-law has two codes for zero.
            if (!(tag == 7 && pcm[i] == 0)) {
                EXPECT_EQ(again, i) << "law " << tag << " code " << i << " -> " << pcm[i];
            }
        }
    }
}

TEST_F(AudioWavTest, LoopsWithAnEndCallbackEachTime)
{
    // 105 ms at 8 kHz: the loop joins in the middle of a frame; 42 whole periods of 400 Hz.
    const std::string file = path("loop.wav");
    audiotest::writeWav(file, 1, 8000, 1, audiotest::pcmBytes(audiotest::sine(400, 8000, 840, 10000)));
    WavPlayer player;
    ASSERT_TRUE(player.open(file, true));
    int ends = 0;
    player.setEndCallback([&] { ++ends; });
    const std::vector<int16_t> out = playThroughBridge(player, 1000);
    EXPECT_EQ(ends, 9);  // 1 s holds nine whole passes of 105 ms (and the resampler's delay)
    EXPECT_FALSE(player.finished());
    // The last 200 ms include the joins at about 840 and 945 ms; a gap or phase jump there would
    // lower the 400 Hz amplitude.
    std::vector<int16_t> late(out.end() - 3200, out.end());
    EXPECT_NEAR(toneAmplitude(late, 400, 16000), 10000, 1000);
}

TEST_F(AudioWavTest, UnsetDataSizeTakesWhatTheFileHolds)
{
    const std::string file = path("stream.wav");
    // With a 64-bit long this value is not negative, so writeWav() puts it in the header as four
    // 0xFF bytes instead of the real 3200.
    audiotest::writeWav(file, 1, 16000, 1, audiotest::pcmBytes(audiotest::sine(1000, 16000, 1600, 5000)),
                        0xFFFFFFFF);
    mediakit::WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.open(file, &error)) << error;
    // 3200 bytes of mono 16-bit data are present, which makes 1600 frames whatever the header
    // claims.
    EXPECT_EQ(wav.frameCount(), 1600);
}

struct BadCase {
    const char *name;
    std::vector<uint8_t> bytes;  // empty: use make
    const char *error;
};

TEST_F(AudioWavTest, RefusesBadFilesWithAClearError)
{
    std::vector<uint8_t> good;
    {
        const std::string f = path("good.wav");
        audiotest::writeWav(f, 1, 8000, 1, audiotest::pcmBytes({1, 2, 3, 4}));
        std::FILE *in = std::fopen(f.c_str(), "rb");
        // 44 bytes of header plus four 16-bit samples.
        good.resize(52);
        ASSERT_EQ(std::fread(good.data(), 1, good.size(), in), 52u);
        std::fclose(in);
    }
    // Works on a copy, so each case differs from the good file only in its own patch. Offset plus
    // patch must stay within the 52 bytes; nothing checks it.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + at);
        return v;
    };
    // Offsets follow the header writeWav() produces: 16 fmt size, 20 tag, 22 channels, 24 rate, 32
    // block size, 34 bits, 40 data size, all little-endian. The 8-bit and 24-bit cases patch block
    // size and bits together, so that the two agree and the sample size is what gets refused. The
    // block size case sets 4 where mono 16-bit needs 2.
    const BadCase cases[] = {
        {"empty", {}, "not a RIFF WAVE file"},
        {"not riff", patched(0, {'R', 'I', 'F', 'X'}), "not a RIFF WAVE file"},
        {"not wave", patched(8, {'A', 'V', 'I', ' '}), "not a RIFF WAVE file"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), "has no fmt chunk"},
        {"fmt only", std::vector<uint8_t>(good.begin(), good.begin() + 36), "has no data chunk"},
        {"float", patched(20, {3, 0}), "unsupported format 3"},
        {"8-bit pcm", patched(32, {1, 0, 8, 0}), "unsupported sample size of 8 bits"},
        {"24-bit pcm", patched(32, {3, 0, 24, 0}), "unsupported sample size of 24 bits"},
        {"no channels", patched(22, {0, 0}), "unsupported channel count 0"},
        {"zero rate", patched(24, {0, 0, 0, 0}), "unsupported rate 0 Hz"},
        {"block size", patched(32, {4, 0}), "block size 4 does not match"},
        {"no samples", patched(40, {0, 0, 0, 0}), "holds no samples"},
        {"short fmt", patched(16, {8, 0, 0, 0}), "short fmt chunk"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string("bad") + std::to_string(&c - cases) + ".wav");
        // The empty case still creates a file, of zero bytes, so it is refused for its content; a
        // file that does not exist is tested at the end.
        std::FILE *out = std::fopen(file.c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
        std::fclose(out);
        WavPlayer player;
        EXPECT_FALSE(player.open(file, true));
        // A substring is enough, so the message may carry more, such as the path.
        EXPECT_NE(player.lastError().find(c.error), std::string::npos) << player.lastError();
        int16_t frame[160];
        // After a failed open the player must give no frame, even though looping was asked for.
        EXPECT_FALSE(player.getFrame(frame));
    }
    WavPlayer missing;
    EXPECT_FALSE(missing.open(path("none.wav"), false));
    EXPECT_NE(missing.lastError().find("cannot open"), std::string::npos);
}

}  // namespace
