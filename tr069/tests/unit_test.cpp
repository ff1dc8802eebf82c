// Unit tables of the client: addressing rules, OUI, periodic alignment, events, the pattern
// grammar and attributes, the trace writer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "engine_fixture.h"
#include "model/pattern.h"
#include "client/settings.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"

using namespace tr069_test;

// Checks the client piece by piece, often as a table of inputs with the expected result beside
// each, walked in a loop that labels a failing row. The plain tests call a function directly or
// build a context by hand, while the event tests use a fixture that starts a scripted ACS and then
// read back the Informs it received. A hand-built context gets its pattern first, then the data
// model, then the lookups or the notification file, and cwmp_free comes last. The trace test
// writes to a console file under the shared run root and looks only at what was added after a
// mark.
TEST(Addressing, AcsFromDhcpRules)
{
    // In the row that shares the Internet settings the service's own mode is static and the WAN is
    // on DHCP, and the result is 1, so the WAN mode wins there. In bridge mode the modes are
    // folded to 6, 7 or 8 first, and of these only 7 counts as an address from DHCP. The VPN mode
    // decides for VoIP only when the WAN mode is unknown: WAN 0 with VPN 2 gives 1, but WAN 1 with
    // VPN 2 gives 0.
    struct Case {
        const char *what;
        WanAddressing w;
        int expected;
    } cases[] = {
        {"VoIP with its own VLAN over DHCP", {1, 100, 0, 2, "VoIP", 1, 0, 0}, 1},
        {"VoIP with its own VLAN, static", {1, 100, 0, 1, "VoIP", 2, 0, 0}, 0},
        {"VoIP sharing the Internet settings follows the WAN mode", {1, 100, 1, 1, "voip", 2, 0, 0}, 1},
        {"Internet over PPPoE", {0, 0, 0, 0, "Internet", 3, 0, 0}, 0},
        {"Internet over L2TP", {0, 0, 0, 0, "internet", 5, 0, 0}, 0},
        {"Internet over DHCP", {0, 0, 0, 0, "Internet", 2, 0, 0}, 1},
        {"second access over DHCP", {0, 0, 0, 0, "InternetSecondAccess", 1, 2, 0}, 1},
        {"second access over PPTP", {0, 0, 0, 0, "InternetSecondAccess", 2, 4, 0}, 0},
        {"second access over PPTP, bridged (folded to 7)", {0, 0, 0, 0, "InternetSecondAccess", 2, 4, 1}, 1},
        {"bridge: PPPoE folds to 8, not from DHCP", {0, 0, 0, 0, "Internet", 3, 0, 1}, 0},
        {"bridge: DHCP folds to 7", {0, 0, 0, 0, "VoIP", 2, 0, 1}, 1},
        {"static WAN", {0, 0, 0, 0, "VoIP", 1, 2, 0}, 0},
        {"bridge: static folds to 6, VPN over DHCP folds to 7 (not 2)", {0, 0, 0, 0, "VoIP", 1, 2, 1}, 0},
        {"unknown WAN mode: VPN over DHCP decides", {0, 0, 0, 0, "VoIP", 0, 2, 0}, 1},
        {"unknown WAN mode, VPN static", {0, 0, 0, 0, "VoIP", 0, 1, 0}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, wan_acs_from_dhcp(&c.w)) << c.what;
}

// The board name selects which address supplies the OUI: ZD-210 takes the first three bytes of the
// WAN address, while ZD-270, ZD-270P and ZD-250P take those of the base address. Any other name,
// or none, ends in the fixed 5E0D2A.
TEST(Addressing, ManufacturerOuiFollowsOneModelTable)
{
    // The first row expects 5E0D2B, one digit away from the fixed value, so a fallback taken by
    // mistake would show. ZD-270PW begins like a listed board yet gets the fallback, so names must
    // match whole and not by prefix. Dashes and colons are both accepted, and the result is in
    // upper case without separators.
    struct Case {
        const char *board, *wan, *base, *expected;
    } cases[] = {
        {"ZD-270P", "11:22:33:44:55:66", "5e-0d-2b-00-00-01", "5E0D2B"},
        {"zd-270", "11:22:33:44:55:66", "aa:bb:cc:00:00:01", "AABBCC"},
        {"ZD-210", "00:1a:2b:00:00:01", "aa:bb:cc:00:00:01", "001A2B"},
        {"ZD-250P", "00:1a:2b:00:00:01", "aa:bb:cc:00:00:01", "AABBCC"},
        {"ZD-270PW", "11:22:33:44:55:66", "aa:bb:cc:00:00:01", "5E0D2A"},
        {"ZD-400", "11:22:33:44:55:66", "aa:bb:cc:00:00:01", "5E0D2A"},
        {nullptr, nullptr, nullptr, "5E0D2A"},
    };
    for (const Case &c : cases) {
        // Six hex digits and the terminator fit with room to spare.
        char out[16];
        manufacturer_oui(c.board, c.wan, c.base, out, sizeof out);
        EXPECT_STREQ(c.expected, out) << (c.board ? c.board : "(none)");
    }
}

// The result is the latest tick of t plus or minus whole intervals that lies before now. It serves
// as the time of the last inform, so adding one interval to it gives the next.
TEST(Periodic, AlignmentOnPeriodicInformTime)
{
    // In the first row 45000 - 36000 = 9000 holds two whole intervals, giving 36000 + 7200 =
    // 43200. For the future time 50000 one step back is 46400, still after 45000, so a second step
    // is needed and gives 42800. From 45500 a single step to 41900 is enough.
    struct Case {
        const char *what;
        long t, interval, now, expected;
    } cases[] = {
        {"10:00Z, 3600 s, now 12:30Z: last tick 12:00Z (next 13:00Z)", 36000, 3600, 45000, 43200},
        {"a tick exactly now counts as now - 1", 36000, 3600, 43200, 43199},
        {"a time in the future steps back", 50000, 3600, 45000, 42800},
        {"future by less than an interval", 45500, 3600, 45000, 41900},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, periodic_align(c.t, c.interval, c.now)) << c.what;
}

TEST(Periodic, TimeTextIsReadAsLocalTime)
{
    // The C library keeps its own idea of the zone, so tzset must follow setenv for the new value
    // to count. With UTC, local time and the Z in the text below mean the same moment.
    setenv("TZ", "UTC", 1);
    tzset();
    set_periodic_inform(1, 3600, "2026-01-01T10:00:00Z");
    // The next inform is at 13:00 for a clock at 12:30 in UTC.
    long t = 1767261600; // 2026-01-01T10:00:00Z
    // Now is 9000 seconds after t, so two whole intervals fit and the last tick is 12:00.
    EXPECT_EQ(t + 2 * 3600, periodic_align(t, 3600, t + 2 * 3600 + 1800));
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class Events : public EngineTest {};

// An event of the plain kind is a bit, so adding the transfer event twice leaves one entry in the
// Inform. Each M Download is kept as an entry of its own with its command key, in the order added.
TEST_F(Events, TwoDownloadsOneTransferCompleteOldestFirst)
{
    // The script refuses ten Informs by closing the connection and accepts the one after them,
    // which is where the eleven Informs counted below come from.
    startAcs(R"("sessions": [{"open": "refuse", "refuse_count": 10, "refuse_kind": "close"}])");
    cwmp_add_event(ctx, EV_TRANSFER_COMPLETE, nullptr);
    cwmp_add_event(ctx, EV_M_DOWNLOAD, "first");
    cwmp_add_event(ctx, EV_TRANSFER_COMPLETE, nullptr);
    cwmp_add_event(ctx, EV_M_DOWNLOAD, "second");
    cwmp_add_event(ctx, EV_M_REBOOT, nullptr);
    // This bit belongs to no known event. The call must only log it, and the lists compared below
    // show that nothing was queued for it.
    cwmp_add_event(ctx, 1 << 20, nullptr);
    EXPECT_NE(std::string::npos, log().find("Nothing to add event 1048576"));
    EXPECT_NE(0, runSession()); // never acknowledged: the next Inform repeats the events
    EXPECT_EQ(0, runSession());
    std::vector<Exchange> informs = acs->receivedOf("Inform");
    // An assertion that stops the test, since front and back must not be called on an empty
    // vector.
    ASSERT_EQ(11u, informs.size());
    std::vector<std::string> expected = {"M Download|first", "M Download|second", "M Reboot|M Reboot",
                                         "7 TRANSFER COMPLETE|"};
    // The first refused Inform and the accepted one carry the same list, so a failed session
    // neither loses nor doubles an event.
    EXPECT_EQ(expected, informs.front().items);
    EXPECT_EQ(expected, informs.back().items);
    // The InformResponse cleared M Reboot; the transfer events wait for TransferCompleteResponse.
    EXPECT_TRUE(ctx->pending_events & EV_TRANSFER_COMPLETE);
    // The two left are the downloads; of the three entries with a command key only the reboot is
    // gone.
    EXPECT_EQ(2u, ctx->pending_multi_events.size());
}

// The notification file holds one byte for each pattern line, at the offset of the line number
// less one: 1 is passive, 2 active. A passive change is only queued, while an active one starts a
// session.
TEST_F(Events, PassiveChangeTwiceIsListedTwiceAndShortAttributeFileNeverNotifies)
{
    // Lines 4 (Manufacturer) and 5 (SoftwareVersion) of the pattern: passive and active; the
    // file ends before line 6 (UpTime).
    std::string notif = root + "/tmp/notif";
    // The length is given because the text begins with zero bytes; without it the string would be
    // empty.
    phone_test::writeFile(notif, std::string("\0\0\0\1\2", 5));
    ASSERT_EQ(0, cwmp_notification(ctx, notif.c_str()));
    // The cast makes the comparison independent of the field's sign, as 253 in a signed byte would
    // read as -3.
    EXPECT_EQ(1, (uint8_t)pattern_find(ctx, "InternetGatewayDevice.DeviceInfo.Manufacturer")->notification);
    EXPECT_EQ(253, (uint8_t)pattern_find(ctx, "InternetGatewayDevice.DeviceInfo.UpTime")->notification);
    EXPECT_EQ(0, cwmp_value_changed(ctx, "InternetGatewayDevice.DeviceInfo.Manufacturer"));
    EXPECT_EQ(0, cwmp_value_changed(ctx, "InternetGatewayDevice.DeviceInfo.Manufacturer"));
    // A known parameter without a usable attribute is accepted with 0 but not queued, whereas an
    // unknown path gives -1. Only the two Manufacturer entries are therefore pending.
    EXPECT_EQ(0, cwmp_value_changed(ctx, "InternetGatewayDevice.DeviceInfo.UpTime"));
    EXPECT_EQ(-1, cwmp_value_changed(ctx, "InternetGatewayDevice.Nothing"));
    EXPECT_EQ(2u, ctx->pending_parameters.size());
    EXPECT_TRUE(ctx->pending_events & EV_VALUE_CHANGE);

    // An active change runs a session at once, carrying both.
    dm.values = {{"InternetGatewayDevice.DeviceInfo.Manufacturer", "Zonmar"},
                 {"InternetGatewayDevice.DeviceInfo.SoftwareVersion", "2.0"}};
    startAcs(R"("sessions": [{}])");
    EXPECT_EQ(0, cwmp_value_changed(ctx, "InternetGatewayDevice.DeviceInfo.SoftwareVersion"));
    std::vector<Exchange> informs = acs->receivedOf("Inform");
    ASSERT_EQ(1u, informs.size());
    // The newest change stands first. The values were put into the data model only after the
    // Manufacturer changes were reported, so they are read when the Inform is built and not when a
    // change is noted.
    EXPECT_EQ((std::vector<std::string>{"InternetGatewayDevice.DeviceInfo.SoftwareVersion=2.0 (xsd:string)",
                                        "InternetGatewayDevice.DeviceInfo.Manufacturer=Zonmar (xsd:string)",
                                        "InternetGatewayDevice.DeviceInfo.Manufacturer=Zonmar (xsd:string)",
                                        "4 VALUE CHANGE|"}),
              informs[0].items);
    EXPECT_TRUE(acs->violations().empty()) << ::testing::PrintToString(acs->violations());
}

// While sessions are deferred an active change still returns 0, but nothing may reach the ACS.
// Deferral has to be switched off before cwmp_run_deferred makes up for the session.
TEST_F(Events, ActiveChangeUnderTheConfigurationMutexRunsAfterIt)
{
    std::string notif = root + "/tmp/notif";
    phone_test::writeFile(notif, std::string("\0\0\0\0\2", 5));
    ASSERT_EQ(0, cwmp_notification(ctx, notif.c_str()));
    startAcs(R"("sessions": [{}])");
    cwmp_defer_sessions(1);
    EXPECT_EQ(0, cwmp_value_changed(ctx, "InternetGatewayDevice.DeviceInfo.SoftwareVersion"));
    EXPECT_TRUE(acs->received().empty());
    cwmp_defer_sessions(0);
    cwmp_run_deferred(ctx);
    EXPECT_EQ(1u, acs->receivedOf("Inform").size());
}

// Loads a small pattern and checks what each line became: its line number, kind, type, limits and
// writable flag. For strings the limits are lengths, for numbers they are values.
TEST(Pattern, GrammarAndLimits)
{
    PatternNode *root = pattern_load(fixturePath("grammar.pattern").c_str());
    CwmpContext *ctx = cwmp_context_new("lo");
    ctx->pattern_root = root;
    struct Case {
        const char *path;
        unsigned line;
        int kind, type;
        long min, max;
        int writable;
    } cases[] = {
        {"InternetGatewayDevice.DeviceInfo.Manufacturer", 2, PATTERN_PARAMETER, PT_STRING, 0, 64, 0},
        {"InternetGatewayDevice.DeviceInfo.Description", 3, PATTERN_PARAMETER, PT_STRING, 0, 8000, 0},
        {"InternetGatewayDevice.LANDevice.", 0, PATTERN_OBJECT, PT_NONE, INT32_MIN, INT32_MAX, 1},
        {"InternetGatewayDevice.LANDevice.1.Port", 5, PATTERN_PARAMETER, PT_UNSIGNED, 1, 65535, 1},
        {"InternetGatewayDevice.LANDevice.1.Offset", 6, PATTERN_PARAMETER, PT_INT, -5, 5, 0},
        {"InternetGatewayDevice.LANDevice.1.Flag", 7, PATTERN_PARAMETER, PT_BOOLEAN, 0, 1, 0},
        {"InternetGatewayDevice.LANDevice.1.When", 8, PATTERN_PARAMETER, PT_DATETIME, 0, 25, 0},
        {"InternetGatewayDevice.LANDevice.1.Blob", 9, PATTERN_PARAMETER, PT_HEXBINARY, 0, INT32_MAX, 0},
        {"InternetGatewayDevice.LANDevice.1.Odd", 10, PATTERN_PARAMETER, PT_NONE, INT32_MIN, INT32_MAX, 0},
        {"InternetGatewayDevice.LANDevice.1.Speed", 12, PATTERN_PARAMETER, PT_INT, INT32_MIN, INT32_MAX, 0},
        {"InternetGatewayDevice.LANDevice.2.Hosts.Host.3.IPAddress", 14, PATTERN_PARAMETER, PT_STRING, 0, 45, 0},
    };
    TestDataModel dm;
    // The number is the count of instances, so the indexes used in the paths above, up to
    // LANDevice.2 and Host.3, all exist.
    dm.tables = {{"InternetGatewayDevice.LANDevice.", 2}, {"InternetGatewayDevice.LANDevice.2.Hosts.Host.", 3}};
    cwmp_set_data_model(ctx, &dm.table);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PatternNode *n = pattern_find(ctx, c.path);
        // Stops here on a missing node, because the checks below dereference it.
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.line, n->line);
        EXPECT_EQ(c.kind, n->kind);
        EXPECT_EQ(c.type, n->type);
        // Comparing unsigned limits as 32-bit unsigned values lets a limit above INT32_MAX match
        // even when it is held in a signed field.
        if (c.type == PT_UNSIGNED) {
            EXPECT_EQ((uint32_t)c.min, (uint32_t)n->minimum);
            EXPECT_EQ((uint32_t)c.max, (uint32_t)n->maximum);
        } else {
            EXPECT_EQ(c.min, n->minimum);
            EXPECT_EQ(c.max, n->maximum);
        }
        EXPECT_EQ(c.writable, n->writable);
    }
    EXPECT_STREQ("", pattern_type_name(PT_NONE));
    EXPECT_STREQ("xsd:hexBinary", pattern_type_name(PT_HEXBINARY));
    // A name without a separator keeps its line end, as the grammar says.
    EXPECT_EQ(nullptr, pattern_find(ctx, "InternetGatewayDevice.LANDevice.1.NoType"));
    EXPECT_NE(nullptr, pattern_find(ctx, "InternetGatewayDevice.LANDevice.1.NoType\n"));
    // An instance must be a number, and a parameter path must not end in a dot as an object path
    // does.
    EXPECT_EQ(nullptr, pattern_find(ctx, "InternetGatewayDevice.LANDevice.x.Port"));
    EXPECT_EQ(nullptr, pattern_find(ctx, "InternetGatewayDevice.DeviceInfo.Manufacturer."));
    cwmp_free(ctx);
}

