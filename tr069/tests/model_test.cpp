// The data model through the real Tessaly and the ACS double: object values, the Inform
// parameters, statistics requests to the SIP program, Reboot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "client/status_file.h"
#include "tessaly_run.h"
#include "testing/BusClient.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;

namespace {

// Gives an empty list for an index past the end, so a response that never came fails the caller's
// size check and is not read out of range.
std::vector<std::string> itemsOf(const std::vector<Exchange> &ex, size_t i)
{
    return ex.size() > i ? ex[i].items : std::vector<std::string>{};
}

// Folds seconds and nanoseconds into one number so two times compare with a plain <=; 2 s and 5 ns
// give 2000000005. A file that cannot be examined gives -1, which sorts before any time after the
// epoch, so the caller must settle by other means that the file exists.
long mtimeNs(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec : -1;
}

}  // namespace

// The first session makes two requests and the second one, so three responses arrive in all. The
// configured key is pk-7 until the first session is over and pk-8 from then on, which tells apart
// what each Inform was built from.
TEST(TessalyModel, ObjectValuesInformParametersAndLineStatistics)
{
    ISOLATE();
    Env e;
    e.changes.push_back({"config.System.TR069.PeriodicInform ParameterKey", "pk-7"});
    e.changes.push_back({"config.System.TR069.PeriodicInform Enable", "true"});
    // The short interval brings on the second session without further action by the test. It must
    // still be long enough for the checks on the first session to run before the third response
    // arrives.
    e.changes.push_back({"config.System.TR069.PeriodicInform Interval", "5"});
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice.DeviceInfo."]},
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice.ManagementServer.", "InternetGatewayDevice.Time.", "InternetGatewayDevice.DeviceConfig.", "InternetGatewayDevice.DeviceSummary"]}]},
        {"requests": [{"method": "GetParameterValues", "names": ["InternetGatewayDevice.DeviceInfo.UpTime"]}]}])"));
    // Connected before Tessaly starts, so this client already stands in for the SIP program when
    // the first statistics request goes out.
    phone_test::BusClient voip(5);
    ASSERT_TRUE(voip.connect(e.run.path("/var/run/voip.sock")));
    ASSERT_TRUE(e.run.startTessaly());
    // Once this line is in the log both requests of the first session have been answered, and
    // nothing below has to wait for them.
    ASSERT_TRUE(e.run.waitLog("Finishing session", 20000)) << e.run.log();
    // The SIP program is asked for its line statistics once per GetParameterValues.
    int asked = 0;
    // The loop drains the socket until a wait yields no frame. The size is tested first because
    // bytes 12 and 13 exist only from 14 bytes on; a shorter or different frame adds 0 to the
    // count.
    std::vector<uint8_t> frame;
    while (voip.recv(frame, 500))
        asked += frame.size() >= 14 && frame[12] == 68 && frame[13] == 0;
    // Two requests were made, and neither names anything under Services, so the count follows the
    // number of requests and not the objects asked for.
    EXPECT_EQ(2, asked);
    // A notice rebuilds the device: the next Inform has the new key and keeps the
    // connection-request URL that only the engine knows.
    ASSERT_TRUE(e.run.set("config.System.TR069.PeriodicInform", "ParameterKey", "pk-8"));

    std::vector<Exchange> gpv = e.run.acs().receivedOf("GetParameterValuesResponse");
    // Exactly two, because the third request belongs to the periodic session. A long delay put in
    // before this point could let that response in and break the count.
    ASSERT_EQ(2u, gpv.size()) << e.run.log();
    std::vector<std::string> info = gpv[0].items;
    // Each entry is compared whole, as name, value and type together, so a right value with a
    // wrong type fails too. The order of the entries is not checked here.
    for (const char *expected : {"InternetGatewayDevice.DeviceInfo.Manufacturer=Zonmar (xsd:string)",
                                 "InternetGatewayDevice.DeviceInfo.ManufacturerOUI=5E0D2A (xsd:string)",
                                 "InternetGatewayDevice.DeviceInfo.ModelName=ZD-270P (xsd:string)",
                                 "InternetGatewayDevice.DeviceInfo.SerialNumber=ZD270P0000001 (xsd:string)",
                                 "InternetGatewayDevice.DeviceInfo.SoftwareVersion=1.0.0 (xsd:string)",
                                 "InternetGatewayDevice.DeviceInfo.SupportedDataModel.1.URL=http://www.w3.org/2001/XMLSchema (xsd:string)"})
        EXPECT_NE(info.end(), std::find(info.begin(), info.end(), expected)) << expected;
    EXPECT_EQ(16u, info.size()); // 14 parameters, the SupportedDataModel count and its URL
    std::vector<std::string> rest = gpv[1].items;
    // Password and ConfigFile have nothing between the equals sign and the type: the parameter
    // must be in the answer even though its value is empty.
    for (const char *expected : {"InternetGatewayDevice.ManagementServer.Username=cpe (xsd:string)",
                                 "InternetGatewayDevice.ManagementServer.Password= (xsd:string)",
                                 "InternetGatewayDevice.ManagementServer.ParameterKey=pk-7 (xsd:string)",
                                 "InternetGatewayDevice.ManagementServer.UpgradesManaged=0 (xsd:boolean)",
                                 "InternetGatewayDevice.Time.Status=Disabled (xsd:string)",
                                 "InternetGatewayDevice.DeviceConfig.ConfigFile= (xsd:string)",
                                 "InternetGatewayDevice.DeviceSummary=InternetGatewayDevice:1.0[](Baseline:1) (xsd:string)"})
        EXPECT_NE(rest.end(), std::find(rest.begin(), rest.end(), expected)) << expected;

    // Every Inform carries the eight parameters, the last added first.
    std::vector<std::string> params = e.run.informParameters(0);
    // Cuts each entry at its first equals sign, so "DeviceSummary=InternetGatewayDevice:1.0..."
    // leaves the name alone and a further equals sign inside a value would do no harm.
    std::vector<std::string> names;
    for (const std::string &p : params)
        names.push_back(p.substr(0, p.find('=')));
    EXPECT_EQ((std::vector<std::string>{
                  "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress",
                  "InternetGatewayDevice.ManagementServer.ParameterKey",
                  "InternetGatewayDevice.ManagementServer.ConnectionRequestURL",
                  "InternetGatewayDevice.DeviceInfo.ProvisioningCode",
                  "InternetGatewayDevice.DeviceInfo.SoftwareVersion",
                  "InternetGatewayDevice.DeviceInfo.HardwareVersion",
                  "InternetGatewayDevice.DeviceInfo.SpecVersion", "InternetGatewayDevice.DeviceSummary"}),
              names);
    // Index 2 follows from the order compared just above; adding or moving an Inform parameter
    // shifts this index and those used for the second Inform.
    EXPECT_EQ("InternetGatewayDevice.ManagementServer.ConnectionRequestURL=http://127.0.0.1:9998 (xsd:string)",
              params[2]);

    // The next (periodic) session reads UpTime again (its live value: reported_values_test).
    std::vector<Exchange> later;
    // The condition stores every poll in `later`, so the list that satisfied it is the one
    // examined afterwards. The two responses of the first session are still counted, which puts
    // the new one at index 2.
    ASSERT_TRUE(phone_test::waitFor(
        [&] { return (later = e.run.acs().receivedOf("GetParameterValuesResponse")).size() >= 3; }, 20000));
    ASSERT_EQ(1u, itemsOf(later, 2).size());
    // Position 0 means the entry begins with this name; the value is left open because it goes on
    // changing.
    EXPECT_EQ(0u, itemsOf(later, 2)[0].find("InternetGatewayDevice.DeviceInfo.UpTime=")) << itemsOf(later, 2)[0];
    std::vector<std::string> second = e.run.informParameters(1);
    // Stops the test on a wrong count, as indexes 1 and 2 are read next.
    ASSERT_EQ(8u, second.size());
    EXPECT_EQ("InternetGatewayDevice.ManagementServer.ParameterKey=pk-8 (xsd:string)", second[1]);
    EXPECT_EQ("InternetGatewayDevice.ManagementServer.ConnectionRequestURL=http://127.0.0.1:9998 (xsd:string)",
              second[2]);
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// A path naming an instance the model does not count, or an instance segment that is not a
// plain number, is answered with fault 9005, never with the values of another instance.
TEST(TessalyModel, MissingOrMalformedInstancesAnswer9005)
{
    ISOLATE();
    Env e;
    // Ends just before the instance number, so each case can append its own segment, well formed
    // or not.
    const std::string vp = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.";
    // 4294967297 is 2^32 + 1 and would turn into instance 1 if cut to 32 bits; "+1" and " 1" would
    // also become 1 in a lenient number parser. Profile 1 exists, so such a slip would return real
    // values and no fault. The Host and WANConnectionDevice cases have the bad number below a
    // valid parent.
    const std::vector<std::string> refused = {
        "InternetGatewayDevice.LANDevice.7.",
        "InternetGatewayDevice.LANDevice.0.",
        vp + "7.",
        vp + "4294967297.Name",
        vp + "-1.Name",
        vp + "+1.Name",
        vp + " 1.Name",
        "InternetGatewayDevice.LANDevice.1.Hosts.Host.5.HostName",
        "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.3.WANIPConnection.1.",
    };
    // Every refused path gets a request of its own, since one fault answers a whole request and
    // would hide which of several names caused it.
    std::string requests;
    for (const std::string &name : refused)
        requests += R"({"method": "GetParameterValues", "names": [")" + name + R"("]}, )";
    // The valid request comes last and without a trailing comma, which closes the JSON list. It
    // also shows that the session carries on after all the faults and still gives values.
    requests += R"({"method": "GetParameterValues", "names": [")" + vp + R"(1.Name", "InternetGatewayDevice.LANDevice.2.Hosts.HostNumberOfEntries"]})";
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [)" + requests + "]}]"));
    phone_test::BusClient voip(5);
    ASSERT_TRUE(voip.connect(e.run.path("/var/run/voip.sock")));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 30000)) << e.run.log();

    // Faults and value responses are kept in one list in order of arrival, so in[i] is the answer
    // to refused[i].
    std::vector<Exchange> in;
    for (const Exchange &x : e.run.acs().exchanges())
        if (x.direction == "in" && (x.element == "Fault" || x.element == "GetParameterValuesResponse"))
            in.push_back(x);
    // Nine refused paths and one good request make ten answers. Without this stop a missing answer
    // would shift the pairing or run the index past the end.
    ASSERT_EQ(refused.size() + 1, in.size()) << e.run.log();
    for (size_t i = 0; i < refused.size(); i++) {
        EXPECT_EQ("Fault", in[i].element) << refused[i] << ": " << ::testing::PrintToString(in[i].items);
        EXPECT_EQ("9005", in[i].faultCode) << refused[i];
    }
    // Compared as a whole list: these two values, in the order the names were requested, and
    // nothing besides.
    EXPECT_EQ((std::vector<std::string>{vp + "1.Name=Line 1 (xsd:string)",
                                        "InternetGatewayDevice.LANDevice.2.Hosts.HostNumberOfEntries=4 (xsd:unsignedInt)"}),
              in.back().items);
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}

