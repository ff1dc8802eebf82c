// The README's "Try it", end to end: ./run.sh's steps with the local registrar and a peer phone,
// the phone command dialling the peer (heard both ways), a screenshot the right way up, the
// peer calling back and the handset answering it (heard both ways again), and a stop that
// leaves no program behind. The same run shows run-phone.sh as the board's service manager: a
// program killed (during a call or idle) is started again and the next call talks both ways,
// the display drops a call that ended with its SIP program, and a program that keeps ending is
// left stopped while calls go on.
#include <gtest/gtest.h>

#include <signal.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"
#include "testing/RunRoot.h"
#include "testing/Screenshots.h"
#include "run_steps.h"

using namespace phone_test;
using namespace run_steps;

namespace {

using ToolResult = PhoneRun::ToolResult;

// The commands and key names the README's "Try it" shows after sim/bin/phone ("dial",
// "screenshot", "peer", "call", "key", "hook" ...): numbers and file names aside.
std::vector<std::string> readmeTryItArguments()
{
    const std::string readme = readFile(phone_test::sourcePath("README.md"));
    const size_t from = readme.find("## Try it"), to = readme.find("\n## ", from + 1);
    std::vector<std::string> words;
    const std::string tool = "    sim/bin/phone ";
    for (size_t at = readme.find(tool, from); at < to; at = readme.find(tool, at + 1)) {
        const std::string line = readme.substr(at + tool.size(), readme.find('\n', at) - at - tool.size());
        const std::string command = line.substr(0, line.find('#'));
        size_t start = 0;
        while (start < command.size()) {
            const size_t end = std::min(command.find(' ', start), command.size());
            const std::string word = command.substr(start, end - start);
            if (!word.empty() && word.find_first_of("0123456789.") == std::string::npos)
                words.push_back(word);
            start = end + 1;
        }
    }
    return words;
}

// The X server's framebuffer of a run with PHONE_UI=xvfb.
QImage framebuffer(PhoneRun &run)
{
    QImage image;
    readXwd(run.root().path("/tmp/Xvfb_screen0"), &image);
    return image;
}

class TryIt : public ::testing::Test {
protected:
    ToolResult phone(const std::vector<std::string> &args, const std::string &root = "")
    {
        return m_run.phone(args, root);
    }

    std::string runLogs() const { return m_run.logs({"voip", "peer/voip"}); }

