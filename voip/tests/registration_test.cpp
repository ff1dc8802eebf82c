// Registration requests 62 and 64 to the running program: the answer to the sender and the
// inter-task message to "sip".
#include "voip_fixture.h"

using namespace voip_fixture;

// Starts the program against a simulated environment, sends it command frames and a configuration
// change, and checks what comes back. Answers are read as frames, while the effect of a request is
// read from the messages sent to "sip". The environment spans the suite; the process lives inside
// the test and is terminated at its end.
static const std::string &g_root = core_test::root();

namespace {

environment g_env;

struct Registration : ::testing::Test {
    static void SetUpTestSuite() { g_env.start(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf"))); }
    static void TearDownTestSuite() { g_env.finish(); }
};

}  // namespace

TEST_F(Registration, AnswersAndMessages)
{
    voip_process voip;
    voip.start(g_root);
    ASSERT_TRUE(answer_network(g_env));
    ASSERT_TRUE(voip.wait_output("Net inited", 15000)) << voip.output();
    // Startup traffic is thrown away, otherwise it could be taken for the answer to the first
    // request.
    g_env.drain_frames();
    g_env.drain_sip();

    struct Case {
        uint8_t cmd, account, answer, answer_status;
        // Accounts in requests count from 1 and flags from 0, so account 3 sets flag 2. Accounts 0
        // and 9 get status 1 and no message.
        int flagged; // account index flagged, -1 none
        int mode;
    } cases[] = {
        {62, 3, 63, 0, 2, 0},
        {64, 1, 65, 0, 0, 1},
        {62, 9, 63, 1, -1, 0},
        {64, 0, 65, 1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << (int)c.cmd << " account " << (int)c.account);
        uint8_t req[5] = {c.cmd, 0, 0, 0, c.account};
        ASSERT_EQ(0, MsgSend(req, MODULE_VOIP, sizeof req));
        frame f;
        ASSERT_TRUE(g_env.next_frame(c.answer, &f, 3000)) << voip.output();
        ASSERT_EQ(2u, f.payload.size());
        EXPECT_EQ(c.answer_status, f.payload[1]);
        EXPECT_EQ(MODULE_VOIP, f.src);
        auto msgs = g_env.sip_messages(200);
        if (c.flagged < 0) {
            EXPECT_TRUE(msgs.empty());
            continue;
        }
        ASSERT_EQ(1u, msgs.size());
        ASSERT_EQ(24u, msgs[0].size());
        EXPECT_EQ(msg_restart_all_regs, msgs[0][0]);
        // The flags take one byte per account, bytes 4 to 11; the mode in byte 20 is 0 for request
        // 62 and 1 for 64.
        for (int n = 0; n < 8; n++)
            EXPECT_EQ(n == c.flagged ? 1 : 0, msgs[0][4 + n]) << n;
        EXPECT_EQ(c.mode, msgs[0][20]);
    }

    // A change notice reaches the program and becomes a line restart for account 2.
    config_object *obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    obj->add(obj, "config.VoIP.Accounts.Account2.SIP.Common", "TimerT2", "4500");
    obj->send(obj);
    free_config_object(obj);
    auto msgs = g_env.sip_messages(2000);
    ASSERT_EQ(1u, msgs.size()) << voip.output();
    EXPECT_EQ(msg_restart, msgs[0][0]);
    EXPECT_EQ(2, msgs[0][8]);
    EXPECT_EQ(2, msgs[0][12]);
    EXPECT_NE(std::string::npos, voip.output().find("Reinit lines settings"));
    EXPECT_EQ(0, WEXITSTATUS(voip.terminate()));
}
