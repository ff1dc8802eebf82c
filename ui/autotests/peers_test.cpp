// The catalogue against the real programs on the other end: the SIP program takes the key
// presses, the network daemon stand-in answers the status request, the media engine reports
// the volume, the upgrade-status tool takes its answer, and the LDAP lookup program refuses
// a search while LDAP is off.
#include <gtest/gtest.h>

#include <functional>

#include "UiBus.h"
#include "UiChain.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/MessageSender.h"
#include "testing/Deadline.h"
#include "testing/LogCapture.h"
#include "testing/NetworkDaemon.h"
#include "testing/NotifySocket.h"

using namespace phone_test;
using ui_test::nextPackage;
using ui_test::payloadOf;
using ui_test::pkg;
using ui_test::UiChain;

namespace {

class UiPeersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UiChain::start()); }

    // sim-configd with the default tree and the case's overrides.
    void startConfig(const std::string &overrides = "")
    {
        ASSERT_TRUE(m_configd.start(ui_test::configTree(overrides)));
    }

    // A service program of the phone that says READY=1 once it has its configuration.
    void startService(ChildProcess &process, const std::string &binary, const std::string &out,
                      std::vector<std::string> env = {})
    {
        NotifySocket notify(rootPath("/tmp/notify-" + out));
        env.push_back(notify.env());
        ASSERT_TRUE(process.start({buildPath(binary)}, rootPath("/var/log/" + out), env));
        ASSERT_EQ("READY=1", notify.receive(10000)) << process.output();
    }

    // A package for the socket handler, as the UI's audio control sends them.
    void toMedia(uint8_t type, const std::vector<uint8_t> &payload)
    {
        std::vector<uint8_t> p =
            makePackage(mqSocketHandler, MQModule::menuManager, MQModule::mirth, type, payload.data(), payload.size());
        ASSERT_TRUE(m_queue.send(asPackage(p), p.size()));
    }

    // The next UI event of type; events of other types (the peers announce themselves) are
    // passed over.
    std::optional<std::vector<uint8_t>> nextEvent(uint8_t type, int timeoutMs = 5000)
    {
        Deadline deadline(timeoutMs);
        while (!deadline.expired()) {
            auto got = nextPackage(m_queue, mqMenuManager, deadline.leftMs());
            if (got && pkg(*got)->type == type)
                return got;
        }
        return std::nullopt;
    }

    LogCapture m_log{"ui-peers.log"};
    ui_test::ConfigDaemon m_configd;
    MessageQueue m_queue;
};

