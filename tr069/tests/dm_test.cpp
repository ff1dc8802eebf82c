// The data model in-process: navigator, ManagementServer, DeviceInfo and Time, files and
// statistics readers, the virtual device's life cycle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "client/client.h"
#include "config_fixture.h"
#include "model_fixture.h"
#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "model/dm_navigator/navigator.h"
#include "client/ipc.h"
#include "model/pattern.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

using namespace tr069_test;

namespace {

// The two MACs differ in prefix and in separator, so DeviceInfoAndTime can tell which one an OUI
// came from: 5e-0d-2b or 00:11:22.
std::vector<Item> monitoring_items(const std::string &board = "ZD-270P", const std::string &image = "2.5.1 build 7")
{
    return {{"Monitoring.Information", "BoardType", board},
            {"Monitoring.Information", "FactorySerialNumber", "SN42"},
            {"Monitoring.Information", "HWRevision", "1.2"},
            {"Monitoring.Information", "ActiveImageVersion", image},
            {"Monitoring.Information", "FactoryBaseMac", "5e-0d-2b-00-00-01"},
            {"Monitoring.Information", "FactoryWanMac", "00:11:22:33:44:55"},
            {"Monitoring.Information", "Uptime", "77"}};
}

// All three passwords contain the word "secret", which lets the ManagementServer test search the
// trace for a leak with one string. UpgradesManaged and X_PossibleNATModes hold values the model
// must not serve: it answers 0 and its own list of modes instead. Keep both properties when
// changing these items.
std::vector<Item> config_items()
{
    return {{"config.System.TR069.Common", "Enable", "true"},
            {"config.System.TR069.Common", "URL", "http://acs.example/cwmp"},
            {"config.System.TR069.Common", "Username", "acsuser"},
            {"config.System.TR069.Common", "Password", "acs-secret"},
            {"config.System.TR069.Common", "STUNPassword", "stun-secret"},
            {"config.System.TR069.Common", "NATDetected", "0"},
            {"config.System.TR069.Common", "NATMode", "Off"},
            {"config.System.TR069.ConnectionRequest", "Username", "cruser"},
            {"config.System.TR069.ConnectionRequest", "Password", "cr-secret"},
            {"config.System.TR069.PeriodicInform", "Interval", "600"},
            {"config.System.TR069.PeriodicInform", "ParameterKey", "pk-1"},
            {"config.System.TR069.Common", "UpgradesManaged", "1"},
            {"config.System.TR069.Common", "X_PossibleNATModes", "other"}};
}

class DataModelTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        build(config_items(), monitoring_items());
    }
};

}  // namespace

