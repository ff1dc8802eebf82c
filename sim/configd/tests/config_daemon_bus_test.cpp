// The configuration client against sim-configd through the real broker.
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/parley.h"
#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/ParleyFrames.h"
#include "testing/RunRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

using namespace phone_test;

namespace {

// Runs the built daemon and a broker as separate processes, writes this tree to phone.conf before
// each test, and talks to the daemon as MODULE_VOIP. Requests leave through request(), and next()
// waits for a frame with a wanted command and hands it back as a loaded config_object. A get does
// double duty: it fetches values and also makes its sender a receiver of later notices for those
// subtrees, so the notice tests get first and change afterwards. Where a second module is needed,
// a BusClient on that module's broker socket plays it and reads raw frames.
const char k_tree[] =
    "config.Trace.Common Enable true\n"
    "config.Trace.Common Mode Console\n"
    "config.Trace.VoIP SIPLevel 0\n"
    "config.Trace.VoIP Debug false\n"
    "config.UserInterface.Audio.MicGain Handset 0\n"
    "config.UserInterface.Audio.MicGain Headset -3\n"
    "config.UserInterface.PhoneBook.LDAP Enable false\n"
    "config.VoIP.Accounts.Account1.Common Name Front desk\n";

// Lets config_ptr free the object on each path out of a function, including the early return of a
// failed ASSERT.
struct config_deleter {
    void operator()(config_object *o) const { free_config_object(o); }
};
using config_ptr = std::unique_ptr<config_object, config_deleter>;

class ConfigDaemonBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The broker comes up first because the daemon, and then this process, connect to it.
        ASSERT_TRUE(broker_.start());
        RunRoot::shared().make("/etc/config");
        tree_ = rootPath("/etc/config/phone.conf");
        std::ofstream(tree_) << k_tree;
        // The daemon remembers across runs who asked for what, and the tree path is the same for
        // each test. A list left by an earlier test would send notices to modules that have not
        // asked in this one.
        unlink((tree_ + ".subscriptions").c_str()); /* no module has asked for anything yet */
        startDaemon();

