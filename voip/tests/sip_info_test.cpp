// INFO inside a call both ways: SIPp, callee of the phone's call, sends the body families and
// takes the phone's DTMF and sscc INFOs.
#include "call_fixture.h"

using namespace call;

namespace {

enum ipc { IPC_TALKING = 90, IPC_PLAY_DTMF = 131 };

TEST(SipInfo, BodiesAreAnsweredPlayedOrRefusedAndDigitsGoOut)
{
    phone p;
    int proxy = phone_test::freeUdpTcpPort();
    p.start(tree_set(proxied_tree(p.port, proxy), account_node(1) + "DTMF Method", "SIPInfo"));
    phone_test::SippRun run = p.callee("callee_info.xml", proxy);
    std::future<int> done = phone::start_sipp(run, 30000);
    ASSERT_TRUE(waitFor([&] { return phone_test::udpPortBound(proxy); }, 5000));
    int id = p.dial("2000");
    ASSERT_GT(id, 0);
    ASSERT_FALSE(p.ui_wait(IPC_TALKING, 15000).empty()) << phone_test::sippLogs(run) << p.log();

    // Signal=5, Signal=hf and a telephone-event body without Signal: '5', flash, none.
    ASSERT_TRUE(waitFor([&] { return p.media.payloads(IPC_PLAY_DTMF).size() >= 3; }, 10000))
        << phone_test::sippLogs(run) << p.log();
    std::vector<std::vector<uint8_t>> played = p.media.payloads(IPC_PLAY_DTMF);
    ASSERT_EQ(3u, played.size());
    EXPECT_EQ('5', played[0].at(1));
    EXPECT_EQ(16, played[1].at(1));
    EXPECT_EQ(255, played[2].at(1));

    // The beep request goes to the pbx side as 1, 3, 200, 100, 0; the chime one nowhere.
    ASSERT_TRUE(waitFor([&] { return p.log().find("sscc tone: 1 3 200 100 0") != std::string::npos; }, 10000))
        << p.log();

    // SIPp takes the phone's INFOs only once it has the answers to all of its own: the two
    // 415s close its list.
    ASSERT_TRUE(waitFor([&] { return phone_test::countOf(p.sipp_messages(run), "SIP/2.0 415 ") == 2; }, 10000))
        << phone_test::sippLogs(run);
    // The digit key with method SIPInfo and the pbx side's sscc number: INFOs to SIPp.
    ASSERT_TRUE(p.key(KEY_DIGIT, id, '5'));
    ASSERT_TRUE(p.send_sscc((uint32_t)id, "*21"));
    EXPECT_EQ(0, done.get()) << phone_test::sippLogs(run) << p.log();

    std::string messages = p.sipp_messages(run);
    EXPECT_NE(std::string::npos, messages.find("Content-Type: application/dtmf-relay\r\n"));
    EXPECT_NE(std::string::npos, messages.find("Signal=5\r\nDuration=80\r\n"));
    EXPECT_NE(std::string::npos, messages.find("Content-Type: application/sscc\r\n"));
    EXPECT_NE(std::string::npos, messages.find("digit=*21\r\n"));
    EXPECT_EQ(1u, phone_test::countOf(p.log(), "sscc tone:"));

    // INFO and UPDATE for a dialog the phone does not know.
    phone_test::SippRun stray = p.sipp("request_stray.xml", "stray");
    EXPECT_EQ(0, phone_test::runSipp(stray, 15000)) << phone_test::sippLogs(stray);
    // The answers (SIPp checked each status): 200s carry Allow-Events, the 415s do not.
    EXPECT_NE(std::string::npos, messages.find("SIP/2.0 415 Unsupported Media Type"));
}

}  // namespace
