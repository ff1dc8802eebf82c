// The configuration daemon's handling of requests, driven without a broker.
#include "configd_proto.h"
#include "configd_subs.h"
#include "configd_tree.h"

#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/config_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

// Feeds encoded requests straight into configd_handle and collects the frames it hands to its
// callback, so answers, notices and their order can be checked in one process. Requests pass
// through request() or get() into raw(), which decodes what was sent, and lines() turns items into
// tree file text for comparison. The state st_ lives through a whole test: an earlier get decides
// who receives later notices, and an unsaved set is still there for the next save. The last test
// instead loads the default tree from the sources and checks that it holds the expected nodes.
const char k_tree[] =
    "# Trace settings\n"
    "config.Trace.Common Enable true\n"
    "config.Trace.Common Mode Console\n"
    "config.Trace.VoIP SIPLevel 0\n"
    "config.Trace.Ferrow Debug false\n"
    "\n"
    "# Audio\n"
    "config.UserInterface.Audio.MicGain Handset 0\n"
    "config.UserInterface.Audio.MicGain Headset -3\n"
    "config.UserInterface.Audio.Empty\n"
    "config.UserInterface.PhoneBook.LDAP Enable false\n";

// One frame handed to the callback, already decoded: the module it is meant for, its command and
// its items.
struct sent_frame {
    uint8_t dst;
    uint8_t cmd;
    std::vector<config_item> items;
};

// Gives each test a fresh state loaded from k_tree. Subscriptions stay in memory unless a test
// sets subs_file.
class ConfigDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path stays in the state because saving requests write back to this same file.
        st_.file = dir_.path("/phone.conf");
        std::ofstream(st_.file) << k_tree;
        int bad = 0;
        ASSERT_EQ(configd_tree_load(&st_.tree, st_.file, &bad), 0);
    }

    // Runs one request from src and returns what the daemon sent.
    std::vector<sent_frame> request(uint8_t src, uint8_t cmd, const std::vector<config_item> &items)
    {
        return raw(src, config_codec_encode(cmd, items));
    }
    // Takes the payload as bytes so that tests can also send what the encoder would not produce.
    // Frames are kept in the order sent, which the tests rely on: the answer is at index 0 and
    // notices follow.
    std::vector<sent_frame> raw(uint8_t src, const std::vector<uint8_t> &payload)
    {
        std::vector<sent_frame> out;
        configd_handle(&st_, src, payload.data(), payload.size(),
                       [&](uint8_t dst, const std::vector<uint8_t> &p) {
                           sent_frame f{dst, 0, {}};
                           // Checks on each frame that whatever the daemon sends can be decoded
                           // again.
                           EXPECT_EQ(config_codec_decode(p.data(), p.size(), &f.cmd, &f.items), 0);
                           out.push_back(std::move(f));
                       });
        return out;
    }
    // Also subscribes src to the paths, and several tests call it for that alone and ignore the
    // result.
    std::vector<sent_frame> get(uint8_t src, std::vector<std::string> paths)
    {
        std::vector<config_item> items;
        for (auto &p : paths)
            items.push_back({p, std::nullopt, std::nullopt});
        return request(src, eGet, items);
    }
    static config_item set_item(const std::string &node, const std::string &param, const std::string &value)
    {
        return {node, param, value};
    }
    // Values appear here in their escaped file form, and an item with only a node becomes a line
    // with just its name.
    static std::string lines(const std::vector<config_item> &items)
    {
        std::string s;
        for (const auto &it : items)
            s += config_text_format_line(it) + "\n";
        return s;
    }

    // A run root of its own, apart from the shared one.
    phone_test::RunRoot dir_{"config_daemon_test"};
    configd_state st_;
};

