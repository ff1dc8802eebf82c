// Pellam as a program: the network wait, frames from the modules that may send them, a
// notice of one server, network down and up. The servers named cannot be reached, so an
// update shows as its log lines.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "PellamProgram.h"
#include "testing/Deadline.h"

using namespace phone_test;
using pellam_test::takeRecorded;

namespace {

// Port 1 of loopback refuses at once; without the DHCP options no DHCP server is tried.
const std::string kTree =
    "config.System.Autoprovision.Common Priority Config\n"
    "config.System.Autoprovision.Certificate Enable false\n"
    "config.System.Autoprovision.Config.Common Enable true\n"
    "config.System.Autoprovision.Config.Common Mode Periodic\n"
    "config.System.Autoprovision.Config.Common Period 3600\n"
    "config.System.Autoprovision.Config.Server1 URL http://127.0.0.1:1/a.cfg\n"
    "config.System.Autoprovision.Config.Server2 URL http://127.0.0.1:1/b.cfg\n"
    "config.System.Autoprovision.Firmware.Common Enable true\n"
    "config.System.Autoprovision.Firmware.Common Mode Periodic\n"
    "config.System.Autoprovision.Firmware.Common Period 3600\n"
    "config.System.Autoprovision.PhoneBook.Remote Enable true\n"
    "config.System.Autoprovision.PhoneBook.Remote Mode Periodic\n"
    "config.System.Autoprovision.PhoneBook.Remote Period 3600\n"
    "config.System.Autoprovision.PhoneBook.Remote URL http://127.0.0.1:1/b.xml\n"
    "config.System.Time.Common Mode NTP\n"
    "config.System.Time.NTP Period 3600\n";

// The tests share one configuration tree and differ in whether the network is up when Pellam
// starts. As the servers refuse connections, a test counts "finished" lines to learn which
// services ran.
class PellamTest : public pellam_test::PellamProgram {
protected:
    void SetUp() override
    {
        PellamProgram::SetUp();
        pellam_test::monitoringSql("DROP TABLE DHCPOptions;");
        // Empties the reboot record, because a test later compares the whole log with a single
        // call.
        takeRecorded("reboot");
    }
    void startPellam(bool networkDown) { start(kTree, networkDown); }
};

// The order of the waits carries this test: a count of zero means something only after a later log
// line has shown that Pellam got that far.
TEST_F(PellamTest, WaitsForAReadyNetworkBeforeAskingForItsConfiguration)
{
    startPellam(true);
    // Ready before the configuration; the network answer says "not ready".
    ASSERT_TRUE(seen("Pellam started"));
    ASSERT_TRUE(seen("notReady"));
    // Sent while the network is not ready. The log line awaited next shows that messages are
    // already being received, so the zero counts after it are not just a matter of being too
    // early.
    sendAsUi({137});
    ASSERT_TRUE(seen("Get message 'eUpdateRemoteBook'"));
    EXPECT_EQ(0u, count("sendGetPhoneConfig"));
    EXPECT_EQ(0u, count("Apply section"));

    // The same process goes on from here: the network coming up must lead to the request for the
    // configuration and then to the first updates.
    ASSERT_TRUE(m_netd.control("up"));
    ASSERT_TRUE(seen("sendGetPhoneConfig: Send eGet message"));
    EXPECT_TRUE(seen("[Configuration] Update has been started with period 3600 sec."));
    EXPECT_TRUE(seen(finished("Remotebook")));
    EXPECT_TRUE(seen(finished("NTP")));
}

TEST_F(PellamTest, MessagesMarkServicesPendingFromTheirSendersOnly)
{
    startPellam(false);
    // Each service has now finished once, which is why an accepted message is expected to bring
    // the total to 2 in the table below.
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        ASSERT_TRUE(seen(finished(s))) << s << m_pellam.output();

    // The rows run in order against one process, so the counts are totals since its start and not
    // per row. The first payload byte is the message id; line is a log text to wait for, or
    // nullptr.
    struct Case {
        const char *label;
        uint8_t src;
        std::vector<uint8_t> payload;  // a 142 is sent by the network daemon
        std::vector<std::pair<std::string, size_t>> after;  // update line and its total count
        const char *line;
    } const cases[] = {
        {"137 from the UI program", MODULE_PHONE, {137}, {{finished("Remotebook"), 2}}, nullptr},
        {"142, option 42 unchanged", MODULE_NETWORK, {142, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, nullptr},
        {"142, option 42 changed", MODULE_NETWORK, {142, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {{finished("NTP"), 2}},
         nullptr},
        {"149 from the media engine", MODULE_MEDIA, {149, 1, 1, 1, 0}, {},
         "Message id 149 from 'Media module' ignored"},
        {"137 from the SIP program", MODULE_VOIP, {137}, {}, "Message id 137 from 'VOIP module' ignored"},
        {"unknown id", MODULE_VOIP, {77, 1}, {}, "Unknown message id - 77"},
        {"149 from the SIP program", MODULE_VOIP, {149, 1, 1, 1, 0},
         {{finished("Configuration"), 2}, {finished("Firmware"), 2}}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.src == MODULE_NETWORK) {
            sendAsNetwork(c.payload);
        } else if (c.src == MODULE_PHONE) {
            sendAsUi(c.payload);
        } else {
            sendAs(c.src, c.payload);
        }
        // Waiting for the refusal also makes sure the message was handled before the next row is
        // sent.
        if (c.line) {
            EXPECT_TRUE(seen(c.line));
        }
        // Waits for the total, not for one more line: n is 2 for the update at start plus the one
        // this row causes.
        for (const auto &[line, n] : c.after)
            EXPECT_TRUE(seen(line, n)) << line;
    }
    // Nothing beyond what the table expected ran.
    EXPECT_EQ(2u, count(finished("Remotebook")));
    // One update at start and one for the changed option. Had the unchanged 142 caused an update
    // as well, the total would be 3; the Remotebook count above guards the refused 137 in the same
    // way.
    EXPECT_EQ(2u, count(finished("NTP")));
    // The 149 armed a reboot: it follows the update after which nothing is pending.
    ASSERT_TRUE(seen("Reboot caused by check-sync event"));
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/reboot.log")) == "[]\n"; }, 5000));

    m_pellam.signal(SIGTERM);
    int status = m_pellam.wait(5000);
    // True for a normal exit, false if the signal itself killed the process; the exit status may
    // be read only in the first case.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The process has ended, so the line must already be in the output and no waiting time is
    // given.
    EXPECT_TRUE(seen("[Pellam] Exit by signal", 1, 0));
}

TEST_F(PellamTest, ANoticeOfOneServerKeepsTheOthers)
{
    startPellam(false);
    const std::string next = "[Configuration] Trying to use next reserved server: ";
    // Server 1 refuses the connection, so the walk reaches server 2 and logs its URL.
    ASSERT_TRUE(seen(next + "http://127.0.0.1:1/b.cfg"));
    ASSERT_TRUE(seen(finished("Configuration")));
    // The notice carries the URL of server 2 and nothing about server 1 or Enable.
    configure({{"config.System.Autoprovision.Config.Server2", "URL", "http://127.0.0.1:1/c.cfg"}});
    // Enable held from the first message: the running service updates at once.
    ASSERT_TRUE(seen(finished("Configuration"), 2));
    ASSERT_TRUE(seen(next + "http://127.0.0.1:1/c.cfg"));
    // One download attempt in each of the two updates: server 1 was still known, and still asked
    // first, after a notice that did not name it.
    EXPECT_EQ(2u, count("Download file: http://127.0.0.1:1/a.cfg"));
}

TEST_F(PellamTest, NetworkDownStopsEveryServiceAndUpStartsTheEnabledOnesLater)
{
    startPellam(false);
    // All four must have run before the network goes down, so the later counts of 2 refer to the
    // second start.
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        ASSERT_TRUE(seen(finished(s))) << s;

    ASSERT_TRUE(m_netd.control("down"));
    for (const char *s : {"Configuration", "Firmware", "Remotebook", "NTP"})
        EXPECT_TRUE(seen(std::string("[") + s + "] Update has been stopped")) << s;

    ASSERT_TRUE(m_netd.control("up"));
    // The first such line belongs to the start of the program, the second to this "up".
    ASSERT_TRUE(seen("Network LAN connection is active", 2));
    // The receive loop keeps serving during the pause before the start.
    sendAsUi({137});
    // Given a longer limit than the default waits, because the services start after a pause.
    ASSERT_TRUE(seen("[NTP] Update has been started", 2, 15000));
    for (const char *s : {"Configuration", "Firmware", "Remotebook"})
        EXPECT_TRUE(seen(std::string("[") + s + "] Update has been started", 2)) << s;
    // One snapshot serves all the searches below, so their positions can be compared.
    const std::string out = m_pellam.output();
    // The last such line marks the second "up"; searching from it skips the equal lines of the
    // first start.
    const size_t up = out.rfind("Network LAN connection is active");
    const size_t served = out.find("Get message 'eUpdateRemoteBook'", up);
    const size_t ntp = out.find("[NTP] Starting the service", up);
    const size_t config = out.find("[Configuration] Starting the service", up);
    ASSERT_NE(std::string::npos, served);
    EXPECT_LT(served, ntp) << "137 waited for the pause";
    EXPECT_LT(ntp, config) << "NTP starts first";
}

}  // namespace
