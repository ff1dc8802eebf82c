// The screen stack's roads with recording screens over the real persistent screens: what
// each road leaves on the stack, what the screens are told, what is deleted and logged.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <sstream>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "log/QuillonLog.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

// Checks drive the singleton ScreenStack and compare three records: the names left on the stack,
// this list of events, and the captured log. Fake screens and tracked messages append here in the
// order things happen, so one vector comparison proves order as well as content. It lives outside
// the objects because it must still hold their last entry once they are deleted. SetUp and stackUp
// empty it, so a check sees only what happened after them.
std::vector<std::string> g_events;

// A menu screen that records what it is told and its destruction.
class FakeScreen : public BaseScreen {
public:
    explicit FakeScreen(const QString &name) : m_name(name) {}
    // A screen's deletion appears in the list only when it really runs, so a road that leaks a
    // popped screen fails for want of this entry.
    ~FakeScreen() override { note("destroyed"); }
    QString getName() const override { return m_name; }
    // Qualified calls: enter and exit do not show up as show and hide as well.
    void enter(ScreenMsg *m) override { note("enter"), BaseScreen::show(m); }
    void exit() override { note("exit"), BaseScreen::hide(); }
    void show(ScreenMsg *m) override { note("show"), BaseScreen::show(m); }
    void hide() override { note("hide"), BaseScreen::hide(); }

private:
    void note(const char *what) { g_events.push_back(m_name.toStdString() + ":" + what); }
    QString m_name;
};

// A message that says when it is deleted.
class TrackedMsg : public ScreenMsg {
public:
    // The tests pass messages with new and never delete them, so this entry shows that the road
    // took ownership and released the message, even where it opened no screen.
    ~TrackedMsg() override { g_events.push_back("msg:deleted"); }
};

class UiScreenStackTest : public ::testing::Test {
protected:
    // Once: the layout keeps what the files hold, and each run costs seconds on a loaded
    // machine, which the roads (a fresh set of screens each) once spent a dozen times.
    static void SetUpTestSuite()
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
    }
    // Roads also calls this by hand before each of its cases, so it must work on a fixture that is
    // already set up as well as on a new one.
    void SetUp() override
    {
        clearCalls();
        // The old set goes before the new one is built. A single reset(new PhoneScreens) would
        // construct the new screens first and run the old destructors afterwards, while both sets
        // share the one ScreenStack.
        m_screens.reset();
        m_screens.reset(new PhoneScreens);
        // Cleared after the swap, so that nothing noted while the old set went away counts against
        // the coming test.
        g_events.clear();
        m_log.take();
    }
    // May run twice in a row, by hand at the end of a road and then by the framework; resetting an
    // empty pointer does nothing.
    void TearDown() override { m_screens.reset(); }

    // Names run from the bottom of the stack to the top, so a shown root comes first, as in
    // {"RootState", "Settings"}.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (BaseScreen *s : ScreenStack::instance().screens())
            out.push_back(s->getName().toStdString());
        return out;
    }
    // Pushes screens over the root without telling them (as a set-up).
    void stackUp(const std::vector<BaseScreen *> &screens)
    {
        for (BaseScreen *s : screens)
            ScreenStack::instance().push(s);
        // Pushing is preparation only: its events and log lines are dropped here, so the
        // expectations cover the road alone.
        g_events.clear();
        m_log.take();
    }

    // Declared before the screens and so destroyed after them.
    LogCapture m_log{"ui-screen-stack.log"};
    std::unique_ptr<PhoneScreens> m_screens;
};

