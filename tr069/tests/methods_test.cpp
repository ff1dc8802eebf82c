// The method table against the ACS double: every request the ACS may send, in one session.
#include <ctype.h>

#include <regex>

#include "cwmp_H.h"
#include "engine_fixture.h"

using namespace tr069_test;

namespace {

struct MethodCase {
    const char *request;                 // the double's request entry (JSON)
    const char *response;                // element expected back
    std::vector<std::string> items;      // parameters or method names in it (checked when non-empty)
    const char *faultcode = nullptr, *faultCode = nullptr, *faultString = nullptr; // for a Fault
};

const MethodCase method_cases[] = {
    {R"({"method": "GetRPCMethods"})", "GetRPCMethodsResponse",
     {"FactoryReset", "Upload", "Download", "Reboot", "GetParameterValues", "GetRPCMethods"}},
    {R"({"method": "SetParameterValues"})", "Fault", {}, "Server", "9000", "Method not supported"},
    {R"({"method": "GetParameterNames"})", "Fault", {}, "Server", "9000", "Method not supported"},
    {R"({"method": "AddObject"})", "Fault", {}, "Server", "9000", "Method not supported"},
    {R"({"method": "ScheduleInform"})", "Fault", {}, "Server", "9000", "Method not supported"},
    {R"({"method": "Inform"})", "Fault", {}, "Server", "9000", "Can't handle this request"},
    {R"({"raw": "<cwmp:GetParameterValues><ParameterNames soapenc:arrayType=\"xsd:int[1]\"><int>5</int></ParameterNames></cwmp:GetParameterValues>"})",
     "Fault", {}, "Client", "9003", "Invalid arguments"},
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.DeviceInfo."]})",
     "GetParameterValuesResponse",
     {"InternetGatewayDevice.DeviceInfo.Manufacturer=Zonmar (xsd:string)",
      "InternetGatewayDevice.DeviceInfo.SoftwareVersion=2.5.1 (xsd:string)",
      "InternetGatewayDevice.DeviceInfo.UpTime=1234 (xsd:unsignedInt)"}},
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.ManagementServer.PeriodicInformEnable", "InternetGatewayDevice.Nothing", "InternetGatewayDevice.DeviceInfo.UpTime"]})",
     "GetParameterValuesResponse",
     {"InternetGatewayDevice.ManagementServer.PeriodicInformEnable=true (xsd:boolean)",
      "InternetGatewayDevice.DeviceInfo.UpTime=1234 (xsd:unsignedInt)"}},
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.Nothing"]})", "Fault", {}, "Client", "9005",
     "Couldn't get parameter name"},
    // LANDevice 1 has no hosts: the empty Host table adds nothing and is no fault.
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.LANDevice."]})",
     "GetParameterValuesResponse",
     {"InternetGatewayDevice.LANDevice.1.Hosts.HostNumberOfEntries=0 (xsd:unsignedInt)"}},
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.LANDevice.7.Hosts."]})", "Fault", {},
     "Client", "9005", "Invalid parameter name"},
    // A listed parameter that the model cannot read fails the request.
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.WANDevice."]})", "GetParameterValuesResponse",
     {}},
    {R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice.ManagementServer."]})", "Fault", {},
     "Client", "9005", "Invalid parametr"},
    {R"({"method": "Reboot", "key": "abc"})", "RebootResponse", {}},
    {R"({"method": "FactoryReset"})", "FactoryResetResponse", {}},
    {R"({"method": "Download", "key": "dl-1", "url": "http://127.0.0.1:9/fw.bin"})", "DownloadResponse", {}},
    {R"({"method": "Upload", "key": "up-1", "url": "http://127.0.0.1:9/cfg"})", "UploadResponse", {}},
};

int reboots, factory_resets;
bool reboot_after_response;
AcsDouble *current_acs;

int on_reboot(CwmpContext *ctx, void *)
{
    reboots++;
    reboot_after_response = current_acs->receivedOf("RebootResponse").size() == 1 && !ctx->in_session == false;
    EXPECT_STREQ("abc", ctx->reboot_command_key);
    return 0;
}

int on_factory_reset(CwmpContext *, void *)
{
    factory_resets++;
    return 0;
}

}  // namespace

