// The request store of a command handler with the 10 ms clock driven by the test: what is
// sent when, how answers, expiry, NUM reuse and termination release a waiting caller.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "console/ExtBaseCommand.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"

using namespace ExtConsole;
using console_test::RecordingLine;

namespace {

// Plays the parties around one command handler by hand: the sender with sendSegregateTLV(), the
// clock with queueTimerHandler() and the module with handleIncoming(). sendRequest() stores a
// packet under a NUM. With a holder it blocks its caller until an answer, the end of the tries,
// replacement or clearing releases it, so such requests run on a second thread; without one it
// returns at once. Writes land in the recording line, and packets passed to processPayload() are
// kept for the tests to read.
class RecordingHandler : public ExtBaseCommand {
public:
    using ExtBaseCommand::ExtBaseCommand;
    std::vector<PacketHandle> payloads;

protected:
    void processPayload(const PacketHandle &tlv) override { payloads.push_back(tlv); }
};

// NUM stays unset because the store hands it out. Wait and tries keep their defaults, which the
// tests below see as 20 ticks and two sends. The holder must outlive the request, since only its
// address is passed.
PacketHandle request(uint8_t op, const QByteArray &value = QByteArray(), ResponseHolder *holder = nullptr)
{
    PacketHandle h;
    h.cmd = 0;
    h.op = op;
    h.value = value;
    h.holder = holder;
    return h;
}

class ConsoleStoreTest : public ::testing::Test {
protected:
    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            handler.queueTimerHandler();
    }
    // One pass of the packet sender for this handler.
    void sendCycle() { handler.sendSegregateTLV(); }
    // Runs a waiting request on another thread; returns once it is stored.
    std::future<bool> waiting(PacketHandle h)
    {
        // Counted before the thread starts; read later, it might already include the new request
        // and the wait below would fail.
        const size_t before = handler.pending();
        auto result = std::async(std::launch::async, [this, h] { return handler.sendRequest(h); });
        EXPECT_TRUE(phone_test::waitFor([&] { return handler.pending() == before + 1; }, 5000));
        return result;
    }

    phone_test::LogCapture log;
    RecordingLine line;
    RecordingHandler handler{2, &line};
};

}  // namespace

TEST_F(ConsoleStoreTest, FireAndForgetIsSentTwiceTwoHundredMillisecondsApart)
{
    EXPECT_FALSE(handler.sendRequest(request(0)));
    EXPECT_GE(line.wakes(), 1) << "a stored request wakes the sender";
    sendCycle();
    ASSERT_EQ(1u, line.sent().size());
    EXPECT_EQ(2, line.sent()[0].first);
    // The length is given because a plain literal would end at its first zero: NUM 0, command 0,
    // OP 0 and no value.
    EXPECT_EQ(QByteArray("\x00\x00\x00", 3), line.sent()[0].second);
    ticks(19);
    sendCycle();
    EXPECT_EQ(1u, line.sent().size()) << "not due before 20 ticks";
    ticks(1);
    sendCycle();
    EXPECT_EQ(2u, line.sent().size());
    // Tick 40 in all: both tries are used up, so this pass writes nothing, but the request leaves
    // the store only on tick 41.
    ticks(20);
    sendCycle();
    EXPECT_EQ(1u, handler.pending()) << "kept until its wait ends";
    ticks(1);
    EXPECT_EQ(0u, handler.pending());
    EXPECT_EQ(2u, line.sent().size());
    // The logged word begins with U+0421, the Cyrillic letter that looks like a Latin C; a search
    // with the Latin one would fail.
    EXPECT_NE(std::string::npos, log.take().find("\u0421onsole 2 not responding NUM: 0, CMD: 0x0, OP 0x0"));
}

TEST_F(ConsoleStoreTest, AnswerAfterTheFirstSendReturnsItsValueAndStopsResending)
{
    ResponseHolder holder;
    auto result = waiting(request(3, "ping", &holder));
    sendCycle();
    ASSERT_EQ(1u, line.sent().size());
    const uint8_t num = static_cast<uint8_t>(line.sent()[0].second[0]);
    // An answer has the request's OP with 0x80 set, so OP 3 comes back as 0x83; NUM ties it to its
    // caller.
    PacketHandle answer = request(0x83, "pong");
    answer.num = num;
    handler.handleIncoming(answer);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(QByteArray("pong"), holder.value);
    EXPECT_EQ(0x83, holder.op);
    ticks(40);
    sendCycle();
    EXPECT_EQ(1u, line.sent().size());
    EXPECT_EQ(1u, handler.payloads.size()) << "the answer still reaches processPayload";
}

TEST_F(ConsoleStoreTest, UnansweredRequestIsSentTwiceThenTheCallerGetsFalse)
{
    ResponseHolder holder;
    auto result = waiting(request(1, QByteArray(), &holder));
    // Sending before each tick puts the first write at tick 0 and the second after 20. After 40
    // ticks the caller is still blocked, and tick 41 releases it.
    for (int tick = 0; tick < 40; tick++) {
        sendCycle();
        handler.queueTimerHandler();
    }
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(0)));
    handler.queueTimerHandler();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(result.get());
    EXPECT_EQ(2u, line.sent().size());
}

