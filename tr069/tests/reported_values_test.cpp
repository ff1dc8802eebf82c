// What the real Tessaly tells the ACS double of the phone's state: the Inform's parameters as
// a GetParameterValues reads them.
#include <gtest/gtest.h>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;

namespace {

const char kExternalIp[] = "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress";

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