TEST_F(UiScreenStackTest, Roads)
{
    using Names = std::vector<std::string>;
    using Events = std::vector<std::string>;
    // The lambdas below hold this reference across all roads. That works because the stack is a
    // singleton that outlives each rebuilt set of screens.
    ScreenStack &stack = ScreenStack::instance();
    const struct Road {
        const char *what;
        const char *call;  // "" none, else the status of one incoming call
        // Runs after the call is made and before the signal spy exists, so signals raised by the
        // preparation are not counted.
        std::function<void(PhoneScreens &)> setUp;
        std::function<void(PhoneScreens &, int callId)> act;
        // Bottom first, as names() returns them.
        Names stack;
        // Compared whole and in order, so an extra or missing event fails too. The persistent
        // screens are real ones and record nothing here; their part in a road shows only in the
        // log.
        Events events;  // after flushing deferred deletions
        // Each text must occur exactly once in the road's log.
        std::vector<std::string> logged;
        // Matched as parts of the log, so a short text forbids more: "Exit from screen" rules out
        // the exit of any screen, "Exit from screen: CallScreen" only that one.
        std::vector<std::string> notLogged;
    } roads[] = {
        {"push of a name lower on the stack", "",
         [&](PhoneScreens &p) { stackUp({new FakeScreen("A"), p.error, new FakeScreen("B")}); },
         [&](PhoneScreens &, int) { stack.push(new FakeScreen("A")); },
         {"RootState", "A"},
         {"B:destroyed", "A:destroyed"},
         {},
         {"Exit from screen"}},
        {"exitScreen from the dial-number screen over the root, no call", "",
         [&](PhoneScreens &p) { stackUp({p.dialNumber}); },
         [&](PhoneScreens &, int) { stack.exitScreen(new TrackedMsg); },
         {"RootState"},
         {"msg:deleted"},
         {"Exit from screen: DialNumber", "Exit from root state!", "Show screen: RootState"},
         {}},
        {"exitScreen from Forward over the call screen, no call left", "",
         [&](PhoneScreens &p) { stackUp({new FakeScreen("Settings"), p.callScreen, new FakeScreen("Forward")}); },
         [&](PhoneScreens &, int) { stack.exitScreen(nullptr); },
         {"RootState", "Settings"},
         {"Forward:exit", "Settings:show", "Forward:destroyed"},
         {"Exit from screen: Forward", "Exit from screen: CallScreen", "Show screen: Settings"},
         {"Exit from root state!"}},
        {"exitScreen from Transfer during a call", "talking",
         [&](PhoneScreens &p) { stackUp({p.callScreen, new FakeScreen("Transfer")}); },
         [&](PhoneScreens &, int) { stack.exitScreen(nullptr); },
         {"RootState", "CallScreen"},
         {"Transfer:exit", "Transfer:destroyed"},
         {"Exit from screen: Transfer"},
         {"Exit from screen: CallScreen"}},
        {"enterCallScreen with no call", "",
         [&](PhoneScreens &) { stackUp({new FakeScreen("Settings")}); },
         [&](PhoneScreens &, int) { stack.enterCallScreen(-1, nullptr); },
         {"RootState"},
         {"Settings:exit", "Settings:destroyed"},
         {"Hide screen: RootState", "Enter to screen: RootState"},
         {}},
        {"an incoming call while dialling", "ringing",
         [&](PhoneScreens &p) { stackUp({p.dialNumber}); },
         [&](PhoneScreens &, int id) { stack.enterCallScreen(id, new TrackedMsg); },
         {"RootState", "DialNumber"},
         {"msg:deleted"},
         {},
         {"Exit from screen"}},
        {"enterDialNumber from a deep menu", "",
         [&](PhoneScreens &) { stackUp({new FakeScreen("Settings"), new FakeScreen("Settings.System")}); },
         [&](PhoneScreens &, int) { stack.enterDialNumber(nullptr); },
         {"RootState", "DialNumber"},
         {"Settings.System:exit", "Settings:exit", "Settings.System:destroyed", "Settings:destroyed"},
         {"Enter to screen: DialNumber"},
         {}},
        {"enterDialNumber during a call", "talking",
         [&](PhoneScreens &p) { stackUp({p.callScreen}); },
         [&](PhoneScreens &, int) { stack.enterDialNumber(nullptr); },
         {"RootState", "CallScreen", "DialNumber"},
         {},
         {"Hide screen: CallScreen", "Enter to screen: DialNumber"},
         {}},
        {"goToRoot with only the root", "",
         [&](PhoneScreens &) { stackUp({}); },
         [&](PhoneScreens &, int) { stack.goToRoot(); },
         {"RootState"},
         {},
         {},
         {"screen"}},
        {"goToRoot from a menu", "",
         [&](PhoneScreens &) { stackUp({new FakeScreen("Settings")}); },
         [&](PhoneScreens &, int) { stack.goToRoot(); },
         {"RootState"},
         {"Settings:exit", "Settings:destroyed"},
         {"Exit from screen: Settings", "Enter to screen: RootState"},
         {}},
        {"a null screen", "",
         [&](PhoneScreens &) { stackUp({new FakeScreen("Settings")}); },
         [&](PhoneScreens &, int) { stack.showScreen(nullptr, new TrackedMsg); },
         {"RootState", "Settings"},
         {"msg:deleted"},
         {"Screen is null!"},
         {"Hide screen"}},
        {"pop with the root on top", "",
         [&](PhoneScreens &) { stackUp({}); },
         [&](PhoneScreens &, int) { stack.pop(); },
         {"RootState"},
         {},
         {"Exit from screen: RootState", "Exit from root state!"},
         {}},
        {"replaceScreen", "",
         [&](PhoneScreens &) { stackUp({new FakeScreen("Settings")}); },
         [&](PhoneScreens &, int) { stack.replaceScreen(new FakeScreen("Info"), nullptr); },
         {"RootState", "Info"},
         {"Settings:exit", "Info:enter", "Settings:destroyed"},
         {"Enter to screen: Info"},
         {"Hide screen"}},
    };
    for (const Road &r : roads) {
        SCOPED_TRACE(r.what);
        // Each road starts from new screens and no calls, so no road depends on the one before it.
        SetUp();
        // Must follow SetUp, which clears the calls. An empty status has the terminator as its
        // first character and gives -1; "talking" or "ringing" creates a call and gives its id.
        const int callId = *r.call ? incomingCall("3001", 1, r.call) : -1;
        r.setUp(*m_screens);
        QSignalSpy volumeHidden(&stack, &ScreenStack::hideVolumeWidget);
        r.act(*m_screens, callId);

        // Popped screens are deleted later, through the event loop. Without this flush the
        // "destroyed" entries would be missing, and it is why they come last, as in
        // "Forward:exit", "Settings:show", "Forward:destroyed".
        flushDeletes();
        EXPECT_EQ(r.stack, names());
        EXPECT_EQ(r.events, g_events);
        const std::string log = m_log.take();
        // Every pop and every hide of the top hides the volume pop-up.
        int popsAndHides = 0;
        // Each matching line adds 1, any other 0. In the road that pops the root, "Exit from
        // screen: RootState" counts, while "Exit from root state!" does not, as it lacks the
        // searched text. Only lines naming the stack's own source are taken.
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            popsAndHides += line.find("menumanager/ScreenStack") != std::string::npos &&
                            (line.find("Exit from screen: ") != std::string::npos ||
                             line.find("Hide screen: ") != std::string::npos);
        EXPECT_EQ(popsAndHides, volumeHidden.count());
        for (const std::string &line : r.logged)
            EXPECT_EQ(1u, countOf(log, line)) << line << "\n" << log;
        for (const std::string &line : r.notLogged)
            EXPECT_EQ(std::string::npos, log.find(line)) << line << "\n" << log;
        TearDown();
    }
}

