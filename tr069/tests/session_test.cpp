// The session engine against the ACS double.
#include "engine_fixture.h"

using namespace tr069_test;

TEST_F(EngineTest, SmokeInformAndGetRPCMethods)
{
    startAcs(R"("sessions": [{"open": "inform", "requests": [{"method": "GetRPCMethods"}]}])");
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    cwmp_add_event(ctx, EV_BOOTSTRAP, nullptr);
    EXPECT_EQ(0, runSession());
    std::vector<std::string> got = acs->received();
    EXPECT_EQ((std::vector<std::string>{"Inform", "Empty", "GetRPCMethodsResponse", "Empty"}), got) << log();
    EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
}
