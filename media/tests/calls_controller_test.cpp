// The audio controller's stream side against a recording back-end: stream slots and their
// eRtpStatus reports, the local conference, tones per type and country, DTMF methods and
// the playback-state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <phone/config_object.h>
#include <phone/config_text.h>
#include <phone/parley.h>

#include "Audio.h"
#include "MirthTestSupport.h"
#include "calls_test_support.h"
#include "service/Configuration.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using namespace mirth_test;
using namespace phone_test;
using Mirth::Audio;
using Mirth::Config;

namespace {

// Frames the controller sends, caught at the library call (linked with --wrap=MsgSend).
struct SentFrame {
    uint8_t dst;
    std::vector<uint8_t> payload;
};
// Global because the C function that fills it has no access to a fixture; SetUp clears it so that
// one test's frames do not reach the next.
std::vector<SentFrame> g_sent;

}  // namespace

// The linker sends calls of MsgSend here, and C linkage keeps the name as the linker expects it.
// The payload is copied because the buffer belongs to the caller, and the result 0 lets the
// controller carry on as after a successful send.
extern "C" int __wrap_MsgSend(const void *payload, uint8_t dst, uint32_t len)
{
    const auto *p = static_cast<const uint8_t *>(payload);
    g_sent.push_back({dst, std::vector<uint8_t>(p, p + len)});
    return 0;
}

namespace {

// Records the stream, tone and DTMF operations too; a start can be made to fail.
class StreamLevel : public RecordingLevel {
public:
    // The same vector goes to the base class and to this one, so operations recorded by either
    // stand in one common order.
    explicit StreamLevel(std::vector<std::string> *events) : RecordingLevel(events), m_events(events) {}

    bool failStart = false;
    // The value -1 matches no slot. It stays apart from failStart so that one stream of a
    // conference can fail while the other starts.
    int failStartSlot = -1;  // only this slot's starts fail
    bool failFile = false;

    // Puts all parameters on one line, which lets a test compare them with a single string. The
    // RTCP values are enabled, send interval, drop on time-out, receive time-out and XR, so
    // "1/5/1/30/0" is RTCP on, 5, drop, 30, no XR.
    void setStreamParams(int slot, const Mirth::RtpStreamParams &p) override
    {
        note("params " + std::to_string(slot) + " call " + std::to_string(p.callId) + " account " +
             std::to_string(p.account) + " rtcp " + std::to_string(p.rtcpEnabled) + "/" +
             std::to_string(p.rtcpTxInterval) + "/" + std::to_string(p.dropCallOnRtcpTimeout) + "/" +
             std::to_string(p.rtcpRxTimeout) + "/" + std::to_string(p.rtcpXr) + " port " +
             std::to_string(p.localPort));
    }
    int startStream(int slot) override
    {
        // Noted before the result is chosen, so a failed start still shows up in the events.
        note("startStream " + std::to_string(slot));
        return failStart || slot == failStartSlot ? -1 : 0;
    }
    int connectStreams(int a, int b) override { return note("connectStreams " + pair(a, b)); }
    int disconnectStreams(int a, int b) override { return note("disconnectStreams " + pair(a, b)); }
    int playTone(const Mirth::ToneEntry &e) override
    {
        return note("playTone " + std::to_string(e.tone) + " " + std::to_string(e.frequency) + " " +
                    std::to_string(e.onMs) + "/" + std::to_string(e.offMs));
    }
    int playFile(const char *name) override
    {
        note(std::string("playFile ") + name);
        return failFile ? -1 : 0;
    }
    // Only the slot is passed, with no digit, unlike the RFC 2833 call below; the digit itself
    // appears in the playDigit event before it.
    int startInbandDigit(int slot) override { return note("inband " + std::to_string(slot)); }
    int sendRfc2833Digit(int slot, char digit) override
    {
        return note("rfc2833 " + std::to_string(slot) + " " + std::string(1, digit));
    }
    int stopInbandDigit(int slot) override { return note("stopInband " + std::to_string(slot)); }

private:
    static std::string pair(int a, int b) { return std::to_string(a) + " " + std::to_string(b); }
    // Returns 0 so that an override can record its event and report success in one statement.
    int note(const std::string &event)
    {
        m_events->push_back(event);
        return 0;
    }
    std::vector<std::string> *m_events;
};

using Events = std::vector<std::string>;

// Tests the controller in this process: calls come from database rows, account settings from a
// configuration object, and the results are read from m_events, g_sent and m_log. These three
// gather output until taken, so a test empties them before the part it wants to check.
class CallsControllerTest : public ::testing::Test {
protected:
    // The databases are laid out once for the whole suite; SetUp only deletes the rows, so each
    // test has to add the calls it needs.
    static void SetUpTestSuite() { ASSERT_TRUE(calls_test::layoutDatabases(RunRoot::shared().path())); }