        const uint8_t no_groups[1] = {0};
        ASSERT_EQ(InitLibParams(MODULE_VOIP, no_groups, 0, "/var/run/voip.sock"), 0);
        ASSERT_EQ(ModulePeerStart(), 0);
        // Requests may only follow once the peer reports ready; the wait is bounded at 5000 ms so
        // that a dead connection fails the test instead of hanging it.
        ASSERT_EQ(ModulePeerWaitReady(5000), 0);
    }
    void TearDown() override
    {
        ModulePeerStop();
        // TearDown also runs after a failed SetUp, when the daemon may never have been started.
        if (daemon_.pid() > 0) {
            daemon_.signal(SIGTERM);
            EXPECT_EQ(daemon_.exitCode(3000), 0) << "the daemon stops cleanly on SIGTERM";
        }
        broker_.stop();
    }

    // Used by SetUp and again by the restart test, with the same tree path both times.
    void startDaemon()
    {
        std::string log = rootPath("/var/log/sim-configd.out");
        ASSERT_TRUE(daemon_.start({buildPath("sim/configd/sim-configd"), tree_}, log));
        // The expected count rises with each start: 1 in SetUp, 2 after a restart. Without it the
        // line printed by the first run could pass for the second run being connected.
        ASSERT_TRUE(daemon_.waitOutput("configd: connected", 5000, ++starts_)) << readFile(log);
    }
    // Sends one request from this process (module 5) through a config_object.
    void request(int type, const std::vector<config_item> &items)
    {
        config_ptr obj(create_config_object(0));
        ASSERT_TRUE(obj);
        ASSERT_EQ(obj->begin(obj.get(), MODULE_CONFIG, type), 0);
        // A missing parameter or value goes in as null, which is not the same as an empty string:
        // gets and deletes name only a node. The node itself must be present, since it is
        // dereferenced without a check.
        for (const config_item &it : items)
            ASSERT_EQ(obj->add(obj.get(), it.node->c_str(), it.param ? it.param->c_str() : nullptr,
                               it.value ? it.value->c_str() : nullptr),
                      0);
        ASSERT_EQ(obj->send(obj.get()), 0);
        obj->release(obj.get());
    }
    // The next frame with one of the given commands within timeout_ms, loaded into a config_object
    // (null when none came); other frames are dropped.
    config_ptr next(std::vector<uint8_t> cmds, int timeout_ms = 3000, uint8_t *cmd_out = nullptr)
    {
        // Dropping is final, so the order of waits matters. Waiting for eNotify before
        // eConfigApplied would throw the answer away; the tests therefore wait for the answer
        // first, then the notice.
        std::optional<BusFrame> f = nextParleyFrame(
            [&](const BusFrame &m) {
                for (uint8_t c : cmds)
                    if (!m.payload.empty() && m.payload[0] == c)
                        return true;
                return false;
            },
            timeout_ms);
        if (f) {
            // EXPECT is used because the ASSERT macros return nothing and cannot stand in a
            // function that returns a config_ptr.
            EXPECT_EQ(f->src, MODULE_CONFIG);
            config_ptr obj(create_config_object(0));
            EXPECT_EQ(obj->load(obj.get(), f->payload.data(), f->len), 0);
            obj->postLoad(obj.get());
            // Written only when a frame came, so after a timeout the caller still holds its old
            // value.
            if (cmd_out)
                *cmd_out = f->payload[0];
            return obj;
        }
        return nullptr;
    }
    // An item with a node alone, the shape used by both eGet and eDelete.
    static config_item get_item(const char *node) { return {std::string(node), std::nullopt, std::nullopt}; }
    static config_item set_item(const char *node, const char *param, const char *value)
    {
        return {std::string(node), std::string(param), std::string(value)};
    }

    BrokerProcess broker_;
    ChildProcess daemon_;
    std::string tree_;
    // Number of daemon starts in the current test; googletest builds a new fixture for each test,
    // so it begins at 0 again.
    size_t starts_ = 0;
};

TEST_F(ConfigDaemonBus, FetchesSubtreesInBothForms)
{
    // One path in full form and two without the leading "config."; the answer names its nodes in
    // full form for all three.
    request(eGet, {get_item("config.Trace"), get_item("UserInterface.Audio"), get_item("VoIP.Accounts")});
    config_ptr answer = next({eResponse});
    ASSERT_TRUE(answer);
    config_object *o = answer.get();
    EXPECT_STREQ(o->getValue(o, "config.Trace.Common", "Mode"), "Console");
    EXPECT_STREQ(o->getValue(o, "config.Trace.VoIP", "SIPLevel"), "0");
    EXPECT_STREQ(o->getValue(o, "config.UserInterface.Audio.MicGain", "Headset"), "-3");
    EXPECT_STREQ(o->getValue(o, "config.VoIP.Accounts.Account1.Common", "Name"), "Front desk");
    // No line of the tree defines config.Trace itself; it is found because nodes lie below it.
    EXPECT_TRUE(o->hasNode(o, "config.Trace"));
    EXPECT_FALSE(o->hasNode(o, "config.UserInterface.PhoneBook")) << "only the subtrees asked for";
    // Only nodes with lines of their own count: Trace.Common, Trace.VoIP, Audio.MicGain and
    // Account1.Common. The parent config.Trace adds nothing.
    EXPECT_EQ(o->nodeCount(o), 4);
}

