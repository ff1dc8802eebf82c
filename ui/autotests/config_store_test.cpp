// The configuration value store and the log settings, without the bus.
#include <gtest/gtest.h>

#include <phone/sundry.h>

#include "configmanager/IObserver.h"
#include "configmanager/ObserverRegistry.h"
#include "configmanager/RConfiguration.h"
#include "log/QuillonLog.h"
#include "testing/LogCapture.h"

using phone_test::LogCapture;

namespace {

// Supplies the tokens under which the store keeps its subscriptions, and collects the keys it is
// told about.
class Watcher : public IObserver {
public:
    void configNotify(const ObserverKeyList &keys) override { m_seen.insert(m_seen.end(), keys.begin(), keys.end()); }
    ObserverKeyList m_seen;
};

// The store is one shared instance and the fixture does not clear it. A key that a test needs to
// be missing must therefore not be set by another test in the same process.
class UiConfigStoreTest : public ::testing::Test {
protected:
    RConfiguration &store = RConfiguration::instance();
    LogCapture m_log{"ui-store.log"};
};

TEST_F(UiConfigStoreTest, Getters)
{
    store.setValue("config.A", "Number", "12abc");
    store.setValue("config.A", "Word", "abc");
    store.setValue("config.A", "Huge", "99999999999");
    store.setValue("config.A", "Flag", "True");
    store.setValue("config.A", "On", "true");
    store.setValue("config.A", "Plain", "-7");

    // Written out instead of using EXPECT_THROW, because the text of the exception is checked too.
    try {
        store.getString("config.A", "Missing");
        FAIL() << "no exception";
    } catch (const RConfiguration::Exeception &e) {
        EXPECT_EQ("Param not found: Missing", e.message());
    }
    // take() hands over the captured text and starts afresh, so each later check sees only the
    // lines logged since.
    EXPECT_NE(std::string::npos, m_log.take().find("Node: 'config.A'; Param: 'Missing' not found"));

    // "12abc" counts as 12 because stoi stops at the first character that is no digit. "abc" has
    // no number at all and 99999999999 exceeds an int's 2147483647, so both make stoi throw, and
    // the getter logs that and returns false.
    struct {
        const char *param;
        bool ok;
        int value;
        const char *logged;
    } ints[] = {
        {"Number", true, 12, nullptr}, {"Plain", true, -7, nullptr}, {"Word", false, 5, "stoi"},
        {"Huge", false, 5, "stoi"},    {"Missing", false, 5, "Param not found: Missing"},
    };
    for (const auto &c : ints) {
        // 5 is none of the stored numbers. Finding it afterwards proves that a failed getInt
        // leaves the caller's default alone.
        int out = 5;
        EXPECT_EQ(c.ok, store.getInt("config.A", c.param, out)) << c.param;
        EXPECT_EQ(c.value, out) << c.param;
        std::string log = m_log.take();
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.param << ": " << log;
        }
    }

    // Starts at neither 0 nor 1, so the 0 below must have been written by getBool.
    int flag = 5;
    EXPECT_TRUE(store.getBool("config.A", "Flag", flag));
    EXPECT_EQ(0, flag) << "only \"true\" is true";
    EXPECT_TRUE(store.getBool("config.A", "On", flag));
    EXPECT_EQ(1, flag);
    flag = 5;
    EXPECT_FALSE(store.getBool("config.A", "Missing", flag));
    EXPECT_EQ(5, flag);

    EXPECT_EQ(12, RConfiguration::optionalInt("config.A", "Number"));
    // A value that is no number gives an empty optional, the same as a missing node in the next
    // line.
    EXPECT_FALSE(RConfiguration::optionalInt("config.A", "Word"));
    EXPECT_FALSE(RConfiguration::optionalInt("config.B", "Number"));
    EXPECT_EQ(true, RConfiguration::optionalBool("config.A", "On"));
    // A stored false differs from a missing value: the optional holds false, whereas an empty one
    // would not compare equal to it.
    EXPECT_EQ(false, RConfiguration::optionalBool("config.A", "Flag"));
    EXPECT_EQ(std::string("abc"), RConfiguration::optionalString("config.A", "Word"));
    EXPECT_FALSE(RConfiguration::optionalString("config.A", "Nothing"));
}

