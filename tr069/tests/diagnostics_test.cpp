// The diagnostics objects through the navigator: their initial values, the Interface
// translation, route hops, the neighbouring Wi-Fi diagnostic with and without its set-up.
#include <gtest/gtest.h>

#include "model/diagnostics.h"
#include "model_fixture.h"

using namespace tr069_test;

namespace {

// The test frees the Wi-Fi diagnostic itself halfway through, so TearDown frees it a second time;
// wifi_diag_free has to accept a call with nothing left to release.
class DiagnosticsTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        build({}, {{"Monitoring.Information", "Uptime", "1"}});
        // Needs the context from the base SetUp, so it comes after it; TearDown undoes the two in
        // reverse order.
        ASSERT_EQ(0, wifi_diag_init(ctx));
    }
    void TearDown() override
    {
        wifi_diag_free();
        ModelTest::TearDown();
    }
};

}  // namespace

TEST_F(DiagnosticsTest, InitialValues)
{
    const std::string P = "InternetGatewayDevice.IPPingDiagnostics.", T = "InternetGatewayDevice.TraceRouteDiagnostics.",
                      W = "InternetGatewayDevice.WiFi.";
    // An empty value with fault 0 is a known parameter that has no value yet. Fault 9005 is the
    // TR-069 code for an invalid name, given here both for unknown leaves and for paths that stop
    // at an object, such as RouteHops.1.
    struct {
        std::string path;
        const char *value;
        int fault;
    } cases[] = {
        {P + "DiagnosticsState", "None", 0},
        {P + "Interface", "", 0},
        {P + "Host", "", 0},
        {P + "NumberOfRepetitions", "5", 0},
        {P + "Timeout", "100", 0},
        {P + "DataBlockSize", "64", 0},
        {P + "DSCP", "0", 0},
        {P + "SuccessCount", "", 0},
        {P + "FailureCount", "", 0},
        {P + "AverageResponseTime", "", 0},
        {P + "MinimumResponseTime", "", 0},
        {P + "MaximumResponseTime", "", 0},
        {P + "Nothing", "", 9005},
        {T + "Interface", "", 0},
        {T + "NumberOfTries", "3", 0},
        {T + "Timeout", "5000", 0},
        {T + "DataBlockSize", "38", 0},
        {T + "MaxHopCount", "30", 0},
        {T + "RouteHopsNumberOfEntries", "0", 0},
        {T + "RouteHops.1.HopHost", "", 0},
        {T + "RouteHops.1.Nothing", "", 9005},
        {T + "RouteHops.1", "", 9005},
        {W + "NeighboringWiFiDiagnostic.DiagnosticsState", "None", 0},
        {W + "NeighboringWiFiDiagnostic.ResultNumberOfEntries", "0", 0},
        {W + "NeighboringWiFiDiagnostic.Result.1.SSID", "", 0},
        {W + "NeighboringWiFiDiagnostic.Result.1", "", 9005},
        {W + "NeighboringWiFiDiagnostic.Nothing", "", 9005},
        {W + "NeighboringWiFiDiagnostic", "", 9005},
        {W + "Radio.1.Enable", "", 9005},
    };
    for (const auto &c : cases) {
        // Starts at -1, which no case expects, so a read that leaves the fault unset fails the
        // test.
        int fault = -1;
        EXPECT_EQ(c.value, get(c.path, &fault)) << c.path;
        EXPECT_EQ(c.fault, fault) << c.path;
    }
    EXPECT_NE(std::string::npos, log().find("[processNeighboringWifiDiagnostic] Incorrect count of params"));

    // Without its set-up the Wi-Fi diagnostic is unavailable.
    wifi_diag_free();
    // The state turns from None to Error once the diagnostic is freed, while the result count
    // still reads 0 without a fault.
    EXPECT_EQ("Error", get(W + "NeighboringWiFiDiagnostic.DiagnosticsState"));
    EXPECT_EQ("0", get(W + "NeighboringWiFiDiagnostic.ResultNumberOfEntries"));
}