TEST_F(ConfigDaemon, GetAnswersTheSubtreesInEitherForm)
{
    // Overlapping paths give each node once, in the order the paths reach it: config.Trace.VoIP
    // comes first because it is asked for first, then config.Trace adds Common and Ferrow, and the
    // short Trace.VoIP adds nothing. Paths match whole name parts, so config.Trac does not reach
    // config.Trace.
    const struct {
        std::vector<std::string> paths;
        const char *want;
    } cases[] = {
        {{"config.Trace.Common"}, "config.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"},
        {{"Trace.VoIP"}, "config.Trace.VoIP SIPLevel 0\n"},
        {{"config.UserInterface.Audio"},
         "config.UserInterface.Audio.MicGain Handset 0\nconfig.UserInterface.Audio.MicGain Headset -3\n"
         "config.UserInterface.Audio.Empty\n"},
        {{"config.Trace.VoIP", "config.Trace", "Trace.VoIP"},
         "config.Trace.VoIP SIPLevel 0\nconfig.Trace.Common Enable true\nconfig.Trace.Common Mode Console\n"
         "config.Trace.Ferrow Debug false\n"},
        {{"config.Trac"}, ""},
        {{"config.Console"}, ""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        std::vector<sent_frame> out = get(7, c.paths);
        // A path that matches nothing, or a request with no paths, still gets one eResponse with
        // no items, not a refusal.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].dst, 7);
        EXPECT_EQ(out[0].cmd, eResponse);
        EXPECT_EQ(lines(out[0].items), c.want) << (c.paths.empty() ? "" : c.paths[0]);
    }
}

TEST_F(ConfigDaemon, SetAnswersAppliedAndOnlySetAndSaveWritesTheFile)
{
    std::string before = phone_test::readFile(st_.file);
    std::vector<sent_frame> out = request(5, eSet, {set_item("config.Trace.VoIP", "SIPLevel", "5")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd, eConfigApplied);
    EXPECT_EQ(out[0].dst, 5);
    EXPECT_EQ(phone_test::readFile(st_.file), before);

    // The second value has a blank at each end and a tab, a newline and a backslash inside, the
    // characters a line-based file could lose or misread.
    out = request(5, eSetAndSave,
                  {set_item("Trace.VoIP", "Info", "true"), set_item("config.New.Node", "Text", " a\tb\nc\\ ")});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd, eConfigApplied);

    // Loads the saved file into a second tree, so the checks below see what reached the disk and
    // not what st_ holds in memory.
    configd_tree reread;
    int bad = 0;
    ASSERT_EQ(configd_tree_load(&reread, st_.file, &bad), 0);
    configd_state again;
    again.tree = reread;
    std::vector<sent_frame> answer;
    // The path "config" alone selects the whole tree.
    std::vector<uint8_t> p = config_codec_encode(eGet, {{std::string("config"), std::nullopt, std::nullopt}});
    configd_handle(&again, 3, p.data(), p.size(), [&](uint8_t, const std::vector<uint8_t> &q) {
        sent_frame f{};
        config_codec_decode(q.data(), q.size(), &f.cmd, &f.items);
        answer.push_back(f);
    });
    ASSERT_EQ(answer.size(), 1u);
    std::string all = lines(answer[0].items);
    EXPECT_NE(all.find("config.Trace.VoIP SIPLevel 5\n"), std::string::npos) << "eSet is saved with the next save";
    EXPECT_NE(all.find("config.Trace.VoIP Info true\n"), std::string::npos);
    // As text the value is \x20a\tb\nc\\\x20: blanks at the ends become \x20 so that they survive,
    // and the newline is escaped so that the item stays on one line.
    EXPECT_NE(all.find("config.New.Node Text \\x20a\\tb\\nc\\\\\\x20\n"), std::string::npos) << all;
    std::string file = phone_test::readFile(st_.file);
    EXPECT_NE(file.find("# Trace settings\nconfig.Trace.Common Enable true"), std::string::npos)
        << "comments stay above their node";
    EXPECT_NE(file.find("# Audio\n"), std::string::npos);
}

TEST_F(ConfigDaemon, RefusedRequestsChangeNothing)
{
    // Each request must be refused as a whole. In two cases a valid item comes before the bad one,
    // so applying items one by one until the first error would leave a trace.
    const struct {
        const char *what;
        uint8_t cmd;
        std::vector<config_item> items;
    } cases[] = {
        {"delete of an unknown node", eDelete, {{std::string("config.Console"), std::nullopt, std::nullopt}}},
        {"delete of a node prefix that is not a node", eDelete, {{std::string("config.Tra"), std::nullopt, std::nullopt}}},
        {"delete with one unknown node among known", eDelete,
         {{std::string("config.Trace.VoIP"), std::nullopt, std::nullopt}, {std::string("config.Nope"), std::nullopt, std::nullopt}}},
        {"delete naming a parameter", eDelete, {{std::string("config.Trace.VoIP"), std::string("SIPLevel"), std::nullopt}}},
        {"set with a blank in the node", eSet,
         {set_item("config.Trace.VoIP", "Info", "true"), set_item("config.Bad Node", "P", "v")}},
        {"set with an empty parameter", eSetAndSave, {set_item("config.Trace.VoIP", "", "v")}},
        {"set without a node", eSet, {{std::nullopt, std::string("P"), std::string("v")}}},
    };
    get(7, {"config"});
    // Module 7 has just asked for the whole tree, so a change to any node would send it a notice
    // and make the frame count below 2.
    std::string before = phone_test::readFile(st_.file);
    for (const auto &c : cases) {
        std::vector<sent_frame> out = request(5, c.cmd, c.items);
        ASSERT_EQ(out.size(), 1u) << c.what << ": no notice may follow";
        EXPECT_EQ(out[0].cmd, eConfigNotApplied) << c.what;
        EXPECT_EQ(out[0].dst, 5) << c.what;
    }
    // With its last byte gone the payload no longer decodes, yet the sender still gets a refusal.
    std::vector<uint8_t> truncated = config_codec_encode(eSet, {set_item("config.A", "B", "C")});
    truncated.pop_back();
    std::vector<sent_frame> out = raw(5, truncated);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd, eConfigNotApplied);
    EXPECT_EQ(phone_test::readFile(st_.file), before);
    // Neither the valid Info item nor the delete that named this known node has left a mark.
    EXPECT_EQ(lines(get(7, {"config.Trace.VoIP"})[0].items), "config.Trace.VoIP SIPLevel 0\n");
}