TEST_F(UiConfigStoreTest, AttachAndDetach)
{
    Watcher w;
    store.setValue("config.UserInterface.Common", "Language", "en");
    store.attachObserver("config.UserInterface.Common", "Language", w.observerToken());
    // Attaching the same token again adds a second entry, and one detach then removes both.
    store.attachObserver("config.UserInterface.Common", "Language", w.observerToken());
    ObserverList list;
    ASSERT_TRUE(store.getObservers("config.UserInterface.Common", "Language", list));
    EXPECT_EQ((ObserverList{w.observerToken(), w.observerToken()}), list);
    store.detachObserver("config.UserInterface.Common", "Language", w.observerToken());
    ASSERT_TRUE(store.getObservers("config.UserInterface.Common", "Language", list));
    EXPECT_TRUE(list.empty());

    // An empty parameter name subscribes to the node itself, and the getObservers() without a
    // parameter reads that list.
    store.attachObserver("config.UserInterface.Common", "", w.observerToken());
    ASSERT_TRUE(store.getObservers("config.UserInterface.Common", list));
    EXPECT_EQ((ObserverList{w.observerToken()}), list);
    // An unknown node returns false, while a known key without observers returns true with an
    // empty list.
    EXPECT_FALSE(store.getObservers("config.Nowhere", list));
}

TEST_F(UiConfigStoreTest, AttachBeforeTheKeyArrives)
{
    Watcher w;
    m_log.take();
    // The node does not exist yet, so the subscription is logged and kept waiting until a value
    // creates the node.
    store.attachObserver("config.System.Time.Common", "", w.observerToken());
    EXPECT_NE(std::string::npos, m_log.take().find("Node: config.System.Time.Common not found"));
    store.setValue("config.System.Time.Common", "Other", "1");
    // Now the node exists but the parameter does not, hence the different message. This
    // subscription waits as well.
    store.attachObserver("config.System.Time.Common", "Mode", w.observerToken());
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found: Mode"));
    EXPECT_FALSE(store.hasNode("config.System.Time.NTP"));

    ObserverList list;
    ASSERT_TRUE(store.getObservers("config.System.Time.Common", list));
    EXPECT_EQ((ObserverList{w.observerToken()}), list) << "the node arrived: its waiting subscription is kept";
    // The node's subscription was taken over when Other arrived, which leaves the one for Mode.
    // The count covers the whole store, so an earlier test must not leave a subscription waiting.
    EXPECT_EQ(1u, store.pendingCount());
    // Subscribing does not create the parameter, and reading it still throws.
    EXPECT_THROW(store.getString("config.System.Time.Common", "Mode"), RConfiguration::Exeception);

    store.setValue("config.System.Time.Common", "Mode", "NTP");
    ASSERT_TRUE(store.getObservers("config.System.Time.Common", "Mode", list));
    EXPECT_EQ((ObserverList{w.observerToken()}), list);
    EXPECT_EQ(0u, store.pendingCount());

    // A withdrawn subscription is not honoured later.
    store.attachObserver("config.Late", "X", w.observerToken());
    store.detachObserver("config.Late", "X", w.observerToken());
    store.setValue("config.Late", "X", "1");
    // Returns true because the parameter has arrived; the empty list shows that the detach also
    // removed the waiting entry.
    ASSERT_TRUE(store.getObservers("config.Late", "X", list));
    EXPECT_TRUE(list.empty());
}

TEST_F(UiConfigStoreTest, DynamicListKeepsNoGap)
{
    const std::string base = "config.Network.WiFi.SavedNetworks.Network";
    Watcher listWatcher, w3, w4;
    // A list base has no values of its own, so it is created on attach instead of waiting for a
    // value. The ordinary node below is not created.
    store.attachObserver(base, listWatcher.observerToken());
    EXPECT_TRUE(store.hasNode(base)) << "node-level attach to an absent list base makes it";
    store.attachObserver("config.System.Time.Missing", listWatcher.observerToken());
    EXPECT_FALSE(store.hasNode("config.System.Time.Missing"));

    for (int i = 1; i <= 4; i++)
        store.setValue(base + std::to_string(i), "SSID", "net" + std::to_string(i));
    // One subscription to a parameter and one to a whole entry, to see that both kinds move with
    // their entries.
    store.attachObserver(base + "3", "SSID", w3.observerToken());
    store.attachObserver(base + "4", w4.observerToken());

    // Number 5 is past the last entry and 0 is below the first, as the list counts from 1. Neither
    // may change the list.
    store.removeDynamicNode(base, 5);
    store.removeDynamicNode(base, 0);
    EXPECT_NE(std::string::npos, m_log.take().find("Invalid index of dynamic node: '0'"));
    ASSERT_TRUE(store.hasNode(base + "4"));

    // Entries 3 and 4 each move down by one: net3 becomes number 2, net4 number 3, and number 4
    // disappears.
    store.removeDynamicNode(base, 2);
    EXPECT_EQ("net1", store.getString(base + "1", "SSID"));
    EXPECT_EQ("net3", store.getString(base + "2", "SSID"));
    EXPECT_EQ("net4", store.getString(base + "3", "SSID"));
    EXPECT_FALSE(store.hasNode(base + "4"));
    ObserverList list;
    ASSERT_TRUE(store.getObservers(base + "2", "SSID", list));
    // The observer stays with net3 rather than with the number 3 it was attached under.
    EXPECT_EQ((ObserverList{w3.observerToken()}), list);
    ASSERT_TRUE(store.getObservers(base + "3", list));
    EXPECT_EQ((ObserverList{w4.observerToken()}), list);
}

