// The program against the real broker and configuration daemon: start-up, pid file, banner,
// log sinks, signals and shutdown.
#include "voip_fixture.h"

using namespace voip_fixture;

static const std::string &g_root = core_test::root();

namespace {

environment g_env;

std::string tree_with_trace(const std::string &mode)
{
    std::string tree = phone_test::readFile(phone_test::sourcePath("sim/config/default.conf"));
    std::string key = "config.Trace.Common Mode Console";
    size_t pos = tree.find(key);
    if (pos != std::string::npos)
        tree.replace(pos, key.size(), "config.Trace.Common Mode " + mode);
    return tree;
}

struct App : ::testing::Test {
    static void SetUpTestSuite() { g_env.start(tree_with_trace("Console")); }
    static void TearDownTestSuite() { g_env.finish(); }
    void SetUp() override { g_env.drain_frames(); }
};

}  // namespace

TEST_F(App, StartsRunsAndEndsOnSigterm)
{
    phone_test::writeFile(g_root + "/tmp/pid/voip.pid", "99999\n"); // stale
    voip_process voip;
    voip.start(g_root);
    ASSERT_TRUE(answer_network(g_env));
    ASSERT_TRUE(voip.wait_output("Net inited - configure protocol models", 15000)) << voip.output();

    std::string out = voip.output();
    EXPECT_NE(std::string::npos, out.find("   Start ZD-NN VoIP app ["));
    EXPECT_NE(std::string::npos, out.find("PORTS INIT COMPLETE"));
    EXPECT_NE(std::string::npos, out.find("Network connection is active. Cancel network waiting"));
    EXPECT_NE(std::string::npos, out.find("VoIP started at lo interface (IPv4 127.0.0.1)"));
    EXPECT_EQ(std::to_string(voip.pid) + "\n", phone_test::readFile(g_root + "/tmp/pid/voip.pid"));
    EXPECT_FALSE(voip.readiness_sent()) << "readiness belongs to the SIP stack";

    kill(voip.pid, SIGTERM);
    kill(voip.pid, SIGTERM);
    int st = voip.terminate();
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
    out = voip.output();
    EXPECT_EQ(1u, phone_test::countOf(out, "Received signal for shutdown application"));
    EXPECT_NE(std::string::npos, out.find("VoIP restarting..."));
    EXPECT_FALSE(voip.readiness_sent());
}

TEST_F(App, SigtermWhileWaitingForTheNetworkEndsWithZero)
{
    voip_process voip;
    voip.start(g_root);
    frame f;
    ASSERT_TRUE(g_env.next_frame(74, &f, 5000)) << voip.output();
    int st = voip.terminate();
    ASSERT_NE(-1, st);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST_F(App, SignalsReinitAndFaults)
{
    voip_process voip;
    voip.start(g_root);
    ASSERT_TRUE(answer_network(g_env));
    ASSERT_TRUE(voip.wait_output("Net inited", 15000)) << voip.output();
    kill(voip.pid, SIGUSR1);
    ASSERT_TRUE(voip.wait_output("app: REINIT", 2000));
    // Nothing marks the signal as done with: the handler only queues a message the main loop
    // never reads. A stop would log its first line at once, so a short look suffices.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, waitpid(voip.pid, nullptr, WNOHANG)) << "SIGUSR1 does not stop the program";
    EXPECT_EQ(std::string::npos, voip.output().find("Received signal for shutdown application"));

    // A fault is not returned into: the process ends at once with a failure status.
    kill(voip.pid, SIGSEGV);
    int st = wait_exit(voip.pid, 3000);
    ASSERT_NE(-1, st);
    voip.pid = -1;
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(255, WEXITSTATUS(st));
    EXPECT_NE(std::string::npos, voip.output().find("Received SIGSEGV signal"));
}

// Log and trace lines go to the sink that the trace Mode names.
TEST_F(App, FileSinkOfTheTraceMode)
{
    // The daemon serves the tree it started with; change the Mode there through a write.
    config_object *obj = create_config_object(0);
    ASSERT_NE(nullptr, obj);
    obj->begin(obj, MODULE_CONFIG, eSet);
    obj->add(obj, "config.Trace.Common", "Mode", "voip-sink.log");
    ASSERT_EQ(0, obj->send(obj));
    free_config_object(obj);
    ASSERT_TRUE(g_env.next_frame(eConfigApplied, nullptr, 3000));

    voip_process voip;
    voip.start(g_root);
    ASSERT_TRUE(answer_network(g_env));
    std::string sink = g_root + "/var/log/voip-sink.log";
    ASSERT_TRUE(waitFor([&] { return phone_test::readFile(sink).find("Net inited") != std::string::npos; },
                         15000))
        << voip.output();
    EXPECT_EQ(std::string::npos, voip.output().find("Net inited")) << "not on standard output";
    EXPECT_EQ(0, WEXITSTATUS(voip.terminate()));

    obj = create_config_object(0);
    obj->begin(obj, MODULE_CONFIG, eSet);
    obj->add(obj, "config.Trace.Common", "Mode", "Console");
    obj->send(obj);
    free_config_object(obj);
    g_env.next_frame(eConfigApplied, nullptr, 3000);
}