    // A failed step leaves the run up: PhoneRun stops it as Ctrl-C would, then whatever is left.
    PhoneRun m_run{"try-it"};
    RunRoot &m_root = m_run.root();
};

TEST_F(TryIt, PhoneAndPeerCallEachOtherThroughTheLocalRegistrarAndKilledProgramsComeBack)
{
    // The TR-069 client runs too: the service manager's cases below kill it and leave it stopped.
    ASSERT_EQ("", m_run.startAndRegister({"PHONE_SKIP=ferrow pellam verano"}));
    const QImage idle = framebuffer(m_run);
    ASSERT_FALSE(idle.isNull());

    // Each phone has one account, and the README's commands and keys are the tool's.
    ASSERT_TRUE(m_run.statusShows("account 1 1001: registration", "account 1 1002: registration")) << phone({"status"}).out;
    EXPECT_EQ(std::string::npos, phone({"status"}).out.find("account 2")) << phone({"status"}).out;
    const ToolResult help = phone({"--help"});
    EXPECT_EQ(0, help.code);
    std::string helpWords = help.out;
    std::replace_if(helpWords.begin(), helpWords.end(), [](char c) { return c == '\n' || c == ',' || c == ':'; }, ' ');
    helpWords = " " + helpWords + " ";
    const std::vector<std::string> shown = readmeTryItArguments();
    EXPECT_FALSE(shown.empty());
    for (const std::string &word : shown)
        EXPECT_NE(std::string::npos, helpWords.find(" " + word + " ")) << "phone --help does not name " << word;

    // The phone dials the peer, which answers on its own; each hears the other's tone (the
    // run's default sound beside a peer).
    ToolResult r = phone({"dial", "1002"});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "incoming 1001 (Line 1), talking"); }, 60000, 200))
        << phone({"status"}).out << runLogs();
    EXPECT_TRUE(waitFor([&] { return m_run.phoneHearsPeer() > PhoneRun::kHeard; }, 20000, 100))
        << "the peer's tone does not reach the phone's speaker";
    EXPECT_TRUE(waitFor([&] { return m_run.peerHearsPhone() > PhoneRun::kHeard; }, 20000, 100))
        << "the phone's tone does not reach the peer's speaker";

    // The screenshot is the framebuffer turned by 180 degrees: the UI turns its view for the
    // panel. The call's clock may repaint in between, so it matches one of the frames around it.
    const std::string frameFile = m_root.path("/tmp/Xvfb_screen0");
    const std::string shot = m_root.path("/shot.png");
    QImage before, after, png;
    ASSERT_TRUE(readXwd(frameFile, &before));
    r = phone({"screenshot", shot});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(readXwd(frameFile, &after));
    ASSERT_TRUE(png.load(QString::fromStdString(shot), "PNG"));
    EXPECT_EQ(QSize(800, 480), png.size());
    const double turned = std::min(pixelDifference(png, before.mirrored(true, true)), pixelDifference(png, after.mirrored(true, true)));
    EXPECT_LT(turned, 0.01);
    EXPECT_GT(pixelDifference(png, after), 10 * turned + 0.01) << "the screenshot is the framebuffer as it is, upside down";
    png.save(QString::fromStdString(artifactDir("sim") + "/try-it-talking.png"), "PNG");

    // The media engine killed during the call: the run starts it again, and the call back
    // below talks both ways.
    killAndSeeRestart(m_run, "mirth", 1);
    r = phone({"peer", "hangup"});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << phone({"status"}).out;

    // The peer calls back: the phone rings with the incoming call's row, the caller's number
    // and the peer's own name.
    ASSERT_NO_FATAL_FAILURE(peerCallRings(m_run, "on the call back"));
    EXPECT_EQ(0, phone({"screenshot", artifactDir("sim") + "/try-it-incoming.png"}).code);

    // Lifting the handset answers it, and the tones cross again; putting it down ends the call.
    r = phone({"key", "hook"});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("incoming 1002 (Peer), talking", "outgoing 1001"); }, 30000, 200))
        << phone({"status"}).out << runLogs();
    talksBothWays(m_run, "on the call back, after the media engine was killed in a call");
    r = phone({"key", "hook"});
    ASSERT_EQ(0, r.code) << r.out;
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << phone({"status"}).out;

    // The SIP program killed during a call: its call leaves the display, and the next call talks.
    ASSERT_EQ(0, phone({"dial", "1002"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "talking"); }, 60000, 200))
        << phone({"status"}).out << m_run.logs();
    const QImage inCall = framebuffer(m_run);
    killAndSeeRestart(m_run, "voip", 1);
    EXPECT_TRUE(waitFor([&] { return pixelDifference(framebuffer(m_run), idle) < pixelDifference(inCall, idle) / 4; },
                        30000, 200))
        << "the display still shows the call that ended with the SIP program: "
        << saveFramebuffer(m_root.path("/tmp/Xvfb_screen0"), "sim", "supervision-stale-call");
    ASSERT_EQ(0, phone({"peer", "hangup"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200))
        << phone({"status"}).out << runLogs();
    peerCallIsAnswered(m_run, "after the SIP program was killed in a call");

    // The TR-069 client killed while idle; then, enabled without an ACS, it ends at each start
    // until it is left stopped, and calls go on. (The UI program's restart is the sound test's:
    // on this run's X server a new UI program can hang in its connection, which is open.)
    killAndSeeRestart(m_run, "tessaly", 1);
    ASSERT_TRUE(setConfig(m_run, "config.System.TR069.Common", "Enable", "true"));
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string out = m_run.run().output();
            const size_t left = out.find("; it ended 5 times within 60 s and is left stopped");
            return left != std::string::npos && out.rfind("\ntessaly ended ", left) == out.rfind('\n', left);
        },
        120000, 200))
        << m_run.logs({"tessaly"});
    peerCallIsAnswered(m_run, "with the TR-069 client left stopped");
    EXPECT_EQ(std::string::npos, m_run.run().output().find("started tessaly (pid", m_run.run().output().find("left stopped")));

    // Mistakes get one line and a status that says so.
    const struct {
        std::vector<std::string> args;
        std::string root;
        int code;
        std::string says;
    } mistakes[] = {
        {{"key", "1", "nosuch"}, "", 2, "unknown key \"nosuch\""},
        {{"dial", "12a"}, "", 2, "dial needs one number"},
        {{"frobnicate"}, "", 2, "unknown command \"frobnicate\""},
        {{"peer", "hangup"}, "", 1, "the peer has no call"},
        {{"status"}, m_root.path("/missing"), 1, "no run root at " + m_root.path("/missing")},
    };
    for (const auto &m : mistakes) {
        r = phone(m.args, m.root);
        EXPECT_EQ(m.code, r.code) << m.args[0] << ": " << r.out;
        EXPECT_NE(std::string::npos, r.out.find("phone: " + m.says)) << r.out;
        EXPECT_EQ(1, countOf(r.out, "\n")) << r.out;
    }

    // SIGTERM ends the run: every program ends, the peer's and the registrar included.
    stopsAndLeavesNothing(m_run, SIGTERM);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"key", "1"}, {"status"}}) {
        r = phone(args);
        EXPECT_EQ(1, r.code) << args[0];
        EXPECT_NE(std::string::npos, r.out.find("phone: the phone under " + m_root.path() + " is not running")) << r.out;
    }
}

}  // namespace