TEST_F(UiConfigStoreTest, TokensOfDestroyedObserversFindNothing)
{
    // Declared outside the block so that the token outlives its observer, as it can in a package
    // still waiting in a queue.
    ObserverToken token;
    {
        Watcher w;
        token = w.observerToken();
        EXPECT_EQ(&w, ObserverRegistry::instance().find(token));
    }
    // The lookup gives null instead of a pointer to the destroyed object.
    EXPECT_EQ(nullptr, ObserverRegistry::instance().find(token));
    // May well get the same address as the destroyed observer, so a token must not depend on the
    // address.
    Watcher next;
    EXPECT_NE(token, next.observerToken()) << "tokens are never reused";
}

class UiLogSettingsTest : public ::testing::Test {
protected:
    // Gives each test a known level to start from, whatever an earlier one has set.
    void SetUp() override { logSetLevel(LOG_FLAG_WARNING); }
    RConfiguration &store = RConfiguration::instance();
    LogCapture m_log{"ui-logsettings.log"};
};

TEST_F(UiLogSettingsTest, LevelsFromTheTree)
{
    store.setValue("config.Trace.Quillon", "Error", "true");
    store.setValue("config.Trace.Quillon", "Info", "true");
    store.setValue("config.Trace.Quillon", "Debug", "false");
    // Debug is switched on here so that its "false" in the tree has something to clear. Warning is
    // on but missing from the tree, so it must survive, while Error and Info are added.
    logSetLevel(LOG_FLAG_WARNING | LOG_FLAG_DEBUG);
    QuillonLog::instance().applyLevels();
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO, logGetLevel()) << "a missing Warning keeps its flag";

    store.setValue("config.Trace.Quillon", "Warning", "false");
    store.setValue("config.Trace.Quillon", "Debug", "true");
    // Warning now has a value and goes off, Debug comes on, and Error and Info stay as the tree
    // has them.
    QuillonLog::instance().applyLevels();
    EXPECT_EQ(LOG_FLAG_ERROR | LOG_FLAG_INFO | LOG_FLAG_DEBUG, logGetLevel());
    EXPECT_FALSE(QuillonLog::instance().isReady()) << "output not applied yet";
}

TEST_F(UiLogSettingsTest, ReadyOnlyOnceModeIsThere)
{
    store.setValue("config.Trace.Quillon", "Error", "true");
    store.setValue("config.Trace.Common", "Enable", "true");
    QuillonLog::instance().applyLevels();
    // Turns all four levels on by hand after applyLevels(), so that the line about the missing
    // Mode is not filtered out of the log.
    logSetLevel(LOG_FLAG_ERROR | LOG_FLAG_WARNING | LOG_FLAG_INFO | LOG_FLAG_DEBUG);
    QuillonLog::instance().applyCommon();
    EXPECT_FALSE(QuillonLog::instance().isReady());
    EXPECT_NE(std::string::npos, m_log.take().find("Param not found: Mode"));

    // Names the file the fixture captures. With Mode present, a repeated applyCommon() completes
    // the settings.
    store.setValue("config.Trace.Common", "Mode", "ui-logsettings.log");
    QuillonLog::instance().applyCommon();
    EXPECT_TRUE(QuillonLog::instance().isReady());
}

}  // namespace

namespace {

TEST_F(UiLogSettingsTest, ExtSubmoduleFollowsConsoleAndIsOnWithoutIt)
{
    const int ext = QuillonLog::instance().getExtSubmodule();
    store.setValue("config.Trace.Quillon", "Error", "true");
    // Switched off first, so that the line can appear only if applyLevels() switches the submodule
    // on.
    logSetEnableSubmodule(ext, 0);
    QuillonLog::instance().applyLevels();
    logWriteSubmodule(ext, LOG_FLAG_ERROR, "test", 1, "first line");
    EXPECT_NE(std::string::npos, m_log.take().find("first line")) << "no Console: the submodule is on";

    store.setValue("config.Trace.Quillon", "Console", "false");
    QuillonLog::instance().applyLevels();
    // Written at the same level as the first line, with Error still on. Its absence is therefore
    // due to the submodule and not to the level.
    logWriteSubmodule(ext, LOG_FLAG_ERROR, "test", 1, "hidden line");
    EXPECT_EQ(std::string::npos, m_log.take().find("hidden line"));
}

}  // namespace