TEST_F(UiScreenStackTest, QueriesFollowThePersistentScreens)
{
    ScreenStack &stack = ScreenStack::instance();
    EXPECT_TRUE(stack.isRootOnTop());
    const int id = incomingCall("3002", 1, "ringing");
    // The test hands the call to the call screen itself, before the stack enters that screen.
    m_screens->callScreen->addIncomingCall(id);
    stack.enterCallScreen(id, nullptr);
    EXPECT_TRUE(stack.isCallScreenOnTop());
    EXPECT_TRUE(stack.isIncomingCallOnTop());
    EXPECT_FALSE(stack.isAnsweredCallOnTop());
    EXPECT_TRUE(stack.contains("CallScreen"));
    EXPECT_TRUE(stack.isTop("CallScreen"));
    stack.enterDialNumber(nullptr);
    EXPECT_TRUE(stack.isDialNumberOnTop());
    stack.showBLFPickup(nullptr);
    EXPECT_TRUE(stack.isBLFPickupOnTop());
    // The braces make an empty std::function, and calling one throws. The stack is not empty here,
    // so the visit does reach the call.
    EXPECT_THROW(stack.forEach({}), std::bad_function_call);

    // Before the root is shown there is nothing to unwind to: the roads end at once.
    stack.reset();
    // The persistent screens are registered again but none is shown, which leaves the stack empty
    // while the roads still have their targets.
    stack.setRoot(m_screens->root);
    stack.setCallScreen(m_screens->callScreen);
    stack.setDialNumber(m_screens->dialNumber);
    g_events.clear();
    stack.enterCallScreen(-1, new TrackedMsg);
    stack.enterDialNumber(new TrackedMsg);
    // There is no flush before this check: both messages must be gone by the time the calls
    // return.
    EXPECT_EQ((std::vector<std::string>{"msg:deleted", "msg:deleted"}), g_events);
    EXPECT_TRUE(names().empty());
}