TEST_F(ConsoleStoreTest, AClockThatFellBehindChargesATryOnlyTheTimeSinceItsWrite)
{
    using Clock = std::chrono::steady_clock;
    ResponseHolder holder;
    PacketHandle h = request(1, QByteArray(), &holder);
    h.timeout = 500;
    auto result = waiting(h);
    sendCycle();
    // Two seconds behind, the clock catches up: the first try's 50 ticks are over, and a
    // pass that read the time before the second try was written charges it nothing.
    handler.queueTimerHandler(200, Clock::now() + std::chrono::seconds(2));
    // Taken before the second write. The pass below brings 150 ticks but carries this earlier
    // time, so none are charged to that try; charged in full they would exceed its 50.
    const Clock::time_point passTime = Clock::now();
    sendCycle();
    ASSERT_EQ(2u, line.sent().size());
    handler.queueTimerHandler(150, passTime);
    ASSERT_EQ(1u, handler.pending()) << "the second try was given up unwaited";
    PacketHandle answer = request(0x81, "late");
    answer.num = static_cast<uint8_t>(line.sent()[0].second[0]);
    handler.handleIncoming(answer);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(result.get()) << "the module's answer to the first try still counts";

    // The ticks after a write count as single ticks do: the wait, then one more.
    auto unanswered = waiting(request(1, QByteArray(), &holder));
    sendCycle();
    // The time given lies a second past the write, so all 20 ticks count.
    handler.queueTimerHandler(20, Clock::now() + std::chrono::seconds(1));
    sendCycle();
    handler.queueTimerHandler(20, Clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(1u, handler.pending());
    EXPECT_EQ(std::future_status::timeout, unanswered.wait_for(std::chrono::milliseconds(0)));
    handler.queueTimerHandler(1, Clock::now() + std::chrono::seconds(1));
    ASSERT_EQ(std::future_status::ready, unanswered.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(unanswered.get());
    EXPECT_EQ(4u, line.sent().size());
}

TEST_F(ConsoleStoreTest, TimeoutZeroWithOneRetryGoesOnceAndSilently)
{
    // With no wait and a single try the request is gone after one tick, and giving it up is not
    // logged.
    PacketHandle h = request(2);
    h.timeout = 0;
    h.retries = 1;
    handler.sendRequest(h);
    sendCycle();
    handler.queueTimerHandler();
    sendCycle();
    EXPECT_EQ(0u, handler.pending());
    EXPECT_EQ(1u, line.sent().size());
    EXPECT_EQ(std::string::npos, log.take().find("not responding"));
}

TEST_F(ConsoleStoreTest, TheTwoHundredFiftySeventhRequestReplacesTheFirstAndReleasesItsWaiter)
{
    ResponseHolder holder;
    auto first = waiting(request(1, QByteArray(), &holder));
    // NUM is one byte, so 256 requests fill the store: the waiting one holds 0 and these take 1 to
    // 255.
    for (int i = 1; i < 256; i++)
        handler.sendRequest(request(0));
    EXPECT_EQ(256u, handler.pending());
    EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(0)));
    // NUM wraps to 0 and the new request takes that slot; the old caller must be released or it
    // would block for good.
    handler.sendRequest(request(4));
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(first.get());
    EXPECT_EQ(256u, handler.pending());
    EXPECT_NE(std::string::npos, log.take().find("replace TLV with NUM: 0, CMD: 0, OP 4"));
}

TEST_F(ConsoleStoreTest, EventReachesProcessPayloadOnly)
{
    handler.sendRequest(request(0));
    PacketHandle event = request(1, "key");  // OP without 0x80: the module's own request
    event.cmd = 4;
    handler.handleIncoming(event);
    ASSERT_EQ(1u, handler.payloads.size());
    EXPECT_EQ(QByteArray("key"), handler.payloads[0].value);
    EXPECT_EQ(1u, handler.pending()) << "the store is not touched";
}

TEST_F(ConsoleStoreTest, PackableRequestsAreGatheredAndSingleOnesGoOneFrameEachInAscendingNum)
{
    for (int i = 0; i < 4; i++) {
        PacketHandle h = request(static_cast<uint8_t>(i));
        h.packable = (i % 2) == 1;
        handler.sendRequest(h);
    }
    QList<PacketHandle> packed;
    // Gathering counts as a send: both packets start their wait now, which is why the second call
    // finds nothing.
    handler.getMultiCommandTLV(packed);
    ASSERT_EQ(2, packed.size());
    EXPECT_EQ(1, packed[0].num);
    EXPECT_EQ(3, packed[1].num);
    EXPECT_EQ(nullptr, packed[0].holder);
    sendCycle();
    ASSERT_EQ(2u, line.sent().size());
    EXPECT_EQ(0, line.sent()[0].second[0]);
    EXPECT_EQ(2, line.sent()[1].second[0]);
    packed.clear();
    handler.getMultiCommandTLV(packed);
    EXPECT_TRUE(packed.empty()) << "not due again before their wait ends";
}

TEST_F(ConsoleStoreTest, ClearPackageQueueReleasesWaitersAndRefusesNewRequests)
{
    ResponseHolder holder;
    auto result = waiting(request(1, QByteArray(), &holder));
    handler.clearPackageQueue();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(result.get());
    ResponseHolder late;
    // Can run on the test's own thread despite the holder, because after clearing a request is
    // refused at once instead of blocking.
    EXPECT_FALSE(handler.sendRequest(request(1, QByteArray(), &late)));
    EXPECT_EQ(0u, handler.pending());
    const std::string text = log.take();
    EXPECT_NE(std::string::npos, text.find("clearPackageQueue: \u0421onsole 2 not responding NUM: 0"));
    EXPECT_NE(std::string::npos, text.find("sendRequest(): [Console 2] terminate"));
}