TEST_F(ConfigDaemon, NoticesGoOnlyToModulesWatchingAnEnclosingSubtree)
{
    get(5, {"config.Trace"});                       // the SIP program
    get(7, {"config.UserInterface", "Trace.Ferrow"});  // asked in short form
    get(12, {"config.Trace.Ferrow"});
    // Module 6 never asked.

    // Change one trace node and one audio node in one request from module 6.
    std::vector<sent_frame> out = request(6, eSetAndSave,
                                          {set_item("config.Trace.VoIP", "Debug", "true"),
                                           set_item("config.UserInterface.Audio.MicGain", "Handset", "4"),
                                           set_item("config.Trace.Common", "Mode", "Console")});  // unchanged
    // The answer and two notices, in order of module number. Module 12 gets none because Ferrow
    // did not change.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].dst, 6);
    EXPECT_EQ(out[0].cmd, eConfigApplied);
    EXPECT_EQ(out[1].dst, 5);
    EXPECT_EQ(out[1].cmd, eNotify);
    // A notice carries the full node, so SIPLevel comes along with the new Debug. Trace.Common is
    // missing because its Mode was set to the value it already had.
    EXPECT_EQ(lines(out[1].items), "config.Trace.VoIP SIPLevel 0\nconfig.Trace.VoIP Debug true\n");
    EXPECT_EQ(out[2].dst, 7);
    EXPECT_EQ(lines(out[2].items),
              "config.UserInterface.Audio.MicGain Handset 4\nconfig.UserInterface.Audio.MicGain Headset -3\n");

    // The same values again change nothing and announce nothing.
    out = request(6, eSet, {set_item("config.Trace.VoIP", "Debug", "true")});
    // Still answered as applied, but without a notice.
    ASSERT_EQ(out.size(), 1u);

    // A deletion announces each removed node as (node, none, none), the sender included.
    out = request(12, eDelete, {{std::string("Trace.Ferrow"), std::nullopt, std::nullopt}});
    // One answer and three notices: module 5 watches the enclosing config.Trace, modules 7 and 12
    // the node itself.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].cmd, eConfigApplied);
    std::vector<int> dsts;
    // Starts at 1 because index 0 is the answer.
    for (size_t i = 1; i < out.size(); i++) {
        dsts.push_back(out[i].dst);
        EXPECT_EQ(out[i].cmd, eNotify);
        EXPECT_EQ(lines(out[i].items), "config.Trace.Ferrow\n");
    }
    EXPECT_EQ(dsts, (std::vector<int>{5, 7, 12}));
    EXPECT_EQ(lines(get(5, {"config.Trace.Ferrow"})[0].items), "");
}