TEST_F(UiPeersTest, SipProgramTakesEveryKeyPress)
{
    startConfig("config.Trace.VoIP Debug true\n");
    NetworkDaemon netd;
    ASSERT_TRUE(netd.start());
    ChildProcess voip;
    ASSERT_TRUE(voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out")));
    MessageSender &s = MessageSender::instance();
    // Asked again until the SIP program is on the bus.
    ASSERT_TRUE(waitFor([&] {
        s.answerCall(7);
        return voip.output().find("Receive message \"eKeyPhone (6) kpeAnswerCall\" from Quillon") != std::string::npos;
    }, 15000, 500)) << voip.output();
    ASSERT_TRUE(s.makeCall(8, 1));
    EXPECT_TRUE(voip.waitOutput("Receive message \"eKeyPhone (7) kpeMakeCall\" from Quillon", 5000)) << voip.output();

    // The other requests, for calls that do not exist: the SIP program names each and finds
    // none of them short.
    RemoteConfRequest conf{};
    conf.fromCallId = 7;
    conf.toCallId = -1;
    strcpy(conf.toNumber, "300");
    const struct {
        const char *line;
        std::function<bool()> send;
    } rows[] = {
        {"eKeyPhone (0) kpeKeyDigit", [&] { return s.keyPressDigit(7, '5'); }},
        {"eKeyPhone (3) kpeHold", [&] { return s.hold(7); }},
        {"eKeyPhone (4) kpeTransfer", [&] { return s.transfer(7, 8, "200"); }},
        {"eKeyPhone (5) kpeForward", [&] { return s.forward(7, "201"); }},
        {"eKeyPhone (8) kpeEndCall", [&] { return s.endCall(7); }},
        {"eKeyPhone (9) kpePickupCall", [&] { return s.pickupCall(7, 1, "202"); }},
        {"eKeyPhone (11) kpeLocalConfCreate", [&] { return s.localConfCreate(7, 8); }},
        {"eKeyPhone (12) kpeLocalConfConnect", [&] { return s.localConfConnect(7, 8); }},
        {"eKeyPhone (13) kpeLocalConfHold", [&] { return s.localConfHold(7, 8, true); }},
        {"eKeyPhone (15) kpeAddCallToRemoteConf", [&] { return s.addCallToRemoteConf(&conf); }},
        {"eKeyPhone (18) kpeConsoleEvent", [&] { return s.consoleEvent(); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(r.send());
        EXPECT_TRUE(voip.waitOutput(std::string("Receive message \"") + r.line + "\" from Quillon", 5000));
    }
    EXPECT_EQ(std::string::npos, voip.output().find("short eKeyPhone")) << "every key event has its length";
    EXPECT_TRUE(voip.running());
}

TEST_F(UiPeersTest, NetworkDaemonAnswersTheStatusRequest)
{
    NetworkDaemon netd;
    ASSERT_TRUE(netd.start());
    ASSERT_TRUE(MessageSender::instance().requestNetworkStatus());
    auto got = nextEvent(MQType::notifyConnectionStatus);
    ASSERT_TRUE(got);
    std::vector<uint8_t> payload = payloadOf(*got);
    ASSERT_EQ(40u, payload.size());
    EXPECT_STREQ("lo", reinterpret_cast<const char *>(payload.data()));
    int32_t status, link;
    memcpy(&status, payload.data() + 32, 4);
    memcpy(&link, payload.data() + 36, 4);
    EXPECT_EQ(1, status) << "ready";
    EXPECT_EQ(0, link) << "up";
}

TEST_F(UiPeersTest, MediaEngineReportsTheVolume)
{
    startConfig("config.Trace.Mirth Debug true\n");
    // A sound device that needs no hardware: silence in, a file out.
    const std::string asound = rootPath("/etc/asound.conf");
    writeFile(asound, "</usr/share/alsa/alsa.conf>\npcm.!sysdefault {\n  type asym\n"
                      "  playback.pcm { type file slave.pcm \"null\" format \"raw\" file \"/dev/null\" }\n"
                      "  capture.pcm { type file slave.pcm \"null\" format \"raw\" file \"/dev/null\" "
                      "infile \"/dev/zero\" }\n}\n");
    ChildProcess mirth;
    startService(mirth, "media/mirth", "mirth.out", {"ALSA_CONFIG_PATH=" + asound});
    toMedia(MQType::setAudioMode, {2});
    toMedia(MQType::setVolume, {0});
    auto got = nextEvent(MQType::volumeInfo);
    ASSERT_TRUE(got) << mirth.output();
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 6, 0, 0, 0}), payloadOf(*got)) << "handset, one step up from 5";
}

// The window's part (asking the calls manager) is played by the test: it takes the question
// and answers through MessageSender.
TEST_F(UiPeersTest, UpgradeStatusToolGetsItsAnswer)
{
    const struct {
        bool allowed;
        const char *line;
        int exitCode;
    } rows[] = {
        {true, "upgrade status set successfully", 0},
        {false, "Exist active calls on phone", 5},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        ChildProcess tool;
        const std::string out = rootPath("/var/log/tolliver.out");
        writeFile(out, "");
        ASSERT_TRUE(tool.start({buildPath("tools/tolliver")}, out));
        auto got = nextEvent(MQType::cmUpgradeStatus, 10000);
        ASSERT_TRUE(got);
        EXPECT_EQ((std::vector<uint8_t>{39, 0}), payloadOf(*got));
        ASSERT_TRUE(MessageSender::instance().respUpgradeStatus(r.allowed));
        EXPECT_EQ(r.exitCode, tool.exitCode(10000));
        EXPECT_NE(std::string::npos, tool.output().find(r.line)) << tool.output();
    }
}

TEST_F(UiPeersTest, SearchWithLdapOffFails)
{
    startConfig("config.Trace.Ferrow Debug true\n");
    ChildProcess ferrow;
    startService(ferrow, "ldap/ferrow", "ferrow.out");
    ASSERT_TRUE(MessageSender::instance().ldapSearchContact("Ann", 0, 0));
    EXPECT_TRUE(ferrow.waitOutput("LDAP disabled or not configured", 5000)) << ferrow.output();
    EXPECT_TRUE(waitFor([&] { return m_log.all().find("LDAP search not run: the directory is switched off") !=
                                     std::string::npos; }, 5000));
    EXPECT_EQ(std::string::npos, m_log.all().find("[WARNING] eventhandler/FerrowHandler")) << "off is no fault";
    auto failed = ui_test::nextPackage(m_queue, mqMenuManager);
    ASSERT_TRUE(failed) << "the search screen is told";
    EXPECT_EQ(MQType::ldapChangedCredentials, ui_test::pkg(*failed)->type);
    EXPECT_EQ((std::vector<uint8_t>{11, 1}), ui_test::payloadOf(*failed));
    EXPECT_EQ(0u, m_queue.tryReceive(mqConfigManager)) << "the failure is no configuration answer";
}

}  // namespace