TEST_F(ConfigDaemonBus, LargeAnswerArrivesWhole)
{
    // Far larger than the default tree: every byte must come through the bus in one frame.
    std::string value(200, 'v');
    // 3000 values of at least 201 characters make over 600,000 bytes before any names are counted,
    // and the eSet request that stores them is just as large as the answer.
    std::vector<config_item> items;
    for (int i = 0; i < 3000; i++)
        items.push_back({"config.Big.Node" + std::to_string(i), std::string("P"), value + std::to_string(i)});
    request(eSet, items);
    ASSERT_TRUE(next({eConfigApplied}, 5000));
    request(eGet, {get_item("config.Big")});
    config_ptr answer = next({eResponse}, 5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->nodeCount(answer.get()), 3000);
    // The last item added, so an answer cut short would lose it first.
    EXPECT_EQ(answer->getValue(answer.get(), "config.Big.Node2999", "P"), value + "2999");
}

TEST_F(ConfigDaemonBus, WritesAreAnsweredAndSetAndSaveRewritesTheFile)
{
    std::string before = readFile(tree_);
    request(eSet, {set_item("config.Trace.VoIP", "SIPLevel", "5")});
    uint8_t cmd = 0;
    // Accepts either answer, so a refusal shows up as the wrong command at once rather than as a
    // timeout.
    ASSERT_TRUE(next({eConfigApplied, eConfigNotApplied}, 3000, &cmd));
    EXPECT_EQ(cmd, eConfigApplied);
    EXPECT_EQ(readFile(tree_), before) << "eSet alone does not save";

    request(eSetAndSave, {set_item("config.UserInterface.Audio.MicGain", "Handset", "-6"),
                          set_item("VoIP.Accounts.Account1.Common", "Name", "Hall, 2nd floor\tdesk")});
    ASSERT_TRUE(next({eConfigApplied, eConfigNotApplied}, 3000, &cmd));
    EXPECT_EQ(cmd, eConfigApplied);
    std::string after = readFile(tree_);
    // This value came from the earlier eSet: a save writes the whole tree, not just the items of
    // its own request.
    EXPECT_NE(after.find("config.Trace.VoIP SIPLevel 5\n"), std::string::npos) << after;
    EXPECT_NE(after.find("config.UserInterface.Audio.MicGain Handset -6\n"), std::string::npos) << after;
    // The tab is stored as the two characters \t, while blanks and the comma inside the value stay
    // as they are. The short node name is written in full form.
    EXPECT_NE(after.find("config.VoIP.Accounts.Account1.Common Name Hall, 2nd floor\\tdesk\n"), std::string::npos)
        << after;

    // The tree has no config.Console, so there is nothing to delete and the request is refused.
    request(eDelete, {get_item("config.Console")});
    ASSERT_TRUE(next({eConfigApplied, eConfigNotApplied}, 3000, &cmd));
    EXPECT_EQ(cmd, eConfigNotApplied);

    // Read back over the bus, the value holds a real tab again; the escape exists only in the
    // file.
    request(eGet, {get_item("config.VoIP")});
    config_ptr answer = next({eResponse});
    ASSERT_TRUE(answer);
    EXPECT_STREQ(answer->getValue(answer.get(), "config.VoIP.Accounts.Account1.Common", "Name"),
                 "Hall, 2nd floor\tdesk");
}

