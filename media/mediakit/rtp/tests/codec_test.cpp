// Codecs: G.711 conversion, the codec-number factory, and a tone through each codec.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_probe.h"
#include "mediakit/g711.h"
#include "plc.h"
#include "mediakit/codec_factory.h"

using namespace mediakit;
using mediakit_test::ToneSource;
using mediakit_test::toneShare;

// Checks the audio codecs from single G.711 samples up to whole packets. The G.711 conversions are
// compared with fixed codes, then codecs made by the factory carry a 700 Hz sine through encode
// and decode, and the energy left at that frequency decides whether the audio survived. Further
// tests feed in payload lengths that must be refused, run Opus at several packet times, and drive
// the loss concealer directly through a loss and a recovery. Codecs and concealer keep state
// between calls, so the packet order within a test matters.
TEST(G711, KnownCodesAndIdempotentRoundTrip)
{
    // Reference points of the ITU tables.
    EXPECT_EQ(alawToLinear(0xD5), 8);
    EXPECT_EQ(alawToLinear(0x55), -8);
    EXPECT_EQ(alawToLinear(0xAA), 32256);
    EXPECT_EQ(alawToLinear(0x2A), -32256);
    EXPECT_EQ(ulawToLinear(0xFF), 0);
    EXPECT_EQ(ulawToLinear(0x80), 32124);
    EXPECT_EQ(ulawToLinear(0x00), -32124);
    // A-law has no code for zero: silence becomes 0xD5, which decodes to 8.
    EXPECT_EQ(linearToAlaw(0), 0xD5);
    EXPECT_EQ(linearToUlaw(0), 0xFF);
    EXPECT_EQ(linearToUlaw(32767), 0x80);
    EXPECT_EQ(linearToUlaw(-32768), 0x00);
    // Full scale lies beyond the last A-law step, so 32767 comes back as 32256.
    EXPECT_EQ(linearToAlaw(32767), 0xAA);
    EXPECT_EQ(linearToAlaw(-32768), 0x2A);
    // Every code decodes to a value that encodes back to the same code (mu-law 0x7F and
    // 0xFF are both zero).
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(linearToAlaw(alawToLinear(static_cast<uint8_t>(c))), c) << "A-law " << c;
        if (c != 0x7F) {
            EXPECT_EQ(linearToUlaw(ulawToLinear(static_cast<uint8_t>(c))), c) << "mu-law " << c;
        }
    }
    // Encoding is monotonic: a louder sample never gets a quieter code.
    int last = -40000;
    // An int counter can pass 32767 and end the loop, where an int16_t could not.
    for (int v = -32768; v <= 32767; v += 7) {
        int decoded = alawToLinear(linearToAlaw(static_cast<int16_t>(v)));
        EXPECT_GE(decoded, last);
        last = decoded;
    }
}

// Covers gaps between the valid numbers as well as values below and above the range; both the name
// lookup and the factory must return null.
TEST(CodecFactory, RefusesNumbersWithoutCodec)
{
    for (int n : {0, 4, 5, 7, 10, 11, 12, 13, 14, 19, 24, -1, 1000}) {
        EXPECT_EQ(codecIdForNumber(n), nullptr) << n;
        EXPECT_EQ(createCodec(n, 96), nullptr) << n;
    }
}

struct CodecCase {
    int number;
    // Payload type handed to the factory. PCMA, PCMU and G722 are given 99 and must still report
    // their static types 8, 0 and 9, while G726 and OPUS must report the one given.
    int rowPt;
    const char *id;
    int pt;
    int rate;
    // Differs from the sample rate for OPUS, whose RTP clock is 48000 at either rate, and for
    // G722, which samples at 16000 but counts at 8000.
    int rtpClock;
    double minShare;  // tone share that survives coding
};

class CodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecRoundTrip, PropertiesAndToneSurvives)
{
    const CodecCase &c = GetParam();
    auto codec = createCodec(c.number, c.rowPt);
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->name(), c.id);
    EXPECT_STREQ(codecIdForNumber(c.number), c.id);
    EXPECT_EQ(codec->payloadType(), c.pt);
    EXPECT_EQ(codec->sampleRate(), c.rate);
    EXPECT_EQ(codec->rtpClockRate(), c.rtpClock);

    // 160 samples at 8000 Hz, 320 at 16000 Hz.
    const int packet = c.rate / 50;  // 20 ms
    ToneSource tone(700, c.rate);
    std::vector<int16_t> out;
    std::vector<int16_t> in(packet);
    std::vector<int16_t> pcm(6000);
    uint8_t payload[1500];
    for (int i = 0; i < 25; ++i) {
        tone.fill(in.data(), packet);
        int len = codec->encode(in.data(), packet, payload, sizeof(payload));
        ASSERT_GT(len, 0);
        EXPECT_EQ(codec->payloadSamples(payload, len), packet);
        int n = codec->decode(payload, len, pcm.data(), static_cast<int>(pcm.size()));
        ASSERT_EQ(n, packet);
        // The first five packets, 100 ms, are left out while the codec settles. The other 20 give
        // 400 ms, which holds 280 whole cycles of 700 Hz.
        if (i >= 5)
            out.insert(out.end(), pcm.begin(), pcm.begin() + n);
    }
    EXPECT_GT(toneShare(out, 700, c.rate), c.minShare);
    // Guards against a broad or distorted spectrum: little energy may appear at a frequency that
    // was never sent.
    EXPECT_LT(toneShare(out, 1500, c.rate), 0.05);

    // Concealment continues the audio rather than leaving garbage or silence at once.
    std::vector<int16_t> hidden(c.rate / 100, 12345);
    codec->conceal(hidden.data(), static_cast<int>(hidden.size()));
    // The buffer was filled with 12345, so one left untouched breaks the upper bound and silence
    // breaks this one. The tone itself has an RMS of about 5657.
    EXPECT_GT(mediakit_test::rms(hidden), 100);
    EXPECT_LT(mediakit_test::rms(hidden), 12000);

    // Encoding refuses lengths that are no whole frame or do not fit.
    if (c.number > 2) {
        // Numbers 1 and 2 are G.711, where one sample is one byte and any count is whole.
        // Elsewhere 7 samples do not fill a unit; in G726_24 they make 21 bits, not whole bytes.
        EXPECT_EQ(codec->encode(in.data(), 7, payload, sizeof(payload)), -1);
    }
    EXPECT_EQ(codec->encode(in.data(), packet, payload, 0), -1);
}

// The last argument builds test names such as number15, since names must be unique and
// alphanumeric. The share demanded falls with the codec's fidelity, from 0.95 for G.711 to 0.6 for
// G729.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecRoundTrip,
    ::testing::Values(CodecCase{1, 99, "PCMA", 8, 8000, 8000, 0.95}, CodecCase{2, 99, "PCMU", 0, 8000, 8000, 0.95},
                      CodecCase{3, 18, "G729", 18, 8000, 8000, 0.6}, CodecCase{6, 18, "G729", 18, 8000, 8000, 0.6},
                      CodecCase{8, 111, "G726_24", 111, 8000, 8000, 0.8},
                      CodecCase{9, 112, "G726_32", 112, 8000, 8000, 0.9},
                      CodecCase{15, 107, "OPUS", 107, 8000, 48000, 0.8},
                      CodecCase{16, 107, "OPUS", 107, 8000, 48000, 0.8},
                      CodecCase{17, 107, "OPUS", 107, 16000, 48000, 0.8},
                      CodecCase{18, 107, "OPUS", 107, 16000, 48000, 0.8},
                      CodecCase{20, 99, "G722", 9, 16000, 8000, 0.9}, CodecCase{23, 99, "G722", 9, 16000, 8000, 0.9}),
    [](const ::testing::TestParamInfo<CodecCase> &info) { return "number" + std::to_string(info.param.number); });

