// libparley against the real broker: groups, frame exchange, concurrency, reconnection, queue.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "phone/parley.h"
#include "phone/sundry.h"

using phone_test::BrokerProcess;
using phone_test::BusClient;
using phone_test::RunRoot;

namespace {

uint32_t u32_at(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

class ParleyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRoot::shared();
        ASSERT_TRUE(phone_test::fileExists(BrokerProcess::binary())) << BrokerProcess::binary();
        ASSERT_TRUE(broker_.start());
    }

    void TearDown() override
    {
        ModulePeerStop();
        broker_.stop();
    }

    // The test process is module 5 with the given group list.
    void start_peer(std::vector<uint8_t> groups)
    {
        ASSERT_EQ(0, InitLibParams(MODULE_VOIP, groups.data(), static_cast<int>(groups.size()), "/var/run/voip.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(3000));
    }

    // Takes frames until one arrives that is not filtered; checks no group ack leaks through.
    uint8_t *take(int timeout_ms = 2000)
    {
        uint8_t *f = GetMsgFromQueue(timeout_ms);
        if (f) {
            EXPECT_NE(eGroupRegisterAck, f[BROKER_HEADER_LEN]) << "group ack reached the caller";
        }
        return f;
    }

    BrokerProcess broker_;
};

TEST_F(ParleyTest, TwoClientsExchangeFramesDirectlyAndThroughGroups)
{
    start_peer({0x81, 0x8B, 0x00});
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(phone.join(0x81));

    // Library to module: header made by the library, payload unchanged.
    const uint8_t key[] = {80, 1, 2, 3};
    ASSERT_EQ(0, MsgSend(key, MODULE_PHONE, sizeof key));
    ASSERT_EQ(0, MsgSend(key, MODULE_PHONE, sizeof key));
    std::vector<uint8_t> f1, f2;
    ASSERT_TRUE(phone.recv(f1, 2000));
    ASSERT_TRUE(phone.recv(f2, 2000));
    ASSERT_EQ(16u, f1.size());
    EXPECT_EQ(BROKER_MAGIC0, f1[0]);
    EXPECT_EQ(BROKER_MAGIC1, f1[1]);
    EXPECT_EQ(MODULE_VOIP, f1[2]);
    EXPECT_EQ(MODULE_PHONE, f1[3]);
    EXPECT_EQ(4u, u32_at(&f1[4]));
    EXPECT_EQ(std::vector<uint8_t>(key, key + 4), std::vector<uint8_t>(f1.begin() + 12, f1.end()));
    EXPECT_GT(u32_at(&f2[8]), u32_at(&f1[8])) << "sequence numbers go up";

    // Module to library, directly and through both groups the library joined.
    ASSERT_TRUE(phone.send(MODULE_VOIP, {95, 9}, 41));
    ASSERT_TRUE(phone.send(0x8B, {121, 7}, 42));
    ASSERT_TRUE(phone.send(0x81, {92, 5}, 43));
    for (uint8_t cmd : {95, 121, 92}) {
        uint8_t *f = take();
        ASSERT_NE(nullptr, f) << "no frame with command " << int(cmd);
        const broker_msg *m = reinterpret_cast<const broker_msg *>(f);
        EXPECT_EQ(MODULE_PHONE, m->src);
        EXPECT_EQ(MODULE_VOIP, m->dst) << "group frames name the member as destination";
        EXPECT_EQ(2u, m->len);
        EXPECT_EQ(cmd, m->payload[0]);
        free(f);
    }

    // The raw client is in 0x81 too and got its own group frame back.
    std::vector<uint8_t> own;
    ASSERT_TRUE(phone.recv(own, 2000));
    EXPECT_EQ(92, own[12]);

    // Library to a group: each member, the library included, gets it with itself as destination.
    const uint8_t note[] = {119, 1};
    ASSERT_EQ(0, MsgSend(note, 0x81, sizeof note));
    std::vector<uint8_t> g;
    ASSERT_TRUE(phone.recv(g, 2000));
    EXPECT_EQ(MODULE_PHONE, g[3]);
    EXPECT_EQ(119, g[12]);
    uint8_t *back = take();
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(MODULE_VOIP, back[2]);
    EXPECT_EQ(119, back[BROKER_HEADER_LEN]);
    free(back);

    EXPECT_EQ(nullptr, GetMsgFromQueueNoWait()) << "nothing else, acks included, was queued";
}

TEST_F(ParleyTest, ShortFrameBlockIsZeroPadded)
{
    start_peer({0x00});
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(phone.send(MODULE_VOIP, {80}));
    uint8_t *f = take();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1u, reinterpret_cast<broker_msg *>(f)->len);
    // A handler reading the fixed eKeyPhone fields of a 1-byte frame sees zeros.
    for (int i = 1; i <= 2048; i++)
        ASSERT_EQ(0, f[BROKER_HEADER_LEN + i]) << "payload byte " << i;
    free(f);
}

TEST_F(ParleyTest, RefusedGroupEndsTheWaitAndIsReported)
{
    start_peer({0x81, 0x90, 0x00});  // 0x90 is no broker group
    uint8_t *f = take();
    ASSERT_NE(nullptr, f);
    const broker_msg *m = reinterpret_cast<const broker_msg *>(f);
    EXPECT_EQ(MODULE_BROKER, m->src);
    ASSERT_EQ(3u, m->len);
    EXPECT_EQ(eBrokerError, m->payload[0]);
    EXPECT_EQ(BROKER_ERR_UNKNOWN_GROUP, m->payload[1]);
    EXPECT_EQ(0x90, m->payload[2]);
    free(f);
}

TEST_F(ParleyTest, SendsFromManyThreadsStayWhole)
{
    start_peer({0x00});
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    constexpr int kThreads = 8, kFrames = 150;

    std::vector<std::vector<uint8_t>> got;
    std::thread reader([&] {
        std::vector<uint8_t> f;
        while (got.size() < kThreads * kFrames && phone.recv(f, 5000))
            got.push_back(f);
    });
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        senders.emplace_back([t, &failures] {
            for (int n = 0; n < kFrames; n++) {
                // Sizes up to 6000 bytes so frames need more than one write.
                std::vector<uint8_t> p(6 + (n * 37 + t * 101) % 6000);
                p[0] = 200;
                p[1] = static_cast<uint8_t>(t);
                memcpy(&p[2], &n, 4);
                for (size_t i = 6; i < p.size(); i++)
                    p[i] = static_cast<uint8_t>(t + n + i);
                if (MsgSend(p.data(), MODULE_PHONE, static_cast<uint32_t>(p.size())) != 0)
                    failures++;
            }
        });
    }
    for (std::thread &s : senders)
        s.join();
    reader.join();
    EXPECT_EQ(0, failures.load());
    ASSERT_EQ(size_t(kThreads * kFrames), got.size());

