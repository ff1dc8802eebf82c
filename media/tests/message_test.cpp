// The command set: every accepted command reaches the audio controller with its fields
// read as laid out; short frames, wrong senders and unknown ids are handled.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <algorithm>
#include <vector>

#include <broker_msg.h>

#include "Audio.h"
#include "MirthTestSupport.h"
#include "calls_test_support.h"
#include "service/Message.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace mirth_test;
using Mirth::Audio;

namespace {

// Takes ints so that command numbers, character literals and values such as 255 mix in one list;
// each is cut to its low byte. bytes({131, '5', 0}) gives 131, 53, 0.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Command byte, then text (with its NUL), padded with NULs to size when size is larger.
std::vector<uint8_t> textFrame(int cmd, const std::string &text, size_t size = 0)
{
    // One byte for the command, the text by its counted length, one for the closing NUL. The text
    // may itself hold NULs: std::string("\0ring.wav", 9) gives an 11-byte frame whose byte 1 is 0
    // and whose name starts at byte 2.
    std::vector<uint8_t> v(1 + text.size() + 1, 0);
    v[0] = static_cast<uint8_t>(cmd);
    std::copy(text.begin(), text.end(), v.begin() + 1);
    // Only ever grows the frame: "123" takes 5 bytes and size 15 adds ten NULs, while a smaller
    // size cuts nothing off.
    if (v.size() < size)
        v.resize(size, 0);
    return v;
}

// The databases and the started state are set up once for the suite, the audio controller anew for
// each test. A test sends frames through dispatch(), then looks at the captured log and at the
// controller's state.
class MirthMessageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(calls_test::layoutDatabases(phone_test::RunRoot::shared().path()));
        // Only the id and the ports are set; the rest stays at the CallRows defaults. The frames
        // carrying the text "123" name this call.
        calls_test::CallRows call;
        call.id = 123;
        call.localPort = 40000;
        call.remotePort = 40002;
        ASSERT_EQ("", calls_test::addCall(phone_test::RunRoot::shared().path(), call));
        // The engine's start sequence is over: commands reach the controller at once.
        Mirth::Message::engineStarted();
    }

    void SetUp() override
    {
        phone_test::RunRoot::shared();
        // The controller's level object is handed a pointer to m_events, a fixture member, so the
        // list is still there when TearDown destroys the instance.
        m_audio = Audio::createInstance(std::make_unique<RecordingLevel>(&m_events));
        // Known starting points for the relative commands: one step up from 5 must give volume 6,
        // one step down from 0 must give gain -1.
        for (int setting = 0; setting < 5; ++setting)
            m_audio->setVolume(setting, 5);
        for (int device = 0; device < 3; ++device)
            m_audio->setMicGain(device, 0);
    }
    void TearDown() override { Audio::destroyInstance(); }

    // Hands one frame from src to the dispatcher, exactly as long as its payload.
    int dispatch(uint8_t src, const std::vector<uint8_t> &payload)
    {
        // The vector zeroes the whole buffer, so header fields not set below are 0.
        std::vector<uint8_t> raw(sizeof(broker_msg) + payload.size());
        auto *frame = reinterpret_cast<broker_msg *>(raw.data());
        frame->magic[0] = BROKER_MAGIC0;
        frame->magic[1] = BROKER_MAGIC1;
        frame->src = src;
        frame->dst = MODULE_MEDIA;
        // Counts the payload alone, without the header: bytes({123, 2}) gives 2.
        frame->len = static_cast<uint32_t>(payload.size());
        std::memcpy(frame->payload, payload.data(), payload.size());
        return m_message.processMessage(frame);
    }

    LogCapture m_log;
    ProcAudio m_proc;
    std::vector<std::string> m_events;
    Audio *m_audio = nullptr;
    Mirth::Message m_message;
};

struct Case {
    const char *name;
    uint8_t src;
    std::vector<uint8_t> payload;
    std::string logLine;                 // must appear ("" for none)
    std::function<bool(Audio &)> state;  // must hold afterwards (none: no check)
};