TEST_F(EngineTest, MethodTableAnswersEveryRequest)
{
    dm.values = {
        {"InternetGatewayDevice.DeviceInfo.Manufacturer", "Zonmar"},
        {"InternetGatewayDevice.DeviceInfo.SoftwareVersion", "2.5.1"},
        {"InternetGatewayDevice.DeviceInfo.UpTime", "1234"},
        {"InternetGatewayDevice.ManagementServer.PeriodicInformEnable", "true"},
        {"InternetGatewayDevice.LANDevice.1.Hosts.HostNumberOfEntries", "0"},
    };
    dm.tables = {{"InternetGatewayDevice.LANDevice.", 1}, {"InternetGatewayDevice.LANDevice.1.Hosts.Host.", 0}};
    cwmp_set_handler(ctx, MSG_REBOOT, on_reboot);
    cwmp_set_handler(ctx, MSG_FACTORY_RESET, on_factory_reset);
    current_acs = acs.get();
    std::string requests;
    for (const MethodCase &c : method_cases)
        requests += (requests.empty() ? "" : ", ") + std::string(c.request);
    startAcs(R"("sessions": [{"requests": [)" + requests + "]}]");
    EXPECT_EQ(0, runSession());

    std::vector<Exchange> in;
    for (const Exchange &e : acs->exchanges())
        if (e.direction == "in" && e.element != "Inform" && e.element != "Empty")
            in.push_back(e);
    ASSERT_EQ(std::size(method_cases), in.size()) << ::testing::PrintToString(acs->received()) << log();
    for (size_t i = 0; i < in.size(); i++) {
        const MethodCase &c = method_cases[i];
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.response, in[i].element);
        if (!c.items.empty()) {
            EXPECT_EQ(c.items, in[i].items);
        }
        if (c.faultcode) {
            EXPECT_EQ(c.faultcode, in[i].faultcode);
            EXPECT_EQ(c.faultCode, in[i].faultCode);
            EXPECT_EQ(c.faultString, in[i].faultString);
        }
    }
    EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
    EXPECT_EQ(1, reboots);
    EXPECT_EQ(1, factory_resets);
    EXPECT_TRUE(reboot_after_response);
    EXPECT_NE(std::string::npos, log().find("Handling download request"));
}

namespace {

// Times and generated IDs replaced, white space between elements dropped.
std::string normalised(std::string xml)
{
    static const std::regex times("<(CurrentTime|StartTime|CompleteTime)>[^<]*</");
    static const std::regex ids("quellan_tr069_stack_[0-9a-f]+");
    static const std::regex space(">\\s+<");
    xml = std::regex_replace(xml, times, "<$1>TIME</");
    xml = std::regex_replace(xml, ids, "ID");
    xml = std::regex_replace(xml, space, "><");
    while (!xml.empty() && isspace((unsigned char)xml.back()))
        xml.pop_back();
    return xml;
}

}  // namespace

// What the client writes, message by message, against hand-checked envelopes. Each golden
// file was checked once by hand against the CWMP 1.0 schema (urn:dslforum-org:cwmp-1-0) and
// SOAP 1.1: the cwmp:ID header with mustUnderstand="1"; Inform's DeviceId (Manufacturer, OUI,
// ProductClass, SerialNumber), Event of EventStruct (EventCode, CommandKey), MaxEnvelopes,
// CurrentTime, RetryCount, ParameterList of ParameterValueStruct (Name, Value with xsi:type);
// TransferComplete's CommandKey, FaultStruct (FaultCode, FaultString), StartTime, CompleteTime;
// GetRPCMethodsResponse's MethodList of string; GetParameterValuesResponse's ParameterList;
// the empty RebootResponse; Download- and UploadResponse's Status, StartTime, CompleteTime;
// the Fault's faultcode, faultstring and detail holding cwmp:Fault (FaultCode, FaultString).
// Names and order match; the method children are unqualified and the arrays carry their
// SOAP-ENC:arrayType, as the schema's encoding asks.
TEST_F(EngineTest, EnvelopesMatchTheGoldenOnes)
{
    dm.values = {{"InternetGatewayDevice.DeviceInfo.Manufacturer", "Zonmar"},
                 {"InternetGatewayDevice.DeviceInfo.SoftwareVersion", "2.5.1"},
                 {"InternetGatewayDevice.DeviceInfo.UpTime", "1234"}};
    cwmp__TransferComplete *tc = (cwmp__TransferComplete *)calloc(1, sizeof *tc);
    tc->CommandKey = (char *)"dl-1";
    tc->FaultStruct.FaultCode = 9010;
    tc->FaultStruct.FaultString = (char *)"Download failed";
    cwmp_queue_request(ctx, MSG_TRANSFER_COMPLETE, tc);
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    cwmp_add_event(ctx, EV_M_DOWNLOAD, "dl-1");
    cwmp_add_event(ctx, EV_TRANSFER_COMPLETE, nullptr);
    cwmp_add_inform_parameter(ctx, "InternetGatewayDevice.DeviceInfo.SoftwareVersion");
    startAcs(R"("sessions": [{"requests": [{"method": "GetRPCMethods"},
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice.DeviceInfo."]},
        {"method": "SetParameterValues"}, {"method": "Reboot", "key": "abc"},
        {"method": "Download", "key": "dl-2", "url": "http://127.0.0.1:9/fw.bin"},
        {"method": "Upload", "key": "up-1", "url": "http://127.0.0.1:9/cfg"}]}])");
    ASSERT_EQ(0, runSession());
    const char *messages[] = {"Inform", "TransferComplete", "GetRPCMethodsResponse", "GetParameterValuesResponse",
                              "Fault", "RebootResponse", "DownloadResponse", "UploadResponse"};
    for (const char *m : messages) {
        SCOPED_TRACE(m);
        std::vector<Exchange> got = acs->receivedOf(m);
        ASSERT_EQ(1u, got.size());
        std::string golden = phone_test::readFile(fixturePath(std::string("golden/") + m + ".xml"));
        EXPECT_EQ(normalised(golden), normalised(got[0].envelope));
    }
    // The double's own answer parsed: the InformResponse opened the session.
    EXPECT_FALSE(ctx->pending_events & EV_BOOT);
    EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
}