TEST(Pattern, InstancesWalkDownAndAttributesMarkWhatCannotBeRead)
{
    CwmpContext *ctx = cwmp_context_new("lo");
    ctx->pattern_root = pattern_load(fixturePath("grammar.pattern").c_str());
    TestDataModel dm;
    dm.tables = {{"InternetGatewayDevice.LANDevice.", 3}, {"InternetGatewayDevice.LANDevice.2.Hosts.Host.", 0}};
    cwmp_set_data_model(ctx, &dm.table);
    std::deque<PatternName> names;
    ASSERT_EQ(0, pattern_get_names(ctx, "InternetGatewayDevice.LANDevice.", &names, 1));
    std::vector<std::string> got;
    for (const PatternName &n : names)
        got.push_back(n.name);
    // Visited 3, 2, 1; each put at the head: read back 1, 2, 3 after the table itself.
    EXPECT_EQ((std::vector<std::string>{"InternetGatewayDevice.LANDevice.1.", "InternetGatewayDevice.LANDevice.2.",
                                        "InternetGatewayDevice.LANDevice.3.", "InternetGatewayDevice.LANDevice."}),
              got);
    // A name longer than the walk's buffer is skipped, not cut.
    std::deque<PatternName> none;
    // The path is 22 + 300 = 322 characters long. The walk reports 1 for it, unlike the 0 of the
    // walk above.
    EXPECT_EQ(1, pattern_get_names(ctx, ("InternetGatewayDevice." + std::string(300, 'a')).c_str(), &none, 5));

    // Attributes: a byte beyond the file's end 253, a node without a line 254.
    std::string root = phone_test::RunRoot::shared().path();
    std::string empty = root + "/tmp/empty-notif";
    // A file left by an earlier run would supply attributes, so it is removed first; the call must
    // then succeed and create it.
    unlink(empty.c_str());
    ASSERT_EQ(0, cwmp_notification(ctx, empty.c_str()));
    EXPECT_TRUE(phone_test::fileExists(empty));
    EXPECT_EQ(253, (uint8_t)pattern_find(ctx, "InternetGatewayDevice.DeviceInfo.Manufacturer")->notification);
    EXPECT_EQ(254, (uint8_t)ctx->pattern_root->notification);
    cwmp_free(ctx);

    CwmpContext *bare = cwmp_context_new("lo");
    // The file exists by now, so -2 comes from the context having no pattern.
    EXPECT_EQ(-2, cwmp_notification(bare, empty.c_str()));
    cwmp_free(bare);
}

