// Remote call control by in-dialog NOTIFY: a caller has the ringing phone answer with Event
// talk; the callee of an outgoing call holds and resumes it with Event hold and talk; other
// events get 489; an account with notify events off refuses them, and takes them at once when
// a file of settings turns them on beside keys of the key module.
#include "call_fixture.h"
#include "sipp_answers.h"

using namespace call;

namespace {

const uint8_t IPC_TALKING = 90, IPC_END = 92, IPC_HOLD = 140;

struct SipNotifyEvents : ::testing::Test {
    phone p;
    int proxy = phone_test::freeUdpTcpPort();

    std::string tree(bool events)
    {
        return tree_set(proxied_tree(p.port, proxy),
                        account_node(1) + "SupplementaryServices.NotifyEvents Enable", events ? "true" : "false");
    }

    // SIPp as the callee of a call to 2002: its exit code comes with the future.
    std::future<int> call(const phone_test::SippRun &run)
    {
        std::future<int> done = phone::start_sipp(run, 30000);
        // SIPp must be listening before the INVITE goes, or the stack answers 503 itself.
        EXPECT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
        EXPECT_GT(p.dial("2002"), 0);
        return done;
    }

    std::string diag(const phone_test::SippRun &run) { return phone_test::sippLogs(run) + p.log(); }
};

}  // namespace

TEST_F(SipNotifyEvents, HoldAndTalkEventsHoldAndResumeTheCall)
{
    p.start(tree(true));
    phone_test::SippRun run = p.callee("callee_notify_events.xml", proxy);
    std::future<int> far_end = call(run);
    ASSERT_FALSE(p.ui_wait(IPC_TALKING).empty()) << diag(run);
    ASSERT_FALSE(p.ui_wait(IPC_HOLD).empty()) << diag(run);
    EXPECT_EQ(0, far_end.get()) << diag(run);
    ASSERT_FALSE(p.ui_wait(IPC_END).empty()) << diag(run);

    // Talking, held by the event, talking again after the talk event.
    std::vector<uint8_t> seen;
    for (uint8_t c : p.ui.commands())
        if (c == IPC_TALKING || c == IPC_HOLD)
            seen.push_back(c);
    EXPECT_EQ((std::vector<uint8_t>{IPC_TALKING, IPC_HOLD, IPC_TALKING}), seen);
    std::string messages = p.sipp_messages(run);
    size_t resume = messages.rfind("INVITE sip:");
    ASSERT_NE(std::string::npos, resume);
    size_t end = messages.find("\n\n", messages.find("\r\n\r\n", resume) + 4);
    std::string body = messages.substr(resume, end == std::string::npos ? std::string::npos : end - resume);
    EXPECT_EQ(std::string::npos, body.find("a=sendonly")) << body;
    EXPECT_EQ(std::string::npos, body.find("a=inactive")) << body;
    EXPECT_NE(std::string::npos, p.log().find("NOTIFY contains event header: presence"));
    EXPECT_EQ("0", std::to_string(p.calls_count()));
    // No subscription of the stack's own: each NOTIFY gets the engine's answer, once.
    EXPECT_EQ((std::vector<std::string>{"1 NOTIFY 200", "2 NOTIFY 200", "3 NOTIFY 489"}),
              sipp_answers::final_answers(messages, "NOTIFY"))
        << messages;
    EXPECT_FALSE(sipp_answers::answered_twice(p.log())) << p.log();
}

TEST_F(SipNotifyEvents, TalkEventAnswersTheRingingCall)
{
    p.start(tree(true));
    phone_test::SippRun run = p.sipp("caller_talk_event.xml", "caller");
    std::future<int> caller = phone::start_sipp(run, 30000);
    // Nobody presses answer: the event does.
    EXPECT_FALSE(p.ui_wait(IPC_TALKING, 15000).empty()) << diag(run);
    EXPECT_EQ(0, caller.get()) << diag(run);
    EXPECT_FALSE(p.ui_wait(IPC_END).empty()) << diag(run);
    EXPECT_NE(std::string::npos, p.log().find("notify_event_talk")) << p.log();
}

// A NOTIFY in a call that names no subscription state gets its answer, and the call ends.
TEST_F(SipNotifyEvents, NotifyWithoutSubscriptionStateEndsTheCall)
{
    p.start(tree(true));
    phone_test::SippRun run = p.callee("callee_notify_without_state.xml", proxy);
    std::future<int> far_end = call(run);
    EXPECT_EQ(0, far_end.get()) << diag(run);
    EXPECT_FALSE(p.ui_wait(IPC_END).empty()) << diag(run);
    EXPECT_TRUE(waitFor([&] { return p.calls_count() == 0; }, 5000, 50));
}

// A refer event is taken with events off only as the progress of a REFER the phone sent.
TEST_F(SipNotifyEvents, EventsAreRefusedWhenTheAccountDoesNotTakeThem)
{
    for (const char *event : {"hold", "refer"}) {
        SCOPED_TRACE(event);
        phone ph;
        ph.start(tree_set(proxied_tree(ph.port, proxy), account_node(1) + "SupplementaryServices.NotifyEvents Enable",
                          "false"));
        phone_test::SippRun run = ph.callee("callee_events_refused.xml", proxy);
        phone::set_keys(run, {{"event", event}});
        std::future<int> far_end = phone::start_sipp(run, 30000);
        ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
        ASSERT_GT(ph.dial("2002"), 0);
        EXPECT_EQ(0, far_end.get()) << phone_test::sippLogs(run) << ph.log();
        EXPECT_FALSE(ph.ui_wait(IPC_END).empty()) << ph.log();
        EXPECT_EQ(-1, phone::index_of(ph.ui, IPC_HOLD));
        EXPECT_NE(std::string::npos, ph.log().find("NOTIFY with events to account 0 is forbidden"));
        ph.stop();
    }
}

// One file of settings changes a key of the key module and turns the account's events on: the
// notice carries both, and the events are taken at once, without a restart.
TEST_F(SipNotifyEvents, ASettingBesideTheModulesKeysIsAppliedToo)
{
    p.start(tree(false));
    const std::string file = p.bus.root + "/var/log/settings.conf";
    phone_test::writeFile(file, "config.Console.Console1.Buttons.F1.Page1 Function BLF\n"
                                "config.Console.Console1.Buttons.F1.Page1 Params Account=1,Number=2003\n" +
                                    account_node(1) + "SupplementaryServices.NotifyEvents Enable true\n");
    phone_test::ChildProcess apply;
    ASSERT_TRUE(apply.start({phone_test::buildPath("sim/configd/sim-config-apply"), file},
                            p.bus.root + "/var/log/apply.out", {"PHONE_ROOT=" + p.bus.root}));
    ASSERT_EQ(0, apply.exitCode(30000)) << phone_test::readFile(p.bus.root + "/var/log/apply.out");
    EXPECT_TRUE(waitFor([&] { return p.log().find("supplementary services settings was changed") != std::string::npos; },
                        10000, 50))
        << p.log();

    phone_test::SippRun run = p.callee("callee_notify_events.xml", proxy);
    std::future<int> far_end = call(run);
    EXPECT_FALSE(p.ui_wait(IPC_HOLD).empty()) << diag(run);
    EXPECT_EQ(0, far_end.get()) << diag(run);
    EXPECT_EQ(std::string::npos, p.log().find("is forbidden")) << p.log();
}
