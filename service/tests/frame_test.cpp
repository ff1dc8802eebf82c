// The service frame as a process: start sequence, readiness, stop and fault signals,
// against the real broker and a configuration daemon (the test's own, or the stand-in).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <phone/config_codec.h>
#include <phone/config_object.h>
#include <phone/config_text.h>
#include <phone/parley.h>

#include "Probe.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NotifySocket.h"
#include "testing/ParleyFrames.h"
#include "testing/RunRoot.h"

using namespace phone_test;

namespace {

const char kTraceReady[] = "config.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"
                           "config.Trace.Probe Info true\nconfig.Trace.Probe Debug true\n";
const std::vector<std::string> kPhoneSubtrees = {"config.Version", "config.Network", "config.VoIP",
                                                 "config.System", "config.UserInterface", "config.Trace"};

class ServiceFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRoot::shared();
        ASSERT_TRUE(m_broker.start());
        m_probeOut = rootPath("/var/log/probe.out");
    }
    void TearDown() override { ModulePeerStop(); }

    // The test takes part on the bus as module id.
    static void joinBus(uint8_t id, const char *socket)
    {
        ASSERT_EQ(0, InitLibParams(id, nullptr, 0, socket));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }

    void startProbe() { ASSERT_TRUE(m_probe.start({buildPath("service/tests/service_probe")}, m_probeOut, {m_notify.env()})); }

    // The next eGet of the probe: the requested subtrees; empty after timeoutMs.
    static std::vector<std::string> nextRequest(int timeoutMs)
    {
        std::vector<config_item> items;
        std::optional<BusFrame> f = nextParleyFrame(
            [&](const BusFrame &m) {
                uint8_t cmd = 0;
                items.clear();
                return m.src == MODULE_PELLAM &&
                       config_codec_decode(m.payload.data(), m.len, &cmd, &items) == 0 && cmd == eGet;
            },
            timeoutMs);
        std::vector<std::string> nodes;
        if (f)
            for (const auto &item : items)
                nodes.push_back(item.node.value_or("?"));
        return nodes;
    }

    static void answer(const std::string &text, uint8_t cmd = eResponse)
    {
        std::vector<uint8_t> payload = config_text_to_payload(cmd, text);
        ASSERT_FALSE(payload.empty());
        ASSERT_EQ(0, MsgSend(payload.data(), MODULE_PELLAM, static_cast<uint32_t>(payload.size())));
    }

    // Serves the probe's start-up as its configuration daemon; true once it is ready.
    bool bringUp()
    {
        if (nextRequest(5000) != std::vector<std::string>{"config.Trace"})
            return false;
        answer(kTraceReady);
        if (nextRequest(5000) != kPhoneSubtrees)
            return false;
        answer("config.System.Probe Name probe\n");
        return m_notify.receive(5000) == "READY=1";
    }

    BrokerProcess m_broker;
    ChildProcess m_probe;
    NotifySocket m_notify{rootPath("/tmp/notify.sock")};
    std::string m_probeOut;
};