    void SetUp() override
    {
        sql("DELETE FROM RTP; DELETE FROM Calls;");
        auto level = std::make_unique<StreamLevel>(&m_events);
        // The pointer is taken before the move hands the back-end to the controller. It is good
        // until TearDown destroys the instance, and the tests use it to switch failures on and
        // off.
        m_level = level.get();
        m_audio = Audio::createInstance(std::move(level));
        // One account for each DTMF method, plus Account5 with a lower-case name that must not
        // match. Only Account1 has RTCP settings, so the streams of Account2 show zeros in their
        // place.
        applyConfig("config.VoIP.Accounts.Account1.DTMF Method Inband\n"
                    "config.VoIP.Accounts.Account1.RTP.RTCP Enable true\n"
                    "config.VoIP.Accounts.Account1.RTP.RTCP TxInterval 5\n"
                    "config.VoIP.Accounts.Account1.RTP.RTCP EnableDropCall true\n"
                    "config.VoIP.Accounts.Account1.RTP.RTCP RxTimeout 30\n"
                    "config.VoIP.Accounts.Account1.RTP.RTCP XR false\n"
                    "config.VoIP.Accounts.Account2.DTMF Method RFC2833\n"
                    "config.VoIP.Accounts.Account3.DTMF Method SIPInfo\n"
                    "config.VoIP.Accounts.Account4.DTMF Method SIPInfo+RFC2833\n"
                    "config.VoIP.Accounts.Account5.DTMF Method rfc2833\n");
        // Creating the controller and applying the configuration may have left events, frames and
        // log lines; the tests start from empty records.
        m_events.clear();
        g_sent.clear();
        m_log.take();
    }
    // The instance is not a member of the fixture, so it has to be destroyed here, while the event
    // vector its back-end points to still exists.
    void TearDown() override { Audio::destroyInstance(); }

    static void sql(const std::string &statements)
    {
        ASSERT_EQ("", calls_test::sql(RunRoot::shared().path(), statements));
    }

    // The local port tells the calls apart in the events.
    static void addCall(int id, int account)
    {
        calls_test::CallRows rows;
        rows.id = id;
        rows.account = account;
        // Each id gives its own even port, for example 20014 for call 7 and 20016 for call 8, so
        // the params event shows whether the right rows were read.
        rows.localPort = 20000 + 2 * id;
        rows.remotePort = 30000;
        ASSERT_EQ("", calls_test::addCall(RunRoot::shared().path(), rows));
    }

    // Takes the text through the same form as a notification: payload, then a loaded object, then
    // Config. postLoad follows load and comes before the object is applied, and the object is
    // freed here once Config has used it.
    static void applyConfig(const std::string &text)
    {
        std::vector<uint8_t> payload = config_text_to_payload(eNotify, text);
        ASSERT_FALSE(payload.empty()) << text;
        config_object *object = create_config_object(0);
        ASSERT_EQ(0, object->load(object, payload.data(), static_cast<uint32_t>(payload.size())));
        object->postLoad(object);
        Config::getInstance()->applyConfig(object);
        Config::freeConfigObject(object);
    }

    // The eRtpStatus frames sent since the last call, as "call:status".
    static std::vector<std::string> takeStatuses()
    {
        std::vector<std::string> out;
        for (const SentFrame &f : g_sent) {
            EXPECT_EQ(MODULE_PHONE, f.dst);
            // The 13 bytes are the command 129, four bytes of call id, one of status and seven
            // that must be zero.
            EXPECT_EQ(13u, f.payload.size());
            // A failed EXPECT does not stop the loop, so this check keeps the reads below from
            // running past the end of a short payload.
            if (f.payload.size() != 13 || f.payload[0] != 129)
                continue;
            int32_t call;
            // Copied with memcpy because the call id starts at byte 1, where an int32_t may not be
            // aligned.
            std::memcpy(&call, &f.payload[1], 4);
            out.push_back(std::to_string(call) + ":" + std::to_string(f.payload[5]));
            EXPECT_EQ(std::vector<uint8_t>(7, 0), std::vector<uint8_t>(f.payload.begin() + 6, f.payload.end()));
        }
        // Clears the list, so that a second call reports only frames sent in between.
        g_sent.clear();
        return out;
    }

