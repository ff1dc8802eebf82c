// Pellam as a program: the real broker, the configuration and network daemon stand-ins,
// readiness through a NOTIFY_SOCKET, frames from the modules that may send them. The update
// routines are not built, so an update shows as its log lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <phone/config_object.h>
#include <phone/parley.h>

#include "ProvisioningFixture.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/NetworkDaemon.h"
#include "testing/NotifySocket.h"
#include "testing/RunRoot.h"

using namespace phone_test;
using pellam_test::takeRecorded;

namespace {

const std::string kTree =
    "config.Trace.Common Enable true\n"
    "config.Trace.Common Mode Console\n"
    "config.Trace.Pellam Error true\n"
    "config.Trace.Pellam Warning true\n"
    "config.Trace.Pellam Info true\n"
    "config.Trace.Pellam Debug true\n"
    "config.System.Autoprovision.Common Priority Config\n"
    "config.System.Autoprovision.Certificate Enable false\n"
    "config.System.Autoprovision.Config.Common Enable true\n"
    "config.System.Autoprovision.Config.Common Mode Periodic\n"
    "config.System.Autoprovision.Config.Common Period 3600\n"
    "config.System.Autoprovision.Config.Server1 URL http://one.example/a.cfg\n"
    "config.System.Autoprovision.Config.Server2 URL http://two.example/b.cfg\n"
    "config.System.Autoprovision.Firmware.Common Enable true\n"
    "config.System.Autoprovision.Firmware.Common Mode Periodic\n"
    "config.System.Autoprovision.Firmware.Common Period 3600\n"
    "config.System.Autoprovision.PhoneBook.Remote Enable true\n"
    "config.System.Autoprovision.PhoneBook.Remote Mode Periodic\n"
    "config.System.Autoprovision.PhoneBook.Remote Period 3600\n"
    "config.System.Autoprovision.PhoneBook.Remote URL http://book.example/b.xml\n"
    "config.System.Time.Common Mode NTP\n"
    "config.System.Time.NTP Period 3600\n";

// One update of a service shows as this line (NTP: its routine's line).
std::string updated(const std::string &service)
{
    if (service == "NTP")
        return "[NTP] Update routine not available";
    return "[" + service + "] Trying to update using the configuration";
}

class PellamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellam_test::prepareRunRoot();
        takeRecorded("reboot");
        ASSERT_TRUE(m_broker.start());
        // This process is the UI program (module 6).
        ASSERT_EQ(0, InitLibParams(MODULE_PHONE, nullptr, 0, "/var/run/phone.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
        writeFile(rootPath("/etc/phone.conf"), kTree);
        ASSERT_TRUE(m_configd.start({buildPath("sim/configd/sim-configd"), rootPath("/etc/phone.conf")},
                                    rootPath("/var/log/configd.out")));
    }
    void TearDown() override
    {
        m_pellam.stop();
        ModulePeerStop();
    }

    void startPellam(bool networkDown)
    {
        ASSERT_TRUE(m_netd.start(networkDown));
        const std::string path =
            "PATH=" + std::string(PHONE_SOURCE_DIR) + "/sim/bin:" + std::getenv("PATH");
        ASSERT_TRUE(m_pellam.start({buildPath("provisioning/pellam")}, rootPath("/var/log/pellam.out"),
                                   {m_notify.env(), path}));
        ASSERT_EQ("READY=1", m_notify.receive(10000)) << m_pellam.output();
    }

    size_t count(const std::string &text) const { return countOf(m_pellam.output(), text); }
    // Waits until text has appeared n times in all.
    bool seen(const std::string &text, size_t n = 1, int timeoutMs = 10000) const
    {
        return m_pellam.waitOutput(text, timeoutMs, n);
    }

    // Sends a frame as module src through a connection of its own.
    void sendAs(uint8_t src, const std::vector<uint8_t> &payload)
    {
        BusClient client(src);
        ASSERT_TRUE(client.connect(m_broker.socketPath(src)));
        ASSERT_TRUE(client.send(MODULE_PELLAM, payload));
    }
    void sendAsUi(const std::vector<uint8_t> &payload)
    {
        ASSERT_EQ(0, MsgSend(payload.data(), MODULE_PELLAM, static_cast<uint32_t>(payload.size())));
    }

    BrokerProcess m_broker;
    ChildProcess m_configd;
    NetworkDaemon m_netd;
    ChildProcess m_pellam;
    NotifySocket m_notify{rootPath("/tmp/notify.sock")};
};

TEST_F(PellamTest, WaitsForAReadyNetworkBeforeAskingForItsConfiguration)
{
    startPellam(true);
    // Ready before the configuration; the network answer says "not ready".
    ASSERT_TRUE(seen("Pellam started"));
    ASSERT_TRUE(seen("notReady"));
    sendAsUi({137});
    ASSERT_TRUE(seen("Get message 'eUpdateRemoteBook'"));
    EXPECT_EQ(0u, count("sendGetPhoneConfig"));
    EXPECT_EQ(0u, count("Apply section"));

    ASSERT_TRUE(m_netd.control("up"));
    ASSERT_TRUE(seen("sendGetPhoneConfig: Send eGet message"));
    EXPECT_TRUE(seen("[Configuration] Update has been started with period 3600 sec."));
    EXPECT_TRUE(seen(updated("Remotebook")));
    EXPECT_TRUE(seen(updated("NTP")));
}

TEST_F(PellamTest, MessagesMarkServicesPendingFromTheirSendersOnly)
{
    startPellam(false);
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        ASSERT_TRUE(seen(updated(s))) << s << m_pellam.output();

    struct Case {
        const char *label;
        uint8_t src;
        std::vector<uint8_t> payload;  // a 142 is sent by the network daemon
        std::vector<std::pair<std::string, size_t>> after;  // update line and its total count
        const char *line;
    } const cases[] = {
        {"137 from the UI program", MODULE_PHONE, {137}, {{updated("Remotebook"), 2}}, nullptr},
        {"142, option 42 unchanged", MODULE_NETWORK, {142, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, nullptr},
        {"142, option 42 changed", MODULE_NETWORK, {142, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {{updated("NTP"), 2}},
         nullptr},
        {"149 from the media engine", MODULE_MEDIA, {149, 1, 1, 1, 0}, {},
         "Message id 149 from 'Media module' ignored"},
        {"137 from the SIP program", MODULE_VOIP, {137}, {}, "Message id 137 from 'VOIP module' ignored"},
        {"unknown id", MODULE_VOIP, {77, 1}, {}, "Unknown message id - 77"},
        {"149 from the SIP program", MODULE_VOIP, {149, 1, 1, 1, 0},
         {{updated("Configuration"), 2}, {updated("Firmware"), 2}}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.src == MODULE_NETWORK) {
            std::string hex;
            for (uint8_t b : c.payload) {
                char two[3];
                std::snprintf(two, sizeof(two), "%02x", b);
                hex += two;
            }
            ASSERT_TRUE(m_netd.control("send 13 " + hex));
        } else if (c.src == MODULE_PHONE) {
            sendAsUi(c.payload);
        } else {
            sendAs(c.src, c.payload);
        }
        if (c.line) {
            EXPECT_TRUE(seen(c.line));
        }
        for (const auto &[line, n] : c.after)
            EXPECT_TRUE(seen(line, n)) << line;
    }
    // Nothing beyond what the table expected ran.
    EXPECT_EQ(2u, count(updated("Remotebook")));
    EXPECT_EQ(2u, count(updated("NTP")));
    // The 149 armed a reboot: it follows the update after which nothing is pending.
    ASSERT_TRUE(seen("Reboot caused by check-sync event"));
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/reboot.log")) == "[]\n"; }, 5000));

    m_pellam.signal(SIGTERM);
    int status = m_pellam.wait(5000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(seen("[Pellam] Exit by signal", 1, 0));
}

TEST_F(PellamTest, ANoticeOfOneServerKeepsTheOthers)
{
    startPellam(false);
    ASSERT_TRUE(seen("[Configuration] Server 2: http://two.example/b.cfg"));
    config_object *o = create_config_object(0);
    o->begin(o, MODULE_CONFIG, eSet);
    o->add(o, "config.System.Autoprovision.Config.Server2", "URL", "http://new.example/c.cfg");
    ASSERT_EQ(0, o->send(o));
    free_config_object(o);
    // Enable held from the first message: the running service updates at once.
    ASSERT_TRUE(seen("Apply section config.System.Autoprovision.Config.Server2"));
    ASSERT_TRUE(seen(updated("Configuration"), 2));
    ASSERT_TRUE(seen("[Configuration] Server 2: http://new.example/c.cfg"));
    EXPECT_EQ(2u, count("[Configuration] Server 1: http://one.example/a.cfg"));
}

TEST_F(PellamTest, NetworkDownStopsEveryServiceAndUpStartsTheEnabledOnesLater)
{
    startPellam(false);
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        ASSERT_TRUE(seen(updated(s))) << s;

    ASSERT_TRUE(m_netd.control("down"));
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        EXPECT_TRUE(seen(std::string("[") + s + "] Update has been stopped")) << s;

    ASSERT_TRUE(m_netd.control("up"));
    ASSERT_TRUE(seen("Network LAN connection is active", 2));
    // The receive loop keeps serving during the pause before the start.
    sendAsUi({137});
    ASSERT_TRUE(seen("[NTP] Update has been started", 2, 15000));
    for (const char *s : {"Configuration", "Firmware", "Remotebook"})
        EXPECT_TRUE(seen(std::string("[") + s + "] Update has been started", 2)) << s;
    const std::string out = m_pellam.output();
    const size_t up = out.rfind("Network LAN connection is active");
    const size_t served = out.find("Get message 'eUpdateRemoteBook'", up);
    const size_t ntp = out.find("[NTP] Starting the service", up);
    const size_t config = out.find("[Configuration] Starting the service", up);
    ASSERT_NE(std::string::npos, served);
    EXPECT_LT(served, ntp) << "137 waited for the pause";
    EXPECT_LT(ntp, config) << "NTP starts first";
}

}  // namespace