    std::map<int, int> next;  // per thread, the counter expected next
    std::set<uint32_t> seqs;
    for (const std::vector<uint8_t> &f : got) {
        ASSERT_EQ(BROKER_MAGIC0, f[0]);
        ASSERT_EQ(BROKER_MAGIC1, f[1]);
        ASSERT_EQ(200, f[12]);
        int t = f[13], n;
        memcpy(&n, &f[14], 4);
        ASSERT_EQ(next[t], n) << "frames of thread " << t << " out of order";
        next[t] = n + 1;
        ASSERT_EQ(size_t(BROKER_HEADER_LEN + 6 + (n * 37 + t * 101) % 6000), f.size());
        for (size_t i = 18; i < f.size(); i++)
            ASSERT_EQ(static_cast<uint8_t>(t + n + (i - 12)), f[i]) << "torn frame";
        seqs.insert(u32_at(&f[8]));
    }
    EXPECT_EQ(got.size(), seqs.size()) << "every frame has its own sequence number";
}

TEST_F(ParleyTest, ReconnectsAndRejoinsAfterBrokerRestart)
{
    start_peer({0x81, 0x00});
    broker_.stop();
    ASSERT_TRUE(phone_test::waitFor([] { return ModulePeerIsConnected() == 0; }, 3000));
    const uint8_t p[] = {80, 0};
    EXPECT_EQ(-1, MsgSend(p, MODULE_PHONE, sizeof p)) << "a send without broker fails at once";

    ASSERT_TRUE(broker_.start());
    ASSERT_EQ(0, ModulePeerWaitReady(5000));

    // The new broker knows nothing of the old joins: a group frame arrives only if the
    // library joined again.
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(phone.send(0x81, {92, 1}));
    uint8_t *f = take(3000);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(92, f[BROKER_HEADER_LEN]);
    free(f);

    EXPECT_EQ(0, MsgSend(p, MODULE_PHONE, sizeof p));
    std::vector<uint8_t> got;
    EXPECT_TRUE(phone.recv(got, 2000));
}

// An empty queue's wait ends at its time-out; a frame ends even an unbounded wait. How close
// each lands in time is measured by bench/platform.
TEST_F(ParleyTest, GetMsgFromQueueEndsAtItsTimeoutOrWithAFrame)
{
    start_peer({0x00});
    EXPECT_EQ(nullptr, GetMsgFromQueue(300));
    EXPECT_EQ(nullptr, GetMsgFromQueueNoWait());

    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    // Sent while the wait below is most likely under way; either way the frame ends it.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        phone.send(MODULE_VOIP, {90, 1});
    });
    uint8_t *f = GetMsgFromQueue(-1);
    late.join();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(90, f[BROKER_HEADER_LEN]);
    free(f);
}