TEST_F(ConfigDaemonBus, NoticesCarryOnlyChangedSectionsToModulesThatAsked)
{
    BusClient media(MODULE_MEDIA);
    ASSERT_TRUE(media.connect(broker_.socketPath(MODULE_MEDIA)));
    // The answer matters less than the side effect: from here on the media module hears of changes
    // under config.UserInterface.
    ASSERT_TRUE(media.send(MODULE_CONFIG, config_codec_encode(eGet, {get_item("config.UserInterface")})));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(media.recv(frame, 3000));
    // Raw frames keep the broker header, so the command is the first byte after it.
    ASSERT_EQ(frame[BROKER_HEADER_LEN], eResponse);

    // The short form counts as asking for config.Trace, as the notice below shows.
    request(eGet, {get_item("Trace")});
    ASSERT_TRUE(next({eResponse}));

    // A trace change reaches this module only.
    request(eSet, {set_item("config.Trace.VoIP", "Debug", "true")});
    uint8_t cmd = 0;
    ASSERT_TRUE(next({eConfigApplied}, 3000, &cmd));
    config_ptr notice = next({eNotify});
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->nodeCount(notice.get()), 1);
    EXPECT_STREQ(notice->nodeAt(notice.get(), 0), "config.Trace.VoIP");
    EXPECT_STREQ(notice->getValue(notice.get(), "config.Trace.VoIP", "Debug"), "true");
    EXPECT_STREQ(notice->getValue(notice.get(), "config.Trace.VoIP", "SIPLevel"), "0") << "the whole node";
    // Absence can only be shown by waiting; 300 ms is the time allowed for a wrong notice to turn
    // up.
    EXPECT_FALSE(media.recv(frame, 300)) << "the media module did not ask for config.Trace";

    // An audio change reaches the media module only, with just the changed node.
    request(eSetAndSave, {set_item("config.UserInterface.Audio.MicGain", "Headset", "2")});
    ASSERT_TRUE(next({eConfigApplied}));
    ASSERT_TRUE(media.recv(frame, 3000));
    EXPECT_EQ(frame[2], MODULE_CONFIG);
    config_ptr seen(create_config_object(0));
    ASSERT_EQ(seen->load(seen.get(), frame.data() + BROKER_HEADER_LEN,
                         static_cast<uint32_t>(frame.size() - BROKER_HEADER_LEN)),
              0);
    EXPECT_EQ(frame[BROKER_HEADER_LEN], eNotify);
    EXPECT_EQ(seen->nodeCount(seen.get()), 1);
    EXPECT_STREQ(seen->getValue(seen.get(), "config.UserInterface.Audio.MicGain", "Headset"), "2");
    EXPECT_FALSE(next({eNotify}, 300)) << "this module did not ask for config.UserInterface";
}

TEST_F(ConfigDaemonBus, ModulesStillHearOfChangesAfterTheDaemonRestarts)
{
    BusClient media(MODULE_MEDIA);
    ASSERT_TRUE(media.connect(broker_.socketPath(MODULE_MEDIA)));
    ASSERT_TRUE(media.send(MODULE_CONFIG, config_codec_encode(eGet, {get_item("UserInterface.Audio")})));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(media.recv(frame, 3000));
    request(eGet, {get_item("config.Trace")});
    ASSERT_TRUE(next({eResponse}));

    // The old process must be gone before the new one starts. The broker and both clients stay
    // connected throughout.
    daemon_.signal(SIGTERM);
    ASSERT_EQ(daemon_.exitCode(3000), 0);
    startDaemon();

    // Neither module asks again after the restart, so these notices depend on what the daemon kept
    // from its first run. One request changes both sections, and each module must receive only its
    // own.
    request(eSet, {set_item("config.UserInterface.Audio.MicGain", "Headset", "5"),
                   set_item("config.Trace.VoIP", "SIPLevel", "3")});
    ASSERT_TRUE(next({eConfigApplied}));
    config_ptr notice = next({eNotify});
    ASSERT_TRUE(notice) << "this module asked for config.Trace before the restart";
    EXPECT_STREQ(notice->getValue(notice.get(), "config.Trace.VoIP", "SIPLevel"), "3");
    EXPECT_FALSE(notice->hasNode(notice.get(), "config.UserInterface.Audio.MicGain"));
    ASSERT_TRUE(media.recv(frame, 3000)) << "the media module asked for its subtree before the restart";
    ASSERT_EQ(frame[BROKER_HEADER_LEN], eNotify);
    config_ptr seen(create_config_object(0));
    ASSERT_EQ(seen->load(seen.get(), frame.data() + BROKER_HEADER_LEN,
                         static_cast<uint32_t>(frame.size() - BROKER_HEADER_LEN)),
              0);
    EXPECT_STREQ(seen->getValue(seen.get(), "config.UserInterface.Audio.MicGain", "Headset"), "5");
    EXPECT_FALSE(seen->hasNode(seen.get(), "config.Trace.VoIP"));
}

}  // namespace
