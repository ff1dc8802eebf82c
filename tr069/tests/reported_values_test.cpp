// What the real Tessaly tells the ACS double of the phone's state: the Inform's parameters as
// a GetParameterValues reads them, the uptime and clock as they are now, and a factory reset
// as a phone new to the ACS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;

namespace {

const char kExternalIp[] = "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress";
const char kUpTime[] = "InternetGatewayDevice.DeviceInfo.UpTime";
const char kLocalTime[] = "InternetGatewayDevice.Time.CurrentLocalTime";

// The value of name among items ("name=value (type)"); "(absent)" when none names it.
std::string valueOf(const std::vector<std::string> &items, const std::string &name)
{
    for (const std::string &item : items)
        if (item.compare(0, name.size() + 1, name + "=") == 0)
            return item.substr(name.size() + 1, item.rfind(" (") - name.size() - 1);
    return "(absent)";
}

std::vector<std::string> answer(TessalyRun &run, size_t index)
{
    std::vector<Exchange> got;
    phone_test::waitFor([&] { return (got = run.acs().receivedOf("GetParameterValuesResponse")).size() > index; },
                        30000, 20);
    return got.size() > index ? got[index].items : std::vector<std::string>{};
}

// Seconds between a CurrentLocalTime (local time, no zone) and now.
long secondsFromNow(const std::string &text)
{
    struct tm t = {};
    const char *end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    if (!end || *end)
        return 1000000;
    t.tm_isdst = -1;
    return labs((long)(mktime(&t) - time(nullptr)));
}

}  // namespace

// The address the status tree holds now, in the Inform as in the answer to a request for it.
TEST(TessalyReported, InformParametersReadTheStatusAsAGetParameterValues)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [{"method": "GetParameterValues", "names": [")" +
                        std::string(kExternalIp) + R"("]}]}, {}])"));
    ASSERT_TRUE(e.run.startTessaly());
    const std::vector<std::string> asked = answer(e.run, 0);
    EXPECT_EQ("192.0.2.10", valueOf(asked, kExternalIp)) << e.run.log();
    EXPECT_EQ("192.0.2.10", valueOf(e.run.informParameters(0), kExternalIp));
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();

    // A new address reaches the next Inform, not the one the start-up read.
    ASSERT_TRUE(e.run.set("Monitoring.Network.WANStatus", "WANIPAddress", "192.0.2.77"));
    ASSERT_TRUE(kickConnectionRequest());
    EXPECT_EQ("192.0.2.77", valueOf(e.run.informParameters(1), kExternalIp)) << e.run.log();
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// The configuration daemon stand-in keeps the uptime and the clock live, as the board's does.
TEST(TessalyReported, UpTimeAndLocalTimeAreTheCurrentOnes)
{
    ISOLATE();
    Env e;
    const std::string gpv = R"({"requests": [{"method": "GetParameterValues", "names": [")" + std::string(kUpTime) +
                            R"(", ")" + kLocalTime + R"("]}]})";
    ASSERT_TRUE(e.start(R"("sessions": [)" + gpv + ", " + gpv + "]"));
    ASSERT_TRUE(e.run.startTessaly());
    const std::vector<std::string> first = answer(e.run, 0);
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    sleep(2);
    ASSERT_TRUE(kickConnectionRequest());
    const std::vector<std::string> second = answer(e.run, 1);

    // The kernel's uptime, which the phone's other programs read too.
    struct sysinfo info;
    ASSERT_EQ(0, sysinfo(&info));
    const long up1 = atol(valueOf(first, kUpTime).c_str()), up2 = atol(valueOf(second, kUpTime).c_str());
    EXPECT_GE(up2 - up1, 2) << ::testing::PrintToString(first) << ::testing::PrintToString(second);
    EXPECT_LE(labs(info.uptime - up2), 5) << ::testing::PrintToString(second);
    for (const auto *items : {&first, &second})
        EXPECT_LE(secondsFromNow(valueOf(*items, kLocalTime)), 5) << ::testing::PrintToString(*items);
}

// After a factory reset the ACS hears of a new phone (BOOTSTRAP), though TR-069 is switched on
// again with the same ACS URL.
TEST(TessalyReported, FactoryResetIsABootstrapOnTheNextStart)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [{"method": "FactoryReset"}]}, {}])"));
    // The reset script stand-in, after noting whether the status file was still there.
    mkdir(e.run.path("/usr/bin").c_str(), 0755);
    phone_test::writeFile(e.run.path("/usr/bin/reset_config.sh"),
                          "#!/bin/sh\n[ -e \"$PHONE_ROOT/etc/tessaly/.tr069_status\" ] && echo status >\"$PHONE_ROOT/tmp/reset.saw\"\n"
                          "exec \"" + phone_test::sourcePath("sim/bin/reset_config.sh") + "\"\n");
    chmod(e.run.path("/usr/bin/reset_config.sh").c_str(), 0755);
    unlink(e.run.path("/tmp/save_tessaly.sh.log").c_str());
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|", "0 BOOTSTRAP|"}), e.run.informEvents(0)) << e.run.log();
    // The reset sets TR-069 off, which restarts the client.
    ASSERT_EQ(0, e.run.exitCode(30000)) << e.run.log();
    EXPECT_EQ(1u, e.run.acs().receivedOf("FactoryResetResponse").size());
    EXPECT_EQ("[]\n", phone_test::readFile(e.run.path("/tmp/reset_config.sh.log"))) << e.run.log();
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/tmp/reset.saw"))) << "the status file outlived the reset";
    EXPECT_FALSE(phone_test::fileExists(e.run.path("/etc/tessaly/.tr069_status")));
    EXPECT_EQ("[]\n[]\n", phone_test::readFile(e.run.path("/tmp/save_tessaly.sh.log"))) << "saved at start and at the reset";
    EXPECT_EQ("false", e.run.get("config.System.TR069.Common", "Enable"));

    // Switched on again with the same URL and credentials.
    for (const auto &c : e.changes) {
        const size_t sp = c.first.rfind(' ');
        ASSERT_TRUE(e.run.set(c.first.substr(0, sp), c.first.substr(sp + 1), c.second));
    }
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_EQ((std::vector<std::string>{"1 BOOT|", "0 BOOTSTRAP|"}), e.run.informEvents(1)) << e.run.log();
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}