// The queue's descriptor is readable exactly while a frame waits, whichever call takes the
// frames, and the same descriptor serves again after a restart of the peer.
TEST_F(ParleyTest, QueueFdIsReadableWhileAFrameWaits)
{
    auto readable = [](int timeout_ms) {
        pollfd p = {ModulePeerQueueFd(), POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
    };
    start_peer({0x00});
    const int fd = ModulePeerQueueFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(0));

    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(phone.send(MODULE_VOIP, {90, 1}));
    ASSERT_TRUE(phone.send(MODULE_VOIP, {90, 2}));
    ASSERT_TRUE(readable(5000));
    ASSERT_TRUE(phone_test::waitFor([] {
        uint8_t *f = GetMsgFromQueue(0);
        if (!f)
            return false;
        const bool second = f[BROKER_HEADER_LEN + 1] == 2;
        free(f);
        return second;
    }, 5000));
    EXPECT_FALSE(readable(0));

    // Frames dropped by a stop leave nothing to read; the descriptor outlives the restart.
    ASSERT_TRUE(phone.send(MODULE_VOIP, {90, 3}));
    ASSERT_TRUE(readable(5000));
    ModulePeerStop();
    EXPECT_FALSE(readable(0));
    ASSERT_EQ(0, ModulePeerStart());
    ASSERT_EQ(0, ModulePeerWaitReady(3000));
    EXPECT_EQ(fd, ModulePeerQueueFd());
    ASSERT_TRUE(phone.send(MODULE_VOIP, {90, 4}));
    ASSERT_TRUE(readable(5000));
    uint8_t *f = GetMsgFromQueueNoWait();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(4, f[BROKER_HEADER_LEN + 1]);
    free(f);
    EXPECT_FALSE(readable(0));
}

TEST_F(ParleyTest, FullQueueDropsTheOldestFrames)
{
    start_peer({0x00});
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    unsigned long dropped_before = ModulePeerDroppedFrames();
    constexpr int kSent = 1100, kCap = 1024;
    for (int n = 0; n < kSent; n++) {
        std::vector<uint8_t> p = {200, 0, 0, 0, 0};
        memcpy(&p[1], &n, 4);
        ASSERT_TRUE(phone.send(MODULE_VOIP, p));
    }
    ASSERT_TRUE(phone_test::waitFor(
        [&] { return ModulePeerDroppedFrames() - dropped_before == kSent - kCap; }, 5000));
    int expected = kSent - kCap;
    while (uint8_t *f = GetMsgFromQueueNoWait()) {
        int n;
        memcpy(&n, f + BROKER_HEADER_LEN + 1, 4);
        EXPECT_EQ(expected, n);
        expected++;
        free(f);
    }
    EXPECT_EQ(kSent, expected);
}