TEST(Trace, MaskModeAndCut)
{
    std::string root = phone_test::RunRoot::shared().path();
    // The result is ignored since the directory may already be there.
    mkdir((root + "/dev").c_str(), 0755);
    std::string console = root + "/dev/console";
    // This mask lets ERROR and FATAL through and holds back INFO and DEBUG.
    trace_configure(1, "Console", "12");
    // Remembers the size, so that text already in the file is not taken for output of this test.
    size_t mark = phone_test::readFile(console).size();
    INFO("info line\n");
    DEBUG("debug line\n");
    ERROR("error line\n");
    FATAL("fatal line\n");
    std::string out = phone_test::readFile(console).substr(mark);
    EXPECT_EQ(std::string::npos, out.find("info line"));
    EXPECT_EQ(std::string::npos, out.find("debug line"));
    EXPECT_NE(std::string::npos, out.find(" ERROR [unit_test.cpp:"));
    EXPECT_NE(std::string::npos, out.find("fatal line"));
    EXPECT_EQ(TRACE_OUT_CONSOLE, logOpt.output);
    trace_configure(1, "Server", "12");
    EXPECT_EQ(TRACE_OUT_SYSLOG, logOpt.output);
    // Without a mode no output is selected at all.
    trace_configure(1, nullptr, nullptr);
    EXPECT_EQ(0, logOpt.output);

    // The shortened mode name still leads to the console, as the text read back below shows.
    trace_configure(1, "Cons", "15");
    mark = phone_test::readFile(console).size();
    ERROR("%s\n", std::string(5000, 'x').c_str());
    out = phone_test::readFile(console).substr(mark);
    // The limit covers the whole record, prefix included. The newline came after the 5000
    // characters, so it is lost with the cut.
    EXPECT_EQ(4086u, out.size());
    EXPECT_EQ(std::string::npos, out.find('\n'));
}