TEST_F(ServiceFrameTest, StartSequenceFetchesTraceFirstAndRepeatsUntilLoggingIsSet)
{
    joinBus(MODULE_CONFIG, "/var/run/config.sock");
    startProbe();
    const std::vector<std::string> trace = {"config.Trace"};
    ASSERT_EQ(trace, nextRequest(5000));

    // Levels without the Common section leave logging unset: asked again at once.
    answer("config.Trace.Probe Error true\n");
    ASSERT_EQ(trace, nextRequest(1000));

    // An unanswered request is repeated (after about 2 s: bench/service measures it), and
    // the start goes no further without the answer.
    ASSERT_EQ(trace, nextRequest(10000));
    EXPECT_FALSE(m_probe.waitOutput("Probe starting...", 0));

    answer(kTraceReady);
    ASSERT_EQ(kPhoneSubtrees, nextRequest(3000));
    EXPECT_TRUE(m_probe.waitOutput("Probe starting...", 1000));

    // A change notice while waiting for the answer is applied; readiness waits for the 5.
    answer("config.System.Probe Name early\n", eNotify);
    EXPECT_TRUE(m_probe.waitOutput("Apply section config.System.Probe", 2000));
    EXPECT_EQ("", m_notify.receive(300));
    answer("config.System.Probe Name probe\n");
    EXPECT_EQ("READY=1", m_notify.receive(3000));
    EXPECT_TRUE(m_probe.waitOutput("Probe started", 1000));
    std::string out = m_probe.output();
    EXPECT_LT(out.find("Probe starting..."), out.find("Probe started"));

    m_probe.signal(SIGTERM);
    int status = m_probe.wait(1000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    out = m_probe.output();
    EXPECT_NE(std::string::npos, out.find("Received signal 15"));
    EXPECT_NE(std::string::npos, out.find("[Probe] Exit by signal"));
}

TEST_F(ServiceFrameTest, FaultSignalsEndWithFailureStatus)
{
    joinBus(MODULE_CONFIG, "/var/run/config.sock");
    struct Case {
        uint8_t command;
        int signal;
    } const cases[] = {{Probe::kCrashSegv, SIGSEGV}, {Probe::kCrashAbort, SIGABRT}};
    for (const auto &c : cases) {
        startProbe();
        ASSERT_TRUE(bringUp()) << m_probe.output();
        uint8_t payload[1] = {c.command};
        ASSERT_EQ(0, MsgSend(payload, MODULE_PELLAM, 1));
        int status = m_probe.wait(2000);
        ASSERT_TRUE(WIFEXITED(status)) << "command " << int(c.command) << " status " << status;
        EXPECT_EQ(128 + c.signal, WEXITSTATUS(status));
        EXPECT_NE(std::string::npos, m_probe.output().find("Received signal " + std::to_string(c.signal)));
        EXPECT_EQ(std::string::npos, m_probe.output().find("Exit by signal"));
        unlink(m_probeOut.c_str());
    }
}

TEST_F(ServiceFrameTest, LateConfigurationDaemonIsWaitedForAndCommand162DoesNotEndTheLoop)
{
    std::string tree = rootPath("/etc/probe.conf");
    writeFile(tree, std::string(kTraceReady) + "config.System.Probe Name late\n");
    // The test holds the daemon's place until the probe's first request came, unanswered,
    // and then leaves it to the daemon, which must get the request again.
    joinBus(MODULE_CONFIG, "/var/run/config.sock");
    startProbe();
    ASSERT_EQ(std::vector<std::string>{"config.Trace"}, nextRequest(5000)) << m_probe.output();
    ModulePeerStop();
    joinBus(MODULE_PHONE, "/var/run/phone.sock");

    ChildProcess configd;
    ASSERT_TRUE(configd.start({buildPath("sim/configd/sim-configd"), tree}, rootPath("/var/log/configd.out")));
    EXPECT_EQ("READY=1", m_notify.receive(6000)) << m_probe.output();
    EXPECT_TRUE(m_probe.waitOutput("Probe started", 1000));

    const uint8_t stop[1] = {162};
    const uint8_t echo[3] = {Probe::kEcho, 'o', 'k'};
    ASSERT_EQ(0, MsgSend(stop, MODULE_PELLAM, sizeof(stop)));
    ASSERT_EQ(0, MsgSend(echo, MODULE_PELLAM, sizeof(echo)));
    uint8_t *raw = GetMsgFromQueue(3000);
    ASSERT_NE(nullptr, raw);
    const auto *frame = reinterpret_cast<const broker_msg *>(raw);
    EXPECT_EQ(MODULE_PELLAM, frame->src);
    EXPECT_EQ(std::string("\xCA" "ok", 3), std::string(reinterpret_cast<const char *>(frame->payload), frame->len));
    free(raw);
    EXPECT_TRUE(m_probe.running());
}

// Standard output's reader goes (a log writer that died): the next log line fails with
// EPIPE, and the program runs on and still answers.
TEST_F(ServiceFrameTest, OutputReaderGoneIsNoEnd)
{
    joinBus(MODULE_CONFIG, "/var/run/config.sock");
    const std::string pipePath = rootPath("/var/log/probe.pipe");
    unlink(pipePath.c_str());
    ASSERT_EQ(0, mkfifo(pipePath.c_str(), 0600));
    int reader = open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(m_probe.start({buildPath("service/tests/service_probe")}, pipePath, {m_notify.env()}));
    ASSERT_TRUE(bringUp());
    close(reader);
    for (int i = 0; i < 2; ++i) {
        const uint8_t echo[3] = {Probe::kEcho, 'o', 'k'};
        ASSERT_EQ(0, MsgSend(echo, MODULE_PELLAM, sizeof(echo)));
        uint8_t *raw = GetMsgFromQueue(3000);
        ASSERT_NE(nullptr, raw) << i;
        const auto *frame = reinterpret_cast<const broker_msg *>(raw);
        EXPECT_EQ(std::string("\xCA" "ok", 3), std::string(reinterpret_cast<const char *>(frame->payload), frame->len));
        free(raw);
    }
    EXPECT_TRUE(m_probe.running());
}

}  // namespace