// A server takes over from the receive thread mid-stream: the frames the thread queued
// first, then those read on the serving thread, all in order and whole (large ones make a
// hand-over inside a frame likely), none left on the queue. It keeps serving across a broker
// restart and ends with ModulePeerStop.
TEST_F(ParleyTest, ServeTakesOverTheStreamInOrderUntilStopped)
{
    start_peer({0x81, 0x00});
    BusClient phone(MODULE_PHONE);
    ASSERT_TRUE(phone.connect(broker_.socketPath(MODULE_PHONE)));
    auto frame = [](int n) {
        // Every fourth frame large enough to arrive in several reads.
        std::vector<uint8_t> p(n % 4 == 0 ? 200000 : 5, static_cast<uint8_t>(n));
        p[0] = 200;
        memcpy(&p[1], &n, 4);
        return p;
    };
    constexpr int kBefore = 20, kAll = 120;
    for (int n = 0; n < kBefore; n++)
        ASSERT_TRUE(phone.send(MODULE_VOIP, frame(n)));
    pollfd queued = {ModulePeerQueueFd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&queued, 1, 5000)) << "the receive thread queued nothing before the hand-over";

    struct Taken {
        std::mutex lock;
        std::vector<std::vector<uint8_t>> frames;
        std::set<std::thread::id> threads;
    } taken;
    auto sink = [](uint8_t *f, void *context) {
        auto *t = static_cast<Taken *>(context);
        const broker_msg *m = reinterpret_cast<const broker_msg *>(f);
        std::lock_guard<std::mutex> hold(t->lock);
        t->frames.emplace_back(f, f + BROKER_HEADER_LEN + m->len);
        t->threads.insert(std::this_thread::get_id());
        free(f);
    };
    std::atomic<int> served{1};
    std::thread::id serverId;
    std::thread server([&] { served = ModulePeerServe(sink, &taken); });
    serverId = server.get_id();
    for (int n = kBefore; n < kAll; n++)
        ASSERT_TRUE(phone.send(MODULE_VOIP, frame(n)));
    auto count = [&] {
        std::lock_guard<std::mutex> hold(taken.lock);
        return taken.frames.size();
    };
    ASSERT_TRUE(phone_test::waitFor([&] { return count() == size_t(kAll); }, 10000)) << count() << " frames";
    EXPECT_EQ(-1, ModulePeerServe(sink, &taken)) << "a second server";
    {
        std::lock_guard<std::mutex> hold(taken.lock);
        for (int n = 0; n < kAll; n++) {
            ASSERT_EQ(frame(n).size() + BROKER_HEADER_LEN, taken.frames[n].size()) << "frame " << n;
            EXPECT_EQ(frame(n), std::vector<uint8_t>(taken.frames[n].begin() + BROKER_HEADER_LEN, taken.frames[n].end()))
                << "frame " << n;
        }
        EXPECT_EQ(std::set<std::thread::id>{serverId}, taken.threads);
    }
    EXPECT_EQ(nullptr, GetMsgFromQueueNoWait());

    // Across a broker restart the server connects and joins again.
    broker_.stop();
    ASSERT_TRUE(phone_test::waitFor([] { return ModulePeerIsConnected() == 0; }, 3000));
    ASSERT_TRUE(broker_.start());
    ASSERT_EQ(0, ModulePeerWaitReady(5000));
    BusClient again(MODULE_PHONE);
    ASSERT_TRUE(again.connect(broker_.socketPath(MODULE_PHONE)));
    ASSERT_TRUE(again.send(0x81, frame(kAll)));
    ASSERT_TRUE(phone_test::waitFor([&] { return count() == size_t(kAll + 1); }, 5000));

    ModulePeerStop();
    server.join();
    EXPECT_EQ(0, served.load());
    EXPECT_EQ(-1, ModulePeerServe(sink, &taken)) << "a stopped peer";
}

TEST(ParleyApi, RejectsBadUseWithoutBroker)
{
    const uint8_t groups[] = {0x81};
    struct {
        uint8_t module;
        const uint8_t *groups;
        int count;
        const char *path;
    } bad[] = {
        {0, groups, 1, "/var/run/voip.sock"},   // the broker's own id
        {16, groups, 1, "/var/run/voip.sock"},  // beyond the module table
        {5, nullptr, 1, "/var/run/voip.sock"},
        {5, groups, -1, "/var/run/voip.sock"},
        {5, groups, 1, nullptr},
        {5, groups, 1, "voip.sock"},  // device paths are absolute
    };
    for (const auto &b : bad)
        EXPECT_EQ(-1, InitLibParams(b.module, b.groups, b.count, b.path)) << int(b.module) << " " << b.count;
    const uint8_t p[] = {80};
    EXPECT_EQ(-1, MsgSend(p, MODULE_PHONE, 1)) << "not started";
    EXPECT_EQ(-1, MsgSend(p, MODULE_PHONE, 0));
    EXPECT_EQ(-1, ModulePeerWaitReady(10));
}

TEST(ParleyNames, CommandsModulesAndGroups)
{
    EXPECT_STREQ("eCallInvite", getStringIpcCmd(95));
    EXPECT_STREQ("eNetworkConnectionStatus", getStringIpcCmd(75));
    EXPECT_STREQ("eSetAndSave", getStringIpcCmd(0x85));
    EXPECT_STREQ("unknown", getStringIpcCmd(255));
    EXPECT_STREQ("Larkspur", getStringIpcModule(0));
    EXPECT_STREQ("CONF module", getStringIpcModule(1));
    EXPECT_STREQ("VOIP module", getStringIpcModule(5));
    EXPECT_STREQ("Verano module", getStringIpcModule(15));
    EXPECT_STREQ("invalid", getStringIpcModule(16));
    EXPECT_STREQ("invalid", getStringIpcModule(0x7F));
    EXPECT_STREQ("group 0x81", getStringIpcModule(0x81));
    EXPECT_STREQ("group 0xFE", getStringIpcModule(0xFE));
}

TEST(ParleyViewError, LogsCodeAndArgumentReadably)
{
    RunRoot::shared();
    logSetIdent("parleytest");
    ASSERT_EQ(0, logSetOutput(1, "viewerror.log"));
    const uint8_t notice[] = {BROKER_ERR_UNKNOWN_DST, 0x20};
    ViewError(notice, sizeof notice);
    logCloseSink();
    std::string text = phone_test::readFile(phone_test::rootPath("/var/log/viewerror.log"));
    EXPECT_NE(std::string::npos, text.find("unknown destination (code 0xFD, argument 32 = 0x20)")) << text;
}

}  // namespace