TEST(CodecPayloads, MalformedPayloadsAreRefused)
{
    uint8_t junk[64];
    std::memset(junk, 0x5A, sizeof(junk));
    int16_t pcm[4000];
    struct Case {
        int number;
        int len;
    } cases[] = {
        {3, 7},   // G.729: neither whole 10-byte frames nor a 2-byte SID tail
        {8, 10},  // G.726-24: 80 bits is no whole number of 3-bit codewords
        {1, 0},
    };
    for (const Case &c : cases) {
        auto codec = createCodec(c.number, 100);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->payloadSamples(junk, c.len), -1) << c.number;
        EXPECT_EQ(codec->decode(junk, c.len, pcm, 4000), -1) << c.number;
    }
    // A G.729 payload of two frames and a SID frame is 240 samples.
    auto g729 = createCodec(3, 18);
    // 22 bytes split into 10 + 10 + 2, and the SID tail counts for 80 samples like a full frame.
    EXPECT_EQ(g729->payloadSamples(junk, 22), 240);
    // Output too small for the payload: refused, not overrun.
    auto pcma = createCodec(1, 8);
    // 64 bytes of PCMA need room for 64 samples, twice what is offered.
    EXPECT_EQ(pcma->decode(junk, 64, pcm, 32), -1);
}

TEST(CodecPayloads, OpusPacketTimesOutsideNativeFrameSizes)
{
    auto opus = createCodec(17, 107);
    ASSERT_NE(opus, nullptr);
    // Sized for the longest case, 90 ms at 16 samples per millisecond, or 1440 samples.
    std::vector<int16_t> in(16 * 90, 1000);
    std::vector<int16_t> out(6000);
    uint8_t payload[1500];
    // Opus has no 30 or 90 ms frame, so those packets must hold several frames. One codec instance
    // serves all four lengths, which also tests changing the length in mid-stream.
    for (int ms : {10, 30, 60, 90}) {
        ToneSource tone(500, 16000);
        tone.fill(in.data(), 16 * ms);
        int len = opus->encode(in.data(), 16 * ms, payload, sizeof(payload));
        ASSERT_GT(len, 0) << ms;
        EXPECT_EQ(opus->payloadSamples(payload, len), 16 * ms);
        EXPECT_EQ(opus->decode(payload, len, out.data(), static_cast<int>(out.size())), 16 * ms);
    }
}

TEST(Plc, RepeatsThePitchFadesOutAndFadesBackIn)
{
    for (int rate : {8000, 16000}) {
        Plc plc(rate);
        ToneSource tone(250, rate);
        std::vector<int16_t> frame(rate / 50);
        // 100 ms of history, in which the pitch period is 32 samples at 8000 Hz and 64 at 16000
        // Hz.
        for (int i = 0; i < 5; ++i) {
            tone.fill(frame.data(), static_cast<int>(frame.size()));
            plc.received(frame.data(), static_cast<int>(frame.size()));
        }
        const int ms = rate / 1000;
        std::vector<int16_t> lost(80 * ms);
        // In two calls, as the stream asks for 10 ms at a time.
        plc.conceal(lost.data(), 10 * ms);
        plc.conceal(lost.data() + 10 * ms, 70 * ms);
        std::vector<int16_t> first(lost.begin(), lost.begin() + 20 * ms);
        EXPECT_GT(toneShare(first, 250, rate), 0.9) << rate;
        std::vector<int16_t> firstTen(lost.begin(), lost.begin() + 10 * ms);
        // A sine of amplitude 8000 has an RMS of about 5657, so the first 10 ms must still be near
        // full level.
        EXPECT_NEAR(mediakit_test::rms(firstTen), 8000 / std::sqrt(2.0), 800) << rate;
        // The fade must have reached exact zero by 60 ms into the loss.
        for (int i = 60 * ms; i < 80 * ms; ++i)
            ASSERT_EQ(lost[i], 0) << rate << " at " << i;

        std::vector<int16_t> back(rate / 100, 8000);
        plc.received(back.data(), static_cast<int>(back.size()));
        // received() edits the buffer in place after a loss: a constant 8000 must start below 2000
        // and be back at full level by the end of these 10 ms.
        EXPECT_LT(back[0], 8000 / 4);
        EXPECT_EQ(back.back(), 8000);
    }
}