// (FactoryReset: reported_values_test.)
TEST(TessalyModel, RebootAfterTheSessionAndMRebootOnTheNextStart)
{
    ISOLATE();
    Env e;
    // The empty second session is there for the next start, which needs an ACS session to deliver
    // its Inform in.
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [{"method": "Reboot", "key": "abc"}]}, {}])"));
    // The lines of this log are counted further down, so anything written to it before Tessaly
    // starts has to go.
    unlink(e.run.path("/tmp/save_tessaly.sh.log").c_str());
    ASSERT_TRUE(e.run.startTessaly());
    // The reboot command is the last of the three to run, so once its log exists the other two
    // logs and the status file can be read.
    ASSERT_TRUE(phone_test::waitFor([&] { return phone_test::fileExists(e.run.path("/tmp/reboot.log")); }, 20000))
        << e.run.log();
    EXPECT_EQ(1u, e.run.acs().receivedOf("RebootResponse").size());
    // The command key is kept on disk because the process that received it will be gone when the
    // reboot is reported; the next start takes "abc" from here.
    EXPECT_EQ("first_config=1\nm_reboot=1\ncommandkey=abc\n",
              phone_test::readFile(e.run.path("/etc/tessaly/.tr069_status")));
    // save, save_tessaly.sh (its second call: the first came at start-up) and reboot, in order.
    EXPECT_EQ("[]\n", phone_test::readFile(e.run.path("/tmp/save.log")));
    EXPECT_EQ("[]\n[]\n", phone_test::readFile(e.run.path("/tmp/save_tessaly.sh.log")));
    EXPECT_EQ("[]\n", phone_test::readFile(e.run.path("/tmp/reboot.log")));
    // The save_tessaly.sh time is that of its latest call, the one after the session, since each
    // call adds a line. Equal times are accepted below because file times can be too coarse to
    // separate quick steps.
    long save = mtimeNs(e.run.path("/tmp/save.log")), tessaly = mtimeNs(e.run.path("/tmp/save_tessaly.sh.log")),
         reboot = mtimeNs(e.run.path("/tmp/reboot.log"));
    EXPECT_LE(save, tessaly);
    EXPECT_LE(tessaly, reboot);

    // The stand-in reboots nothing: the next start stands for the rebooted phone.
    e.run.signal(SIGTERM);
    // The first process must have ended cleanly before a second one starts on the same files.
    ASSERT_EQ(0, e.run.exitCode(10000));
    ASSERT_TRUE(e.run.startTessaly());
    // Inform numbers run on across the restart: 0 was the session that asked for the reboot, 1 is
    // the first of the new process. Only the reboot event carries a command key after the bar.
    EXPECT_EQ((std::vector<std::string>{"M Reboot|abc", "1 BOOT|"}), e.run.informEvents(1)) << e.run.log();
}

