// The VoiceService, bridging, queue and diagnostics objects through the real Tessaly, the
// real configuration daemon and the ACS double; value changes of voice settings end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;

namespace {

// Both prefixes end in a dot, so a parameter name is appended directly. They are plain arrays, and
// one side must be made a std::string before the two can be joined with +.
const char V1[] = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.";
const char V2[] = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.2.";

// Matches an entry whole, in the form "name=value (type)"; a part of one, such as the bare name,
// is not found.
bool has(const std::vector<std::string> &items, const std::string &item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

TEST(TessalyObjects, VoiceServiceValues)
{
    ISOLATE();
    Env e;
    // One configured text has to come back as two parameters: "proxy.example:5070" is split at the
    // colon into ProxyServer=proxy.example and ProxyServerPort=5070.
    e.changes.push_back({"config.VoIP.Lines.Line0.SIPAccountParameters.SIP SIPProxy", "proxy.example:5070"});
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice.Services."]}]}])"));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    std::vector<Exchange> gpv = e.run.acs().receivedOf("GetParameterValuesResponse");
    ASSERT_EQ(1u, gpv.size()) << e.run.log();
    // A reference into gpv, which must stay alive and unchanged while items is in use.
    const std::vector<std::string> &items = gpv[0].items;
    const std::string L1 = std::string(V1) + "Line.1.";
    // The elements are built as std::string because several are joined at run time; the list lives
    // until the loop ends, so the references into it hold. One or more values are taken from each
    // branch: profile, line, codec list, calling features, capabilities and physical interface.
    for (const std::string &expected :
         {std::string("InternetGatewayDevice.Services.VoiceServiceNumberOfEntries=1 (xsd:unsignedInt)"),
          std::string(V1) + "SIP.ProxyServer=proxy.example (xsd:string)",
          std::string(V1) + "SIP.ProxyServerPort=5070 (xsd:string)",
          std::string(V1) + "SignalingProtocol=SIP (xsd:string)",
          std::string(V1) + "Enable=Enabled (xsd:string)",
          L1 + "DirectoryNumber=1001 (xsd:string)",
          L1 + "SIP.AuthPassword= (xsd:string)",
          L1 + "Codec.List.1.Priority=1 (xsd:string)",
          L1 + "CallingFeatures.CallWaitingStatus=Idle (xsd:string)",
          std::string("InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.2.Enable=Disabled (xsd:string)"),
          std::string("InternetGatewayDevice.Services.VoiceService.1.Capabilities.Codecs.6.Codec=OPUS (xsd:string)"),
          std::string("InternetGatewayDevice.Services.VoiceService.1.PhyInterface.2.Description=FXSPort2 (xsd:string)")})
        EXPECT_TRUE(has(items, expected)) << expected;
    EXPECT_TRUE(e.run.acs().receivedOf("Fault").empty()) << e.run.log();
    // The log is searched as well, so an error that is only written there, and does not become a
    // fault, also fails the test.
    EXPECT_EQ(std::string::npos, e.run.log().find("GetParam Error")) << e.run.log();
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

TEST(TessalyObjects, BridgingQueuesAndDiagnostics)
{
    ISOLATE();
    Env e;
    // Rule 3 is set up so that the instance number and the rule number differ: it is expected as
    // Classification.1 with ClassificationKey=3. Its protocol "udp" must come back as 17, the IP
    // protocol number of UDP.
    e.changes.push_back({"config.Internet.QoSRules.QoSRule3 Enable", "1"});
    e.changes.push_back({"config.Internet.QoSRules.QoSRule3 Type", "Port"});
    e.changes.push_back({"config.Internet.QoSRules.QoSRule3 Protocol", "udp"});
    e.changes.push_back({"config.Internet.QoSRules.QoSRule3 Port", "5060"});
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice.Layer2Bridging.", "InternetGatewayDevice.QueueManagement.",
            "InternetGatewayDevice.IPPingDiagnostics.", "InternetGatewayDevice.TraceRouteDiagnostics.",
            "InternetGatewayDevice.WiFi.NeighboringWiFiDiagnostic."]}]}])"));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    std::vector<Exchange> gpv = e.run.acs().receivedOf("GetParameterValuesResponse");
    // All five objects are named in one request, so one response holds everything and gpv[0] is
    // the only list to search.
    ASSERT_EQ(1u, gpv.size()) << e.run.log();
    for (const char *expected : {"InternetGatewayDevice.Layer2Bridging.BridgeNumberOfEntries=2 (xsd:unsignedInt)",
                                 "InternetGatewayDevice.Layer2Bridging.Bridge.1.Port.1.PortEnable=1 (xsd:boolean)",
                                 "InternetGatewayDevice.Layer2Bridging.Bridge.2.BridgeEnable=0 (xsd:boolean)",
                                 "InternetGatewayDevice.Layer2Bridging.Bridge.1.Port.7.PortInterface=15 (xsd:string)",
                                 "InternetGatewayDevice.QueueManagement.Enable=1 (xsd:string)",
                                 "InternetGatewayDevice.QueueManagement.Queue.6.QueuePrecedence=6 (xsd:string)",
                                 "InternetGatewayDevice.QueueManagement.Classification.1.ClassificationKey=3 (xsd:string)",
                                 "InternetGatewayDevice.QueueManagement.Classification.1.Protocol=17 (xsd:string)",
                                 "InternetGatewayDevice.IPPingDiagnostics.NumberOfRepetitions=5 (xsd:string)",
                                 "InternetGatewayDevice.TraceRouteDiagnostics.MaxHopCount=30 (xsd:string)",
                                 "InternetGatewayDevice.WiFi.NeighboringWiFiDiagnostic.DiagnosticsState=None (xsd:string)"})
        EXPECT_TRUE(has(gpv[0].items, expected)) << expected;
    // rfind with start 0 can match only at the very beginning, which makes it a prefix test. The
    // exact count catches a diagnostics parameter that is missing or added, which the search for
    // single entries above would not.
    EXPECT_EQ(12u, std::count_if(gpv[0].items.begin(), gpv[0].items.end(), [](const std::string &i) {
                  return i.rfind("InternetGatewayDevice.IPPingDiagnostics.", 0) == 0;
              }));
    EXPECT_TRUE(e.run.acs().receivedOf("Fault").empty()) << e.run.log();
    EXPECT_EQ(std::string::npos, e.run.log().find("GetParam Error")) << e.run.log();
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// Three sessions are prepared: the one at start-up, one for the changes on the first line and one
// for the change on the second. Each later step waits for its own Inform by number, 0, 1 and 2.
TEST(TessalyObjects, ChangedVoiceSettingsReachTheAcs)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{}, {}, {}])"));
    // DirectoryNumber active, CallerIDName passive, by their bytes in the attribute file.
    const std::string L1 = "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.";
    // Written before Tessaly starts, so the settings are in place from its first read of the file.
    // The paths hold {i} in place of numbers, so one record covers every instance; the second line
    // is reported later under the same DirectoryNumber record.
    phone_test::writeFile(e.run.path("/etc/tessaly/.tr069_notif"),
                          notificationFile({{{L1, "DirectoryNumber"}, 2}, {{L1 + "CallingFeatures.", "CallerIDName"}, 1}}));
    ASSERT_TRUE(e.run.startTessaly());
    // Waiting for the start-up Inform keeps the changes out of it; made earlier, they might
    // already be part of the values it starts from.
    ASSERT_FALSE(e.run.informEvents(0).empty()) << e.run.log();

    // The passive change waits; the active one opens a session that carries both.
    ASSERT_TRUE(e.run.set("config.VoIP.Lines.Line0.SIPAccountParameters.SIP", "Username", "Carol"));
    // The active change has to come second. Were it first, its session could open before the
    // passive change was there to be carried along.
    ASSERT_TRUE(e.run.set("config.VoIP.Lines.Line0.SIPAccountParameters.SIP", "Number", "1999"));
    std::vector<std::string> events = e.run.informEvents(1);
    // The event has nothing after the bar, as no command key belongs to a value change.
    EXPECT_TRUE(has(events, "4 VALUE CHANGE|")) << ::testing::PrintToString(events) << e.run.log();
    std::vector<std::string> params = e.run.informParameters(1);
    const std::string P1 = std::string(V1) + "Line.1.";
    EXPECT_TRUE(has(params, P1 + "DirectoryNumber=1999 (xsd:string)")) << ::testing::PrintToString(params);
    EXPECT_TRUE(has(params, P1 + "CallingFeatures.CallerIDName=Carol (xsd:string)")) << ::testing::PrintToString(params);

    // The second line is the one line of the second profile, whatever its account's profile.
    ASSERT_TRUE(e.run.set("config.VoIP.Lines.Line1.SIPAccountParameters.SIP", "Number", "2999"));
    params = e.run.informParameters(2);
    EXPECT_TRUE(has(params, std::string(V2) + "Line.1.DirectoryNumber=2999 (xsd:string)"))
        << ::testing::PrintToString(params) << e.run.log();
    for (const std::string &param : params)
        EXPECT_EQ(std::string::npos, param.find(".Line.2.")) << "no profile holds a second line";
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// Two notices for different nodes in quick succession, within one turn of the main loop
// (half a second): the changes of both reach the ACS, not only the last one's; of a notice's
// whole node only the key that changed is announced.
TEST(TessalyObjects, BackToBackNoticesBothReachTheAcs)
{
    ISOLATE();
    Env e;
    // Two sessions after the first are allowed for, because the changes may arrive together or
    // apart.
    ASSERT_TRUE(e.start(R"("sessions": [{}, {}, {}])"));
    const std::string L = "InternetGatewayDevice.Services.VoiceService.{i}.VoiceProfile.{i}.Line.{i}.";
    const std::string P = "InternetGatewayDevice.Layer2Bridging.Bridge.{i}.Port.{i}.";
    // Both parameters are active, so each change is by itself enough to open a session, and
    // neither depends on the other to be delivered.
    phone_test::writeFile(e.run.path("/etc/tessaly/.tr069_notif"),
                          notificationFile({{{L, "DirectoryNumber"}, 2}, {{P, "PortEnable"}, 2}}));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_FALSE(e.run.informEvents(0).empty()) << e.run.log();

    // No waiting between the two calls: the second notice is meant to come while the first may
    // still be unhandled. A pause here would test two separate changes instead.
    ASSERT_TRUE(e.run.set("config.VoIP.Lines.Line0.SIPAccountParameters.SIP", "Number", "1999"));
    ASSERT_TRUE(e.run.set("config.Internet.LocalPort", "Port0", "Internet"));
    const std::string number = std::string(V1) + "Line.1.DirectoryNumber=1999 (xsd:string)";
    // Port0 of the configuration shows up as port 4 of bridge 1, and the value "Internet" as
    // PortEnable=1.
    const std::string port = "InternetGatewayDevice.Layer2Bridging.Bridge.1.Port.4.PortEnable=1 (xsd:boolean)";
    // One session when both were applied together, two when a turn fell between them.
    std::vector<std::string> params = e.run.informParameters(1);
    // A further Inform is awaited only when one of the two values is still missing; after a joint
    // session there would be none to wait for. Both lists are then joined, so the checks below
    // need not know which case occurred.
    if (!has(params, number) || !has(params, port)) {
        std::vector<std::string> more = e.run.informParameters(2, 5000);
        params.insert(params.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(has(params, number)) << ::testing::PrintToString(params) << e.run.log();
    EXPECT_TRUE(has(params, port)) << ::testing::PrintToString(params) << e.run.log();
    // Port 5 belongs to the same configuration node as the changed port and is watched through the
    // same {i} record, so it would appear here if the whole node were announced.
    EXPECT_FALSE(has(params, "InternetGatewayDevice.Layer2Bridging.Bridge.1.Port.5.PortEnable=0 (xsd:boolean)"))
        << "an unchanged port of the same node";
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}