TEST_F(ConfigDaemon, SavedNetworksMoveDownOverADeletedSlotAndSavedDevicesKeepTheirGaps)
{
    // Slot numbers are appended to these prefixes, giving Network1 to Network4 and Device1 to
    // Device4.
    const std::string net = "config.Network.WiFi.SavedNetworks.Network", dev = "config.UserInterface.Bluetooth.SavedDevices.Device";
    std::vector<config_item> items;
    for (int n = 1; n <= 4; n++) {
        items.push_back(set_item(net + std::to_string(n), "SSID", "net" + std::to_string(n)));
        items.push_back(set_item(dev + std::to_string(n), "MAC", "mac" + std::to_string(n)));
    }
    // Only slot 3 has a Login, so the test can tell whether a move takes all parameters along or
    // just the SSID.
    items.push_back(set_item(net + "3", "Login", "only3"));
    // A plain eSet, so nothing of this is in the file until the deletion below saves it.
    request(6, eSet, items);
    get(6, {"config.Network", "config.UserInterface.Bluetooth"});

    // Slot 2 of four: 3 and 4 move down. One notice removes 2; the next gives 2 and 3 anew
    // and removes 4 (in one notice a client would merge the removed and the new slot 2).
    std::vector<sent_frame> out = request(6, eDelete, {{net + "2", std::nullopt, std::nullopt}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].cmd, eConfigApplied);
    EXPECT_EQ(lines(out[1].items), net + "2\n");
    // Old slot 3 arrives as slot 2 with its Login, old 4 as slot 3, and the bare Network4 line
    // reports the slot that became free.
    EXPECT_EQ(lines(out[2].items), net + "2 SSID net3\n" + net + "2 Login only3\n" + net + "3 SSID net4\n" + net + "4\n");
    EXPECT_EQ(lines(get(6, {"config.Network.WiFi"})[0].items),
              net + "1 SSID net1\n" + net + "2 SSID net3\n" + net + "2 Login only3\n" + net + "3 SSID net4\n");
    // eDelete writes the file without a separate eSave.
    const std::string file = phone_test::readFile(st_.file);
    EXPECT_NE(std::string::npos, file.find(net + "3 SSID net4\n")) << "saved at once";
    EXPECT_EQ(std::string::npos, file.find(net + "4 ")) << file;

    // The last slot: nothing moves.
    out = request(6, eDelete, {{net + "3", std::nullopt, std::nullopt}});
    // After the first move slots 1 to 3 remain, so 3 is the last. One notice is enough, as there
    // is no second step to announce.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(lines(out[1].items), net + "3\n");

    // A device leaves its gap.
    out = request(6, eDelete, {{dev + "2", std::nullopt, std::nullopt}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(lines(out[1].items), dev + "2\n");
    // Devices 3 and 4 keep their numbers; only saved networks close up.
    EXPECT_EQ(lines(get(6, {"config.UserInterface.Bluetooth"})[0].items),
              dev + "1 MAC mac1\n" + dev + "3 MAC mac3\n" + dev + "4 MAC mac4\n");
    EXPECT_EQ(std::string::npos, phone_test::readFile(st_.file).find(dev + "2 ")) << "saved at once";
}

TEST_F(ConfigDaemon, SubscriptionsFileKeepsWhatModulesAskedFor)
{
    st_.subs_file = dir_.path("/phone.conf.subscriptions");
    get(5, {"config.Trace", "UserInterface.Audio"});
    get(7, {"config.Trace.VoIP", "config.Bad Node"});
    get(5, {"Trace"});
    configd_subs reread;
    // Starts at -1 so that the 0 expected below must have been written by the loader.
    int skipped = -1;
    ASSERT_EQ(configd_subs_load(&reread, st_.subs_file, &skipped), 0);
    EXPECT_EQ(skipped, 0);
    // Module 5 asked for Trace in both forms, which is stored once in full form. config.Bad Node
    // has a blank in it and is not stored.
    const configd_subs want = {{5, {"config.Trace", "config.UserInterface.Audio"}}, {7, {"config.Trace.VoIP"}}};
    EXPECT_EQ(reread, want) << "each subtree once; one that names no node path encloses nothing";

    // Lines that name no module 1-15 or no node path are left out, the others kept.
    std::ofstream(st_.subs_file, std::ios::app) << "0 config.Trace\n16 config.Trace\n5config.X\nx config.X\n"
                                                   "7  config.X\n\n# note\n12 config.Trace.Ferrow\n";
    ASSERT_EQ(configd_subs_load(&reread, st_.subs_file, &skipped), 0);
    // The five are module 0, module 16, the line without a blank after 5, the module named x, and
    // the one with two blanks. The empty line and the note are not counted as skipped.
    EXPECT_EQ(skipped, 5);
    EXPECT_EQ(reread.size(), 3u);
    EXPECT_EQ(reread[12], std::vector<std::string>{"config.Trace.Ferrow"});

    // A missing file gives 1, not an error, and clears what the target held before.
    EXPECT_EQ(configd_subs_load(&reread, dir_.path("/absent.subscriptions"), &skipped), 1);
    EXPECT_TRUE(reread.empty());
}

TEST_F(ConfigDaemon, SaveAnswersNotAppliedWhenTheFileCannotBeWritten)
{
    std::vector<sent_frame> out = request(5, eSave, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd, eConfigApplied);
    // The parent directories do not exist, so the file cannot be created and the failure must
    // reach the sender as eConfigNotApplied.
    st_.file = dir_.path("/missing/dir/phone.conf");
    out = request(5, eSave, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].cmd, eConfigNotApplied);
}

TEST_F(ConfigDaemon, MalformedTreeFileIsRefusedAndKeepsTheTree)
{
    // The first line is valid; the second has \e, which is not an accepted escape. Hence bad is 2,
    // and even the valid line must not reach the tree.
    std::ofstream(st_.file) << "config.A B c\nconfig.A B bad\\escape\n";
    int bad = 0;
    EXPECT_EQ(configd_tree_load(&st_.tree, st_.file, &bad), -1);
    EXPECT_EQ(bad, 2);
    EXPECT_TRUE(configd_tree_has(st_.tree, "config.Trace"));
    // An absent file is treated differently from a malformed one: the load returns 1 and leaves an
    // empty tree instead of keeping the old one.
    EXPECT_EQ(configd_tree_load(&st_.tree, dir_.path("/absent.conf"), &bad), 1);
    EXPECT_TRUE(st_.tree.nodes.empty());
}

TEST_F(ConfigDaemon, OtherCommandsAreIgnored)
{
    // These get no frame at all, not even eConfigNotApplied.
    EXPECT_TRUE(raw(5, {99, 0, 0, 0, 0}).empty());
    EXPECT_TRUE(raw(5, {9, 0xFD, 20}).empty());
    EXPECT_TRUE(raw(0, config_codec_encode(eGet, {})).empty()) << "no answer to a sender that is not a module";
}

}  // namespace