    Events takeEvents()
    {
        Events out;
        out.swap(m_events);
        return out;
    }

    static std::string playbackState() { return readFile(rootPath("/tmp/.sound_playback_state")); }

    LogCapture m_log;
    ProcAudio m_proc;
    // The back-end holds the address of this vector, so it must outlive the controller; TearDown
    // runs before members are destroyed.
    Events m_events;
    StreamLevel *m_level = nullptr;
    Audio *m_audio = nullptr;
};

using Statuses = std::vector<std::string>;

TEST_F(CallsControllerTest, StreamsFillTwoSlotsAndReportEachStartAndStop)
{
    addCall(7, 1);
    addCall(8, 2);
    addCall(9, 1);

    EXPECT_EQ(0, m_audio->startRTP(7));
    // The values trace back to two sources: the RTCP part is Account1's configuration, and the
    // port is 20000 + 2 * 7 from the call's row.
    EXPECT_EQ((Events{"params 0 call 7 account 1 rtcp 1/5/1/30/0 port 20014", "startStream 0"}), takeEvents());
    EXPECT_EQ(Statuses{"7:1"}, takeStatuses());
    EXPECT_NE(std::string::npos, m_log.take().find("Start RTP, call_id 7"));

    EXPECT_EQ(0, m_audio->startRTP(8));
    EXPECT_EQ((Events{"params 1 call 8 account 2 rtcp 0/0/0/0/0 port 20016", "startStream 1"}), takeEvents());
    EXPECT_EQ(Statuses{"8:1"}, takeStatuses());

    // A third stream is refused without a report.
    EXPECT_EQ(-1, m_audio->startRTP(9));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(takeStatuses().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("RTP start failed for 9"));

    EXPECT_EQ(0, m_audio->stopRTP(7));
    EXPECT_EQ(Events{"stopStream 0"}, takeEvents());
    EXPECT_EQ(Statuses{"7:0"}, takeStatuses());
    EXPECT_NE(std::string::npos, m_log.take().find("Stop RTP, call_id 7"));
    EXPECT_EQ(nullptr, m_audio->stream(0));

    // The freed slot takes the next call.
    EXPECT_EQ(0, m_audio->startRTP(9));
    // Call 8 stays in slot 1 and call 9 takes slot 0: stopping a stream does not move the other
    // one.
    EXPECT_EQ("startStream 0", takeEvents().back());
    EXPECT_EQ(9, m_audio->stream(0)->callId);
    EXPECT_EQ(8, m_audio->stream(1)->callId);
    takeStatuses();

    // Call 42 has no stream, so the stop fails without touching the streams of calls 8 and 9.
    EXPECT_EQ(-1, m_audio->stopRTP(42));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(takeStatuses().empty());
    EXPECT_NE(std::string::npos, m_log.take().find("RTP stop failed for 42"));
}

TEST_F(CallsControllerTest, RepeatedStartRestartsTheStreamPossiblyInAnotherSlot)
{
    addCall(6, 1);
    addCall(7, 1);
    m_audio->startRTP(6);
    m_audio->startRTP(7);
    // Calls 6 and 7 took slots 0 and 1. Stopping 6 frees the lower slot, which sets up the move
    // tested below.
    m_audio->stopRTP(6);
    takeEvents();
    takeStatuses();
    m_log.take();

    // The old stream is stopped first and then the first free slot is taken, so call 7 moves from
    // slot 1 to slot 0. The phone module sees both halves, "7:0" and then "7:1".
    EXPECT_EQ(0, m_audio->startRTP(7));
    EXPECT_EQ((Events{"stopStream 1", "params 0 call 7 account 1 rtcp 1/5/1/30/0 port 20014", "startStream 0"}),
              takeEvents());
    EXPECT_EQ((Statuses{"7:0", "7:1"}), takeStatuses());
    EXPECT_NE(std::string::npos, m_log.take().find("Update RTP for call id 7"));
    EXPECT_EQ(nullptr, m_audio->stream(1));
}

// The two starts fail in different ways: call 7 had its rows but lost the one in Calls, and call
// 11 had none. Both must fail before a slot is taken, which is why slot 0 is still empty.
TEST_F(CallsControllerTest, CallWithoutItsRowsIsNotStartedAndNotReported)
{
    addCall(7, 1);
    sql("DELETE FROM Calls WHERE id = 7;");  // the call ended before its stream started
    EXPECT_EQ(-1, m_audio->startRTP(7));
    EXPECT_EQ(-1, m_audio->startRTP(11));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(takeStatuses().empty());
    EXPECT_EQ(2u, countOf(m_log.take(), "startRTP: Request RTP params failed"));
    EXPECT_EQ(nullptr, m_audio->stream(0));
}

// Unlike a call without rows, this one got as far as the back-end. The slot is therefore stopped
// again and a status of 0 is sent, so that the phone module does not take the stream for running.
TEST_F(CallsControllerTest, StreamThatDoesNotStartIsReportedStoppedAndFreesItsSlot)
{
    addCall(7, 1);
    m_level->failStart = true;
    EXPECT_EQ(-1, m_audio->startRTP(7));
    EXPECT_EQ((Events{"params 0 call 7 account 1 rtcp 1/5/1/30/0 port 20014", "startStream 0", "stopStream 0"}),
              takeEvents());
    EXPECT_EQ(Statuses{"7:0"}, takeStatuses());
    EXPECT_NE(std::string::npos, m_log.take().find("RTP start failed for 7"));
    EXPECT_EQ(nullptr, m_audio->stream(0));

    // The second start is reported as running, which it could not be if the failed one had left
    // the call half started.
    m_level->failStart = false;
    EXPECT_EQ(0, m_audio->startRTP(7));
    EXPECT_EQ(Statuses{"7:1"}, takeStatuses());
}

TEST_F(CallsControllerTest, ConferenceRestartsBothStreamsAndJoinsThem)
{
    addCall(7, 1);
    addCall(8, 2);
    m_audio->startRTP(7);
    m_audio->startRTP(8);
    m_audio->setEchoCancellerOff(1);
    takeEvents();
    takeStatuses();
    m_log.take();

    // The calls are handled in argument order, so call 8 in slot 1 restarts before call 7 in slot
    // 0, and the join is "1 0". Each stream is stopped, set up and started again in its own slot,
    // and the join comes last because it needs both running.
    EXPECT_EQ(0, m_audio->startConference(8, 7));
    EXPECT_EQ((Events{"forStandby", "forCall ec-off=1", "stopStream 1",
                      "params 1 call 8 account 2 rtcp 0/0/0/0/0 port 20016", "startStream 1", "stopStream 0",
                      "params 0 call 7 account 1 rtcp 1/5/1/30/0 port 20014", "startStream 0", "connectStreams 1 0"}),
              takeEvents());
    EXPECT_NE(std::string::npos, m_log.take().find("Start conference for call_id 8 and call_id 7"));
    EXPECT_TRUE(takeStatuses().empty()) << "the calls' streams did not change for the UI";

    EXPECT_EQ(0, m_audio->stopConference(7, 8));
    EXPECT_EQ(Events{"disconnectStreams 0 1"}, takeEvents());
    EXPECT_NE(std::string::npos, m_log.take().find("Stop conference for call_id 7 and call_id 8"));

    // A stream that does not come back after the restart is reported and left out.
    m_level->failStartSlot = 0;
    EXPECT_EQ(-1, m_audio->startConference(7, 8));
    const Events events = takeEvents();
    EXPECT_EQ("startStream 1", events.back());
    EXPECT_EQ(0u, std::count(events.begin(), events.end(), "connectStreams 0 1"));
    EXPECT_EQ(Statuses{"7:0"}, takeStatuses());
    EXPECT_EQ(nullptr, m_audio->stream(0));
    EXPECT_NE(std::string::npos, m_log.take().find("RTP start failed for 7"));

    // A call without a stream: nothing reaches the back-end.
    EXPECT_EQ(-1, m_audio->startConference(7, 9));
    EXPECT_EQ(-1, m_audio->stopConference(9, 8));
    EXPECT_TRUE(takeEvents().empty());
    const std::string log = m_log.take();
    EXPECT_NE(std::string::npos, log.find("Unable to start conference for calls: 7 <-> 9"));
    EXPECT_NE(std::string::npos, log.find("Unable to stop conference for calls: 9 <-> 8"));
}

// An event reads tone, frequency, then on and off times in milliseconds: busy is 425 Hz with 400
// on and 400 off. An unknown tone is logged but not played, and TONE_OFF does neither; all of them
// return 0.
TEST_F(CallsControllerTest, TonesPlayTheirCountrysEntries)
{
    const struct {
        uint8_t tone;
        const char *logLine;  // "" none
        Events events;
    } cases[] = {
        {Mirth::TONE_DIAL, "Play tone: Dial", {"playTone 1 425 0/0"}},
        {Mirth::TONE_BUSY, "Play tone: Busy", {"playTone 2 425 400/400"}},
        {Mirth::TONE_RINGBACK, "Play tone: Ringback", {"playTone 3 425 800/3200"}},
        {Mirth::TONE_CALL_WAITING, "Play tone: Call waiting", {"playTone 4 425 200/5000"}},
        {9, "Play tone: unknown", {}},
        {Mirth::TONE_OFF, "", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(0, m_audio->playTone(c.tone, ""));
        EXPECT_EQ(c.events, takeEvents()) << int(c.tone);
        const std::string log = m_log.take();
        // An empty string in the table means that the log itself must be empty, not just that a
        // line is missing.
        if (*c.logLine)
            EXPECT_NE(std::string::npos, log.find(c.logLine)) << log;
        else
            EXPECT_EQ("", log);
        EXPECT_EQ(std::string("stopped\0\n", 9), playbackState()) << int(c.tone);
    }
    // Tone 9 became the current tone although it played nothing, and the TONE_OFF request after it
    // did not reset that. This is why the stopTone below still reaches the back-end.
    EXPECT_EQ(9, m_audio->currentTone()) << "255 leaves the current tone alone";

    m_audio->stopTone();
    EXPECT_EQ(Events{"stopTone"}, takeEvents());

    // A country without a table plays nothing.
    m_audio->setToneCountry(3);
    EXPECT_NE(std::string::npos, m_log.take().find("Set tone country: unknown"));
    // The missing table is not an error for the caller: the result is 0, and only the empty events
    // show that the tone was not played.
    EXPECT_EQ(0, m_audio->playTone(Mirth::TONE_BUSY, ""));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(CallsControllerTest, RingToneFileAndThePlaybackStateFile)
{
    EXPECT_EQ(std::string("stopped\0\n", 9), playbackState()) << "written at start";

    // The ringer needs a volume above 0 here; with 0 the ring tone is skipped, as the end of this
    // test shows.
    m_audio->setVolume(Mirth::VOLUME_RINGTONE, 5);
    EXPECT_EQ(0, m_audio->playTone(Mirth::TONE_RINGTONE, "ring.wav"));
    EXPECT_EQ(Events{"playFile ring.wav"}, takeEvents());
    // The length is 16 characters of text, a NUL and a newline, 18 in all.
    EXPECT_EQ(std::string("playing ring.wav\0\n", 18), playbackState());
    EXPECT_NE(std::string::npos, m_log.take().find("Play tone: Ringtone"));

    // A tone in place of the file: the file no longer plays.
    EXPECT_EQ(0, m_audio->playTone(Mirth::TONE_RINGBACK, ""));
    EXPECT_EQ(std::string("stopped\0\n", 9), playbackState());
    takeEvents();

    m_audio->playTone(Mirth::TONE_RINGTONE, "other.wav");
    m_audio->stopTone();
    EXPECT_EQ((Events{"playFile other.wav", "stopTone"}), takeEvents());
    EXPECT_EQ(std::string("stopped\0\n", 9), playbackState());
    EXPECT_NE(std::string::npos, m_log.take().find("Stop tone"));

    // Nothing playing: no log, no back-end call.
    m_audio->stopTone();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ("", m_log.take());

    // A file that cannot play leaves "stopped".
    m_level->failFile = true;
    // After the failure the current tone is TONE_OFF again, so a later stopTone would find nothing
    // to stop.
    EXPECT_EQ(-1, m_audio->playTone(Mirth::TONE_RINGTONE, "missing.wav"));
    EXPECT_EQ(std::string("stopped\0\n", 9), playbackState());
    EXPECT_EQ(Mirth::TONE_OFF, m_audio->currentTone());
    m_level->failFile = false;
    takeEvents();

    // Names outside the ring-tone directory and a silenced ringer play nothing.
    EXPECT_EQ(-1, m_audio->playTone(Mirth::TONE_RINGTONE, "../../etc/passwd"));
    m_audio->setVolume(Mirth::VOLUME_RINGTONE, 0);
    EXPECT_EQ(0, m_audio->playTone(Mirth::TONE_RINGTONE, "ring.wav"));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(std::string("stopped\0\n", 9), playbackState());
}

TEST_F(CallsControllerTest, PlaybackStateFileThatCannotBeCreatedIsLogged)
{
    const std::string dir = rootPath("/tmp");
    const std::string moved = rootPath("/tmp-away");
    // Moving the directory away makes the file impossible to create, whatever rights the test runs
    // with.
    ASSERT_EQ(0, rename(dir.c_str(), moved.c_str()));
    m_audio->writePlaybackState("ring.wav");
    // Moved back before the log is checked, since the run root is shared and later tests expect
    // their state file there.
    EXPECT_EQ(0, rename(moved.c_str(), dir.c_str()));
    EXPECT_NE(std::string::npos, m_log.take().find("Unable to create file /tmp/.sound_playback_state"));
}

TEST_F(CallsControllerTest, DtmfGoesOutByTheAccountsMethod)
{
    addCall(7, 1);
    addCall(8, 1);
    // Both calls belong to account 1, yet the rows below use other accounts: the method comes from
    // the account passed to playDTMF, and the digit then goes to every running stream.
    m_audio->startRTP(7);
    m_audio->startRTP(8);
    // Each digit is also played locally for 100 ms. With SIP Info alone nothing goes to the
    // streams, and with SIP Info + RFC 2833 only the RFC 2833 part does. Accounts 0 and 9 have no
    // configuration and account 5 has an unmatched name, so all three fall back to Local. The
    // digit A is logged as unknown but still sent.
    const struct {
        char digit;
        int32_t account;
        const char *logLine;
        Events events;
    } cases[] = {
        {'5', 1, "Play DTMF: DTMF5 with Inband method, duration 100ms", {"playDigit 5 100", "inband 0", "inband 1"}},
        {'*', 2, "Play DTMF: Asterisk with RFC 2833 method", {"playDigit * 100", "rfc2833 0 *", "rfc2833 1 *"}},
        {'#', 4, "Play DTMF: Hash with RFC 2833 + SIP Info method", {"playDigit # 100", "rfc2833 0 #", "rfc2833 1 #"}},
        {'0', 3, "Play DTMF: DTMF0 with SIP Info method", {"playDigit 0 100"}},
        {'9', 5, "Play DTMF: DTMF9 with Local method", {"playDigit 9 100"}},  // names are case-sensitive
        {'1', 0, "Play DTMF: DTMF1 with Local method", {"playDigit 1 100"}},
        {'2', 9, "Play DTMF: DTMF2 with Local method", {"playDigit 2 100"}},
        {'A', 2, "Play DTMF: unknown with RFC 2833 method", {"playDigit A 100", "rfc2833 0 A", "rfc2833 1 A"}},
    };
    for (const auto &c : cases) {
        takeEvents();
        m_log.take();
        m_audio->playDTMF(c.digit, c.account);
        EXPECT_EQ(c.events, takeEvents()) << c.logLine;
        EXPECT_NE(std::string::npos, m_log.take().find(c.logLine)) << c.logLine;
        EXPECT_EQ(c.digit, m_audio->dtmfDigit());

        // The stop does not depend on the method: both streams get stopInband even when the digit
        // went out another way, and the local digit is stopped last.
        m_audio->stopDTMF();
        EXPECT_EQ((Events{"stopInband 0", "stopInband 1", "stopDigit"}), takeEvents()) << c.logLine;
        EXPECT_NE(std::string::npos, m_log.take().find("Stop DTMF"));
    }

    // Digit 0 plays nothing, and a stop with no digit does nothing.
    m_audio->playDTMF(0, 1);
    m_audio->stopDTMF();
    EXPECT_TRUE(takeEvents().empty());

    // Without streams the digit is only heard.
    m_audio->stopRTP(7);
    m_audio->stopRTP(8);
    takeEvents();
    // Account 2 uses RFC 2833, but with no stream to carry the digit only the local playDigit and
    // stopDigit remain.
    m_audio->playDTMF('3', 2);
    m_audio->stopDTMF();
    EXPECT_EQ((Events{"playDigit 3 100", "stopDigit"}), takeEvents());
}

}  // namespace