TEST_F(DataModelTest, NavigatorPaths)
{
    // A null log means that the case checks no message. An entry number that matches nothing (0,
    // x, or 4294967296, which is 2^32 and does not fit 32 bits) reads as empty with fault 0,
    // whereas an unknown name or a path that ends at an object is fault 9005.
    struct Case {
        const char *path;
        const char *value;
        int fault;
        const char *log;
    } cases[] = {
        {"InternetGatewayDevice.DeviceInfo.Manufacturer", "Zonmar", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.", "", 9005, "GetParam Error"},
        {"InternetGatewayDevice.DeviceInfo", "", 9005, "GetParam Error"},
        {"Device.DeviceInfo.Manufacturer", "", 9005, "Root is not InternetGatewayDevice"},
        {"InternetGatewayDevice.Foo", "", 9005, "[ProcessIGD] Incorrect param Foo"},
        {"InternetGatewayDevice..DeviceInfo", "", 9005, "[ProcessIGD] Incorrect param \n"},
        {"InternetGatewayDevice.DeviceInfo.Nothing", "", 9005, "[ProcessDeviceInfo] Incorrect param Nothing"},
        {"InternetGatewayDevice.DeviceSummary", "InternetGatewayDevice:1.0[](Baseline:1)", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModelNumberOfEntries", "1", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModel.1.URL", "http://www.w3.org/2001/XMLSchema", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModel.0.URL", "", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModel.4294967296.URL", "", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModel.x.URL", "", 0, nullptr},
        {"InternetGatewayDevice.DeviceInfo.SupportedDataModel.1", "", 9005, nullptr},
        {"InternetGatewayDevice.DeviceConfig.ConfigFile", "", 0, nullptr},
        {"InternetGatewayDevice.DeviceConfig.Other", "", 9005, "[ProcessDeviceConfig] Incorrect param Other"},
        {"InternetGatewayDevice.Time.Status", "Disabled", 0, nullptr},
        {"InternetGatewayDevice.Time.Nothing", "", 9005, "[ProcessTime] Incorrect param Nothing"},
        {"InternetGatewayDevice.LANDevice.1.Nothing", "", 9005, "[ProcessLanDevice] Incorrect param Nothing"},
        {"InternetGatewayDevice.LANDeviceNumberOfEntries", "2", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The log keeps growing over the cases, and some expect the same text, such as "GetParam
        // Error". Searching from this mark stops an earlier case's message from satisfying a later
        // one.
        size_t mark = log().size();
        int fault = 0;
        EXPECT_EQ(c.value, get(c.path, &fault));
        EXPECT_EQ(c.fault, fault);
        if (c.log) {
            EXPECT_NE(std::string::npos, log().find(c.log, mark)) << log().substr(mark);
        }
    }
}

TEST_F(DataModelTest, CountsAndPathCutting)
{
    size_t mark = log().size();
    // The count is obtained by a read: the log line checked below shows the trailing dot of the
    // path replaced by NumberOfEntries and the result queried like any parameter.
    EXPECT_EQ(2, dm->countObjects(dm, "InternetGatewayDevice.LANDevice.", 0));
    EXPECT_NE(std::string::npos, log().find("GetCount query: [InternetGatewayDevice.LANDeviceNumberOfEntries]", mark));
    EXPECT_EQ(10, dm->countObjects(dm, "InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.PreSharedKey.", 0));
    // The last id equals the count of 10, as the key entries are numbered from 1 without gaps.
    EXPECT_EQ(10, dm->lastObjectId(dm, "InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.PreSharedKey.", 0));
    EXPECT_EQ(1, dm->countObjects(dm, "InternetGatewayDevice.DeviceInfo.SupportedDataModel.", 0));

    // The loop adds s1 to s44, giving 45 segments with the root. The split must stop at 40, so the
    // last one kept is s39 at index 39 and the other five are dropped.
    std::string path = "InternetGatewayDevice";
    for (int i = 1; i < 45; i++)
        path += ".s" + std::to_string(i);
    char *segments[NAV_SEGMENTS_MAX];
    // split_path takes a writable, zero-terminated buffer, so the string is copied and its end
    // mark added by hand. The buffer stays alive while the segments are compared.
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back(0);
    EXPECT_EQ(40, split_path(buf.data(), segments));
    EXPECT_STREQ("s39", segments[39]);
    // An inner empty segment is kept but a trailing dot adds none: "A..B." gives "A", "" and "B".
    // The kept empty one is what lets the navigator refuse a doubled dot.
    char dots[] = "A..B.";
    EXPECT_EQ(3, split_path(dots, segments));
    EXPECT_STREQ("", segments[1]);
    EXPECT_STREQ("B", segments[2]);
}

TEST_F(DataModelTest, ManagementServer)
{
    // The passwords are set in the configuration yet read as empty with fault 0, so the server can
    // tell a hidden value from an unknown name, which gives 9005.
    struct Case {
        const char *name;
        const char *value;
        int fault;
    } cases[] = {
        {"URL", "http://acs.example/cwmp", 0},
        {"Username", "acsuser", 0},
        {"Password", "", 0},
        {"ConnectionRequestUsername", "cruser", 0},
        {"ConnectionRequestPassword", "", 0},
        {"STUNPassword", "", 0},
        {"UpgradesManaged", "0", 0},
        {"X_PossibleNATModes", "STUN,Manual,Off", 0},
        {"X_PossibleInterfaces", "Internet,VoIP,InternetSecondAccess", 0},
        {"PeriodicInformInterval", "600", 0},
        {"ParameterKey", "pk-1", 0},
        {"EnableCWMP", "true", 0},
        {"Nothing", "", 9005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fault = 0;
        EXPECT_EQ(c.value, get(std::string("InternetGatewayDevice.ManagementServer.") + c.name, &fault));
        EXPECT_EQ(c.fault, fault);
    }
    // The load trace names the users, never a password.
    std::string l = log();
    // These two checks prove that the load trace was written at all; without them the search for
    // "secret" would also pass on an empty log.
    EXPECT_NE(std::string::npos, l.find("init_management_server: Username=[acsuser]"));
    EXPECT_NE(std::string::npos, l.find("init_management_server: ConnectionRequestUsername=[cruser]"));
    EXPECT_EQ(std::string::npos, l.find("secret"));

    // Engine updates: NATDetected passive in the attribute file.
    PatternNode *nat = pattern_find(ctx, "InternetGatewayDevice.ManagementServer.NATDetected");
    ASSERT_NE(nullptr, nat);
    std::string notif(nat->line, '\0');
    notif[nat->line - 1] = 1;
    phone_test::writeFile(root + "/tmp/mngsrv-notif", notif);
    ASSERT_EQ(0, cwmp_notification(ctx, (root + "/tmp/mngsrv-notif").c_str()));
    // NATDetected is already 0 from the configuration, so setting 0 again returns -1 and queues
    // nothing. Setting 1 returns 0 and queues the full path, because the parameter is now watched.
    EXPECT_EQ(-1, virtual_cfg_SetManagementServerParam("NATDetected", "0"));
    EXPECT_TRUE(ctx->pending_parameters.empty());
    EXPECT_EQ(0, virtual_cfg_SetManagementServerParam("NATDetected", "1"));
    EXPECT_EQ((std::deque<std::string>{"InternetGatewayDevice.ManagementServer.NATDetected"}), ctx->pending_parameters);
    // A return of 0 does not promise a readable value: STUNEnable still reads empty afterwards,
    // while NATDetected serves what was set.
    EXPECT_EQ(0, virtual_cfg_SetManagementServerParam("STUNEnable", "1"));
    EXPECT_EQ("", get("InternetGatewayDevice.ManagementServer.STUNEnable"));
    EXPECT_EQ("1", get("InternetGatewayDevice.ManagementServer.NATDetected"));
}

TEST_F(DataModelTest, DeviceInfoAndTime)
{
    // The OUI is upper case without separators and depends on the board. ZD-270P and zd-270 give
    // the start of FactoryBaseMac, so letter case does not matter; ZD-210 gives that of
    // FactoryWanMac; ZD-270P-X gives 5E0D2A, which is in neither MAC. The software version is cut
    // at the first space, "2.5.1 build 7" to "2.5.1", and an empty image becomes Unknown.
    struct Case {
        const char *board, *image;
        const char *oui, *software;
    } cases[] = {
        {"ZD-270P", "2.5.1 build 7", "5E0D2B", "2.5.1"},
        {"zd-270", "", "5E0D2B", "Unknown"},
        {"ZD-270P-X", "3.0", "5E0D2A", "3.0"},
        {"ZD-210", "3.0", "001122", "3.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        // Board and image are read while the device is built, hence a rebuild for each case.
        build(config_items(), monitoring_items(c.board, c.image));
        EXPECT_EQ(c.oui, get("InternetGatewayDevice.DeviceInfo.ManufacturerOUI"));
        EXPECT_EQ(c.software, get("InternetGatewayDevice.DeviceInfo.SoftwareVersion"));
        EXPECT_EQ(c.board, get("InternetGatewayDevice.DeviceInfo.ModelName"));
    }
    for (const char *empty : {"DeviceLog", "Description", "ProvisioningCode"})
        EXPECT_EQ("", get(std::string("InternetGatewayDevice.DeviceInfo.") + empty)) << empty;
    EXPECT_EQ("1.0", get("InternetGatewayDevice.DeviceInfo.SpecVersion"));
    EXPECT_EQ("SN42", get("InternetGatewayDevice.DeviceInfo.SerialNumber"));
    EXPECT_EQ(0, vd_wifi_bands);

    // CurrentLocalTime from the last SystemTime read (no fresh answer here).
    struct TimeCase {
        // The accepted form is time first, then day.month.year: "9:05:07 3.11.2026" becomes
        // 2026-11-03T09:05:07 with hour and day padded to two digits. Another order, missing
        // seconds or trailing text gives an empty value rather than a partly converted one.
        const char *system_time, *expected;
    } times[] = {
        {"9:05:07 3.11.2026", "2026-11-03T09:05:07"},
        {"2026-11-03 09:05:07", ""},
        {"9:05 3.11.2026", ""},
        {"9:05:07 3.11.2026 x", ""},
    };
    for (const TimeCase &t : times) {
        // Writes straight into the slot that holds SystemTime, so the conversion can be tested
        // without an answer from the daemon.
        snprintf(virtual_device->time->value[7], sizeof virtual_device->time->value[7], "%s", t.system_time);
        EXPECT_EQ(t.expected, get("InternetGatewayDevice.Time.CurrentLocalTime")) << t.system_time;
    }
}

TEST_F(DataModelTest, LineAndRtpFiles)
{
    std::string tmp = root + "/tmp";
    unlink((tmp + "/monitoring_line1").c_str());
    // Items are separated by "|" as well as by line ends. The unknown name and the item without
    // "=" must be skipped without disturbing the others.
    phone_test::writeFile(tmp + "/monitoring_line0", "Status=Up|CallState=Idle\nBytesSent=100|Nothing=1|BadItem\r\n");
    snprintf(virtual_device->lines[1].value[0], VD_TEXT, "%s", "Old");
    phone_test::writeFile(tmp + "/.stats_all_rtp",
                          "0 0 a b c\n2 0 x x x\n1 3 y y y\n1 2 1 2 3 4 5 6 7 8 9 10\nnot numbers\n");
    virtual_cfg_read_line_files();
    EXPECT_STREQ("Up", virtual_device->lines[0].value[0]);
    EXPECT_STREQ("Idle", virtual_device->lines[0].value[1]);
    EXPECT_STREQ("100", virtual_device->lines[0].value[3]);
    EXPECT_STREQ("Old", virtual_device->lines[1].value[0]);
    EXPECT_STREQ("a", virtual_device->lines[0].rtp[0][0]);
    EXPECT_STREQ("c", virtual_device->lines[0].rtp[0][2]);
    EXPECT_STREQ("9", virtual_device->lines[1].rtp[2][8]);
    EXPECT_STREQ("1", virtual_device->lines[1].rtp[2][0]);
}

TEST(Statistics, Readers)
{
    std::string root = phone_test::RunRoot::shared().path();
    phone_test::RunRoot::shared().make("/proc");
    phone_test::RunRoot::shared().make("/proc/wlan0");
    // Leading blanks are allowed, lines without a colon and unknown names are passed over, and
    // rx_drops lands in rx_discard.
    phone_test::writeFile(root + "/proc/wlan0/stats", "   tx_bytes:   1234\nno colon here\nrx_drops: 7\nother: 9\n");
    InterfaceStats st = {};
    // Preset to show that a counter absent from the file keeps its old value instead of being
    // cleared.
    st.rx_packets = 5;
    read_wlan_stats("wlan0", &st);
    EXPECT_EQ(1234u, st.tx_bytes);
    EXPECT_EQ(7u, st.rx_discard);
    EXPECT_EQ(5u, st.rx_packets);

    // Parents are listed before their children, so each directory already has its parent when it
    // is made.
    for (const char *d : {"/sys", "/sys/class", "/sys/class/net", "/sys/class/net/eth0",
                          "/sys/class/net/eth0/statistics", "/proc/sys", "/proc/sys/net", "/proc/sys/net/port-stats",
                          "/proc/sys/net/port-stats/p2"})
        phone_test::RunRoot::shared().make(d);
    // This is 2^64 - 1, the largest unsigned 64-bit value; a reader going through a signed or
    // 32-bit number would not return it.
    phone_test::writeFile(root + "/sys/class/net/eth0/statistics/rx_bytes", "18446744073709551615\n");
    phone_test::writeFile(root + "/sys/class/net/eth0/statistics/tx_bytes", "garbage\n");
    InterfaceStats ifs = {};
    // Text that is not a number must leave the field alone, so the 3 has to remain after "garbage"
    // is read.
    ifs.tx_bytes = 3;
    read_if_stats("eth0", &ifs);
    EXPECT_EQ(18446744073709551615ull, ifs.rx_bytes);
    EXPECT_EQ(3u, ifs.tx_bytes);

    // One file feeds three fields: the 4 in rx_errors also appears as rx_dropped and rx_discard.
    // The preset rx_unknown is reset to 0 for a port that has statistics.
    phone_test::writeFile(root + "/proc/sys/net/port-stats/p2/rx_errors", "4\n");
    InterfaceStats ps = {};
    ps.rx_unknown = 9;
    read_port_stats(2, &ps);
    EXPECT_EQ(4u, ps.rx_errors);
    EXPECT_EQ(4u, ps.rx_dropped);
    EXPECT_EQ(4u, ps.rx_discard);
    EXPECT_EQ(0u, ps.rx_unknown);
    InterfaceStats p5 = {};
    // No directory was made for port 5, so the reader must leave the structure untouched and
    // rx_unknown keeps its 9, unlike for port 2.
    p5.rx_unknown = 9;
    read_port_stats(5, &p5);
    EXPECT_EQ(9u, p5.rx_unknown);
}

TEST_F(DataModelTest, LifeCycle)
{
    VirtualDevice *first = virtual_device;
    size_t mark = log().size();
    // A second create keeps the existing device and just logs, so replacing a device takes a
    // finalize first.
    virtual_cfg_create();
    EXPECT_EQ(first, virtual_device);
    EXPECT_NE(std::string::npos, log().find("Virtual Device is already inited", mark));
    virtual_cfg_finalize();
    mark = log().size();
    virtual_cfg_finalize();
    // Counts the message rather than merely finding it: the repeated finalize must log exactly
    // once and do no harm.
    EXPECT_EQ(1u, phone_test::countOf(log().substr(mark), "Virtual Device is already finalize"));
    // Without its two arguments the start-up fails with 1 instead of building a device.
    EXPECT_EQ(1, virtual_cfg_init(nullptr, nullptr));
    // A rebuild serves the new values.
    std::vector<Item> changed = config_items();
    // Adds a second URL behind the one from config_items; the later duplicate is the one served
    // after the build.
    changed.push_back({"config.System.TR069.Common", "URL", "http://acs.example/new"});
    build(changed, monitoring_items());
    EXPECT_EQ("http://acs.example/new", get("InternetGatewayDevice.ManagementServer.URL"));
}