// Visits run from the top down. With the root, A and B stacked, the callback pops B and A while it
// is at B, so the next screen visited must be the root. A visit that walked a plain copy of the
// list would still hand A to the callback.
TEST_F(UiScreenStackTest, AScreenPoppedDuringAVisitIsNotVisitedAfterwards)
{
    ScreenStack &stack = ScreenStack::instance();
    auto *a = new FakeScreen("A");
    auto *b = new FakeScreen("B");
    stackUp({a, b});
    std::vector<std::string> visited;
    stack.forEach([&](BaseScreen *s) {
        visited.push_back(s->getName().toStdString());
        if (s == b) {
            stack.pop();  // B itself
            stack.pop();  // A, not visited yet
        }
        // False lets the visit go on to the next screen; true ends it.
        return false;
    });
    EXPECT_EQ((std::vector<std::string>{"B", "RootState"}), visited);
    flushDeletes();
    EXPECT_EQ((std::vector<std::string>{"RootState"}), names());
    EXPECT_NE(g_events.end(), std::find(g_events.begin(), g_events.end(), "A:destroyed"));

    // A visit stops at the first screen that takes the offer.
    stackUp({new FakeScreen("C")});
    visited.clear();
    // The comma expression records the name and then yields true, so C is visited and the root
    // beneath it is not.
    stack.forEach([&](BaseScreen *s) { return visited.push_back(s->getName().toStdString()), true; });
    EXPECT_EQ((std::vector<std::string>{"C"}), visited);
}

TEST_F(UiScreenStackTest, ScreenDefaultsIgnoreWithALogLine)
{
    // Lives in the test's own scope and is never pushed, so the stack has no part in its deletion.
    FakeScreen screen("Settings.Audio");
    BaseScreen plain;
    EXPECT_EQ("unknown", plain.getName().toStdString());
    EXPECT_EQ(BaseScreen::noType, plain.getType());
    m_log.take();
    screen.moveUp();
    // The default handlers get a null message and must answer false without needing it.
    EXPECT_FALSE(screen.processVoIPCallTalking(nullptr));
    EXPECT_FALSE(screen.processNewCallState(nullptr));
    const std::string log = m_log.take();
    EXPECT_EQ(1u, countOf(log, "moveUp(): [Screen: Settings.Audio] Ignore"));
    EXPECT_EQ(1u, countOf(log, "processVoIPCallTalking(): [Screen: Settings.Audio] Ignore"));
    // The total over all three calls: one line each from moveUp and processVoIPCallTalking. A
    // third would mean that processNewCallState had logged as well.
    EXPECT_EQ(2u, countOf(log, "Ignore")) << "processNewCallState says nothing";
}

TEST_F(UiScreenStackTest, ErrorScreenShowsItsTextAndLeavesAfterItsTime)
{
    ScreenStack &stack = ScreenStack::instance();
    stackUp({new FakeScreen("Settings")});
    stack.showError(new ErrorMessage("Network unavailable", 50));
    EXPECT_TRUE(stack.isTop("ErrorScreen"));
    EXPECT_EQ("Network unavailable", m_screens->error->text().toStdString());
    // qWaitFor keeps processing events while it polls, which lets the error screen leave by
    // itself. It returns as soon as Settings is on top; 3000 ms is only the limit for a slow
    // machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.isTop("Settings"); }, 3000));
}

}  // namespace