// Asks for the root twice in one session, so a value lost, reordered or altered by the first walk
// of the tree shows up as a difference in the second.
TEST(TessalyModel, WholeTreeInOneResponseTwiceAlike)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start(R"("sessions": [{"requests": [
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice."]},
        {"method": "GetParameterValues", "names": ["InternetGatewayDevice."]}]}])"));
    phone_test::BusClient voip(5);
    ASSERT_TRUE(voip.connect(e.run.path("/var/run/voip.sock")));
    ASSERT_TRUE(e.run.startTessaly());
    ASSERT_TRUE(e.run.waitLog("Finishing session", 30000)) << e.run.log();
    EXPECT_TRUE(e.run.acs().receivedOf("Fault").empty());
    std::vector<Exchange> gpv = e.run.acs().receivedOf("GetParameterValuesResponse");
    ASSERT_EQ(2u, gpv.size()) << e.run.log();
    // Alike but for the uptime and the clock, which go on between the two.
    const auto steady = [](std::vector<std::string> items) {
        // The list is taken by value, so the caller's items keep their values. A live entry is cut
        // after its equals sign, as in "...UpTime=", which still checks that it is present and in
        // its place. Both spellings of uptime are listed because find() minds the case.
        for (std::string &item : items)
            for (const char *live : {".UpTime=", ".Uptime=", ".CurrentLocalTime="})
                if (item.find(live) != std::string::npos)
                    item = item.substr(0, item.find('=') + 1);
        return items;
    };
    std::vector<std::string> items = gpv[0].items;
    // Two empty or badly truncated answers would be equal as well; the lower bound rules them out
    // before the comparison counts for anything.
    EXPECT_GT(items.size(), 500u);
    EXPECT_EQ(steady(items), steady(gpv[1].items));
    // A value of each object group, as the default tree holds it.
    for (const char *expected :
         {"InternetGatewayDevice.DeviceInfo.ModelName=ZD-270P (xsd:string)",
          "InternetGatewayDevice.ManagementServer.Username=cpe (xsd:string)",
          "InternetGatewayDevice.LANDevice.1.LANHostConfigManagement.MaxAddress=192.168.1.149 (xsd:string)",
          "InternetGatewayDevice.LANDevice.1.Hosts.Host.3.HostName=printer (xsd:string)",
          "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.2.WANIPConnection.1.ConnectionType=IP_Routed (xsd:string)",
          "InternetGatewayDevice.Layer3Forwarding.ForwardingNumberOfEntries=30 (xsd:unsignedInt)",
          "InternetGatewayDevice.X_DDNS.Password= (xsd:string)",
          "InternetGatewayDevice.Cellular.InterfaceNumberOfEntries=0 (xsd:unsignedInt)"})
        EXPECT_NE(items.end(), std::find(items.begin(), items.end(), expected)) << expected;
    // The ACS double keeps its own list of protocol violations, so an exchange with the right
    // values but the wrong form still fails here.
    EXPECT_TRUE(e.run.acs().violations().empty()) << ::testing::PrintToString(e.run.acs().violations());
}
