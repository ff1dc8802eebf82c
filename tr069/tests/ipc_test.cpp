// The broker thread with the real broker: the test plays the configuration daemon (module 1).
#include <gtest/gtest.h>

#include <thread>

#include "client/client.h"
#include "client/ipc.h"
#include "phone/config_codec.h"
#include "phone/parley.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"

namespace {

// The test connects to the broker as module 1, in the daemon's place, while the client under test
// is module 11. Requests block until they are answered, so the tests issue them from a second
// thread and reply from their own.
class BrokerThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters: the broker must run before anyone connects, and the client's peer must be
        // ready before the thread that uses it starts.
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(configd.connect(broker.socketPath(1)));
        static const uint8_t groups[] = {0x81};
        ASSERT_EQ(0, InitLibParams(11, groups, 1, "/var/run/tr069.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
        ASSERT_EQ(0, ipc_thread_start());
    }
    void TearDown() override
    {
        // The thread goes first, as it works over the peer stopped next.
        ipc_thread_stop();
        ModulePeerStop();
    }

    // The next request the client sent to the configuration daemon.
    bool nextRequest(std::vector<config_item> *items, uint8_t *cmd)
    {
        phone_test::BusFrame f;
        // Gives up after 5 s without a frame, so a missing request fails the test instead of
        // hanging it.
        if (!phone_test::recvFrame(configd.fd(), &f, 5000))
            return false;
        return config_codec_decode(f.payload.data(), f.payload.size(), cmd, items) == 0;
    }

    // Declared before configd and so destroyed after it: the connection closes while the broker
    // still exists.
    phone_test::BrokerProcess broker;
    phone_test::BusClient configd{1};
};

}  // namespace

TEST_F(BrokerThread, FrameArrivingDuringAGetIsHandledInALaterTurn)
{
    config_object *obj = create_config_object(0);
    config_object *answer = nullptr;
    std::thread caller([&] { answer = PutConfigGet("config.System.TR069", obj); });
    std::vector<config_item> items;
    uint8_t cmd = 0;
    ASSERT_TRUE(nextRequest(&items, &cmd));
    EXPECT_EQ(eGet, cmd);
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("config.System.TR069", *items[0].node);
    // A restart order first, then the answer.
    configd.send(11, {83});
    configd.send(11, config_codec_encode(eResponse, {{std::string("config.System.TR069.Common"),
                                                      std::string("Enable"), std::string("true")}}));
    // The caller thread writes answer, so it may be read only after this join.
    caller.join();
    ASSERT_EQ(obj, answer);
    EXPECT_STREQ("true", obj->getValue(obj, "config.System.TR069.Common", "Enable"));
    // Polled, because the order is handled in a turn after the get has returned.
    EXPECT_TRUE(phone_test::waitFor([] { return client_restart != 0; }, 2000));
    // The restart ended the broker thread: a later request fails instead of waiting for it.
    config_object *late = create_config_object(0);
    // A failed get returns null, and the object passed in still belongs to the caller.
    EXPECT_EQ(nullptr, PutConfigGet("config.System", late));
    free_config_object(late);
    free_config_object(obj);
}

TEST_F(BrokerThread, SilentConfigurationDaemonFailsTheGetAndAnEErrorFailsTheSet)
{
    ipc_answer_wait_ms = 300; // 10 s in the program
    config_object *obj = create_config_object(0);
    EXPECT_EQ(nullptr, PutConfigGet("config.System", obj));
    EXPECT_EQ(nullptr, PutConfigGet("", obj));

    config_object *req = create_config_object(0);
    req->begin(req, 1, eSet);
    req->add(req, "config.System.TR069.Common", "URL", "x");
    std::thread setter([&] { EXPECT_EQ(-1, PutConfigSet(req)); });
    std::vector<config_item> items;
    uint8_t cmd = 0;
    // Gets that timed out may still be queued ahead of the set, so they are skipped. If no frame
    // comes, the loop ends and the check below fails.
    while (nextRequest(&items, &cmd) && cmd != eSet)
        ;
    EXPECT_EQ(eSet, cmd);
    configd.send(11, {eConfigNotApplied});
    setter.join();
    EXPECT_EQ(-1, PutConfigSet(nullptr));
    free_config_object(req);
    free_config_object(obj);
}

TEST_F(BrokerThread, SenderChecksDropForeignAnswers)
{
    phone_test::BusClient other(7);
    ASSERT_TRUE(other.connect(broker.socketPath(7)));
    config_object *obj = create_config_object(0);
    config_object *answer = nullptr;
    // Nothing valid will arrive, so the get uses up this whole wait.
    ipc_answer_wait_ms = 1000;
    std::thread caller([&] { answer = PutConfigGet("config.System", obj); });
    std::vector<config_item> items;
    uint8_t cmd = 0;
    ASSERT_TRUE(nextRequest(&items, &cmd));
    // An answer from the wrong module is not taken, nor a 75 from anyone but module 4.
    other.send(11, config_codec_encode(eResponse, {{std::string("config.System"), std::string("A"), std::string("1")}}));
    std::vector<uint8_t> status(41, 0);
    status[0] = 75;
    other.send(11, status);
    caller.join();
    EXPECT_EQ(nullptr, answer);
    EXPECT_EQ(0, client_restart);
    free_config_object(obj);
}
