// Tolliver against the real broker, a bus client answering as the UI program (module 6).
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broker_msg.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"

namespace {

using phone_test::BrokerProcess;
using phone_test::BusClient;
using phone_test::BusFrame;

// Runs the real Tolliver program against a broker of the test's own, while the test plays the UI
// program on the bus. Each test starts Tolliver, waits for its request, then answers, stays silent
// or stops the broker, and checks the exit code and the printed line. The broker has to be up
// before the UI client connects, and the client before Tolliver starts, or the request would have
// no receiver.
class TolliverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_ui.connect(m_broker.socketPath(MODULE_PHONE)));
    }

    // Starts Tolliver and waits for its request at the UI program.
    void startAndAwaitRequest(const std::vector<std::string> &env = {})
    {
        // A new number for each start keeps the output files apart, so a later case in a loop
        // cannot read an earlier case's text.
        std::string tag = std::to_string(++m_runs);
        m_out = m_broker.root() + "/tolliver.out." + tag;
        std::vector<std::string> all{"PHONE_ROOT=" + m_broker.root()};
        all.insert(all.end(), env.begin(), env.end());
        ASSERT_TRUE(m_tolliver.start({phone_test::buildPath("tools/tolliver")}, m_out,
                                     all, m_broker.root() + "/tolliver.err." + tag));
        // Receiving the request proves that Tolliver is registered, so an answer sent from here on
        // has a receiver.
        BusFrame f;
        ASSERT_TRUE(phone_test::recvFrame(m_ui.fd(), &f, 10000)) << "no request";
        EXPECT_EQ(f.src, MODULE_TOLLIVER);
        EXPECT_EQ(f.payload, (std::vector<uint8_t>{39, 0}));
    }
    std::string out() const { return phone_test::readFile(m_out); }

    BrokerProcess m_broker{BrokerProcess::OwnRoot};
    BusClient m_ui{MODULE_PHONE};
    phone_test::ChildProcess m_tolliver;
    std::string m_out;
    int m_runs = 0;
};

TEST_F(TolliverTest, TheFirstAnswerDecidesTheExitCode)
{
    struct Case {
        uint8_t answer;
        std::string line;
        int exitCode;
    };
    // 7 stands for the codes Tolliver has no line for: it is printed as a number and ends with 1.
    const Case cases[] = {
        {10, "upgrade status set successfully\n", 0},
        {11, "Error at set upgrade status\n", 1},
        {146, "Exist active calls on phone\n", 5},
        {7, "Unknown status code: 7\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        startAndAwaitRequest();
        ASSERT_TRUE(m_ui.send(MODULE_TOLLIVER, {c.answer, 0}));
        EXPECT_EQ(m_tolliver.exitCode(10000), c.exitCode);
        EXPECT_EQ(out(), c.line);
    }
}

TEST_F(TolliverTest, OnlyTheUiProgramAnswers)
{
    BusClient other(MODULE_CLI);
    ASSERT_TRUE(other.connect(m_broker.socketPath(MODULE_CLI)));
    startAndAwaitRequest();
    // Taken as an answer, this 10 would end Tolliver with 0; exit code 5 shows that it was passed
    // over.
    ASSERT_TRUE(other.send(MODULE_TOLLIVER, {10}));
    ASSERT_TRUE(m_ui.send(MODULE_TOLLIVER, {146}));
    EXPECT_EQ(m_tolliver.exitCode(10000), 5);
    EXPECT_EQ(out(), "Exist active calls on phone\n");
}

TEST_F(TolliverTest, LostBrokerEndsWithAFailure)
{
    startAndAwaitRequest();
    // Stopping the broker only after the request places the loss in the wait for the answer.
    m_broker.stop();
    EXPECT_EQ(m_tolliver.exitCode(10000), 1);
    EXPECT_EQ(out(), "Broker connection lost\n");
}

// The 40 s wait, divided by 8: the timer and its message are the device's.
TEST_F(TolliverTest, NoAnswerTimesOut)
{
    // 40000 ms / 8 gives 5000 ms, well inside the 60 s allowed for the exit.
    startAndAwaitRequest({"TOLLIVER_TEST_TIME_DIVISOR=8"});
    EXPECT_EQ(m_tolliver.exitCode(60000), 1);
    EXPECT_EQ(out(), "Config timeout elapsed - may be Wendle not run? Signal " + std::to_string(SIGALRM) +
                         " terminated app\n");
}

}  // namespace