namespace {

// The default tree answers every subtree the programs ask for at start.
TEST(ConfigDefaultTree, LoadsAndHoldsWhatTheProgramsAskFor)
{
    configd_tree tree;
    int bad = 0;
    ASSERT_EQ(configd_tree_load(&tree, phone_test::sourcePath("sim/config/default.conf"), &bad), 0)
        << "line " << bad;
    // configd_tree_has also accepts a path that only encloses nodes, as an earlier test shows with
    // config.Trace.
    for (const char *path : {"config.Version", "config.Network", "config.VoIP", "config.System", "config.UserInterface",
                             "config.Trace", "config.Features", "config.Console", "config.Trace.Common",
                             "config.Trace.VoIP", "config.Trace.Mirth", "config.Trace.Ferrow", "config.Trace.Pellam",
                             "config.Trace.Verano", "config.Trace.Quillon", "config.Trace.TR069",
                             "config.UserInterface.PhoneBook.LDAP", "config.VoIP.Accounts.Common",
                             "config.Features.Pickup.Notification"})
        EXPECT_TRUE(configd_tree_has(tree, path)) << path;
    // Every account has its SIP nodes, every console key its node, every phone key F5..F14.
    int missing = 0;
    // The loops here look for exact node names in the index and add 1 for each one absent: 8 x 10
    // account nodes, 6 x 22 x 3 console keys and 10 phone keys, 486 in all. Counting gives one
    // total instead of hundreds of failure messages.
    for (int a = 1; a <= 8; a++)
        for (const char *sub : {"Common", "SIP.Common", "SIP.Proxy.Common", "SIP.Proxy.Registration", "SIP.Additional",
                                "DTMF", "RTP.Common", "RTP.RTCP", "RTP.SRTP", "RTP.Codecs.G711A"})
            missing += !tree.index.count("config.VoIP.Accounts.Account" + std::to_string(a) + "." + sub);
    for (int c = 1; c <= 6; c++)
        for (int k = 1; k <= 22; k++)
            for (int p = 1; p <= 3; p++)
                missing += !tree.index.count("config.Console.Console" + std::to_string(c) + ".Buttons.F" +
                                             std::to_string(k) + ".Page" + std::to_string(p));
    for (int k = 5; k <= 14; k++)
        missing += !tree.index.count("config.UserInterface.Buttons.F" + std::to_string(k));
    EXPECT_EQ(missing, 0);
    // The index maps a node name to its position in nodes. at() throws if the node is absent,
    // which fails the test rather than reading a wrong entry.
    const configd_node &trace = tree.nodes[tree.index.at("config.Trace.VoIP")];
    bool has_level = false;
    for (const auto &p : trace.params)
        has_level = has_level || p.first == "SIPLevel";
    EXPECT_TRUE(has_level) << "the SIP program waits for SIPLevel at start";
}

}  // namespace