TEST_F(MirthMessageTest, AcceptedCommandsReachTheController)
{
    // The cases share one controller and run in order. The first selects the handset, which the
    // volume, gain and mute cases then act on. The start from the UI logs an update because the
    // start from VoIP came before it, and the canceller is turned off before it is turned back on.
    // A conference frame is 16 bytes: command, action, two call ids of four bytes with the low
    // byte first, and six zeros.
    const Case cases[] = {
        {"mode", MODULE_PHONE, bytes({123, 2}), "Set audio mode: Not initialized --> Handset",
         [](Audio &a) { return a.mode() == 2; }},
        {"volume up", MODULE_PHONE, bytes({124, 0}), "VolumeSetting=2 direction=0",
         [](Audio &a) { return a.volume(Mirth::VOLUME_HANDSET) == 6; }},
        {"gain down", MODULE_PHONE, bytes({125, 1}), "[Handset] Set microphone gain: -1 dB",
         [](Audio &a) { return a.micGain(Mirth::DEVICE_HANDSET) == -1; }},
        {"mute", MODULE_PHONE, bytes({126, 1}), "[Handset] Set microphone mute: On",
         [](Audio &a) { return a.mute() == 1; }},
        {"start RTP from VoIP", MODULE_VOIP, textFrame(127, "123"), "Start RTP, call_id 123", nullptr},
        {"start RTP from the UI", MODULE_PHONE, textFrame(127, "123", 15), "Update RTP for call id 123", nullptr},
        {"stop RTP", MODULE_VOIP, textFrame(128, "123", 15), "Stop RTP, call_id 123", nullptr},
        {"stop RTP of a call without a stream", MODULE_PHONE, textFrame(128, "77", 15), "RTP stop failed for 77",
         nullptr},
        {"call id without digits", MODULE_VOIP, textFrame(128, "abc"), "RTP stop failed for 0", nullptr},
        {"call id too large", MODULE_VOIP, textFrame(128, "99999999999999"), "RTP stop failed for 2147483647",
         nullptr},
        {"tone from VoIP", MODULE_VOIP, bytes({130, 2, 0}), "Play tone: Busy", nullptr},
        {"ring tone", MODULE_PHONE, textFrame(130, std::string("\0ring.wav", 9)), "Play tone: Ringtone", nullptr},
        {"ring tone outside its directory", MODULE_PHONE, textFrame(130, std::string("\0../../etc/passwd", 17)),
         "Ring-tone name refused", nullptr},
        {"DTMF from VoIP", MODULE_VOIP, bytes({131, '5', 0}), "Play DTMF: DTMF5 with Local method", nullptr},
        {"DTMF from the UI", MODULE_PHONE, bytes({131, '#', 3, 0, 0, 0}), "Play DTMF: Hash with Local method",
         [](Audio &a) { return a.dtmfDigit() == '#'; }},
        {"conference start", MODULE_VOIP, bytes({150, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Unable to start conference for calls: 7 <-> 9", nullptr},
        {"conference stop", MODULE_VOIP, bytes({150, 1, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Unable to stop conference for calls: 7 <-> 9", nullptr},
        {"echo canceller off", MODULE_CLI, bytes({153, 4}), "", [](Audio &a) { return a.echoCancellerOff(); }},
        {"echo canceller back on", MODULE_CONTROL, bytes({153, 0}), "", [](Audio &a) { return !a.echoCancellerOff(); }},
    };
    for (const Case &c : cases) {
        // Drops what earlier steps logged, so an old line cannot satisfy this case.
        m_log.take();
        EXPECT_EQ(c.payload[0], dispatch(c.src, c.payload)) << c.name;
        std::string log = m_log.take();
        EXPECT_NE(std::string::npos, log.find("Get message '")) << c.name;
        if (!c.logLine.empty()) {
            EXPECT_NE(std::string::npos, log.find(c.logLine)) << c.name << "\n" << log;
        }
        // Refused senders are logged with this word, so its absence shows that the command was
        // accepted.
        EXPECT_EQ(std::string::npos, log.find("ignored")) << c.name << "\n" << log;
        // A case with nullptr holds an empty std::function, and calling that would throw.
        if (c.state) {
            EXPECT_TRUE(c.state(*m_audio)) << c.name;
        }
    }
}

TEST_F(MirthMessageTest, QuietCommandsLogOnlyTheirReceipt)
{
    const struct {
        const char *name;
        uint8_t src;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"conference on hold", MODULE_VOIP, bytes({150, 2, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"stop tone with nothing playing", MODULE_VOIP, bytes({132, 0})},
        {"stop tone from the UI", MODULE_PHONE, bytes({132})},
        {"answer to a save", MODULE_CONFIG, bytes({10})},
        {"tone off", MODULE_PHONE, bytes({130, 255, 0})},
    };
    for (const auto &c : cases) {
        m_log.take();
        dispatch(c.src, c.payload);
        std::string log = m_log.take();
        // One newline means one log line, the receipt; a second would mean the command did or
        // refused something.
        EXPECT_EQ(1u, phone_test::countOf(log, "\n")) << c.name << "\n" << log;
    }
    // Checked once after the loop, so it covers every case as well as SetUp.
    EXPECT_TRUE(m_events.empty());
}

TEST_F(MirthMessageTest, ShortFramesWrongSendersAndUnknownIds)
{
    // A missing field reads as 0: mode 0.
    dispatch(MODULE_PHONE, bytes({123}));
    EXPECT_EQ(0, m_audio->mode());

    // The first frame would set mode 2 if it were let through, which the mode check after the loop
    // would show.
    const struct {
        uint8_t src;
        std::vector<uint8_t> payload;
        std::string logLine;
    } cases[] = {
        {MODULE_VOIP, bytes({123, 2}), "Message id 123 from 'VOIP module' ignored"},
        {MODULE_PHONE, bytes({150, 0, 1, 0, 0, 0, 2, 0, 0, 0}), "Message id 150 from 'Phone module' ignored"},
        {MODULE_PHONE, bytes({6, 0, 0, 0, 0}), "Message id 6 from 'Phone module' ignored"},
        {MODULE_PHONE, bytes({99, 1}), "Unknown message id - 99"},
    };
    for (const auto &c : cases) {
        m_log.take();
        // Ignored and unknown commands return their id just as accepted ones do, so only the log
        // line tells them apart.
        EXPECT_EQ(c.payload[0], dispatch(c.src, c.payload));
        EXPECT_NE(std::string::npos, m_log.take().find(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(0, m_audio->mode());
}

}  // namespace
