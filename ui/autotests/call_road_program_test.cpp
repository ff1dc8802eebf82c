// The whole call road in the real program under Xvfb: phone A (the real quillon, SIP program
// and media engine on a sound device of files) and two softphones, B and C, registered at one
// kamailio. The user's keys come as the `control` tool sends them; each step is checked by the
// program's screens, the SIP program's messages, the Calls rows and what the peers saw, and
// every screen of the road is saved from the live display.
#include <gtest/gtest.h>

#include <QImage>

#include <phone/cloak.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "UiProgram.h"
#include "testing/Baresip.h"
#include "testing/BusRecorder.h"
#include "testing/Kamailio.h"
#include "testing/Ports.h"
#include "testing/Tone.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kAccount[] = "config.VoIP.Accounts.Account1.";
const int kRate = 16000;  // the media engine's speaker file
const double kToneA = 1000, kToneB = 1600, kToneC = 2400;
const double kHeard = 1000;  // well above what leaks between frequencies through G.711
const double kWaitingTone = 425;
const char kPasswordA[] = "secret-a", kPasswordB[] = "secret-b", kPasswordC[] = "secret-c";

std::string encrypted(const std::string &secret)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s", secret.c_str());
    return encryptConfigurationParameter(0, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

class UiCallRoadProgramTest : public UiProgramTest {
protected:
    void SetUp() override
    {
        UiProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<int> ports = freeUdpTcpPorts(2);
        const int phonePort = ports[0];
        ASSERT_TRUE(m_kamailio.start(rootPath("/tmp/kamailio"), "127.0.0.1", ports[1],
                                     {{"1001", kPasswordA}, {"1002", kPasswordB}, {"1003", kPasswordC}}))
            << m_kamailio.log();
        const std::string registrar = "127.0.0.1:" + std::to_string(m_kamailio.port());
        std::string tree = std::string(kOverrides) + "config.Trace.VoIP Debug true\n"
                                                     "config.UserInterface.Common Language EN\n"
                                                     "config.UserInterface.Common Theme Light\n"
                                                     "config.UserInterface.Audio.EchoCancellation Enable false\n";
        for (int a = 1; a <= 8; ++a)
            tree += "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort " +
                    std::to_string(phonePort) + "\n";
        const std::string sip = std::string(kAccount) + "SIP.";
        tree += std::string(kAccount) + "Common Number 1001\n" + sip + "Common AuthUsername 1001\n" + sip +
                "Common AuthPassword " + encrypted(kPasswordA) + "\n" + sip + "Proxy.Common ProxyServerMode parking\n" +
                sip + "Proxy.ProxyList.Proxy1 ProxyServer " + registrar + "\n" + sip +
                "Proxy.ProxyList.Proxy1 RegistrationServer " + registrar + "\n" + sip +
                "Proxy.Registration Enable true\n" + sip + "Proxy.Registration Interval 3600\n" + kAccount +
                // A transfer's progress comes in NOTIFYs, which the account takes only with events on.
                "SupplementaryServices.NotifyEvents Enable true\n"
                // The directory is asked for every caller's name: the test is the LDAP program.
                "config.UserInterface.PhoneBook.LDAP Enable true\n"
                "config.UserInterface.PhoneBook.LDAP LookupForIncomingCall true\n";
        // Other tests on this machine run phones too: the media ports are asked of the kernel,
        // four calls' worth (the program steps four ports a call), the two of a conference first.
        const int rtp = freeUdpPortPairs(8);
        ASSERT_GT(rtp, 0);
        tree += std::string(kAccount) + "RTP.Common LocalPortMin " + std::to_string(rtp) + "\n" + kAccount +
                "RTP.Common LocalPortMax " + std::to_string(rtp + 15) + "\n";
        startDaemon(tree);
        ASSERT_TRUE(m_ldap.start(m_broker.socketPath(MODULE_FERROW)));
        ASSERT_TRUE(m_media.startWithSound(rawSine(kToneA, kRate, 120, 6000))) << m_media.output();
        // The program first: the SIP program's notices to it are not kept for a later start.
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
        NotifySocket ready(rootPath("/tmp/notify-voip"));
        ASSERT_TRUE(m_voip.start({buildPath("voip/voip")}, rootPath("/var/log/voip.out"), {ready.env()}));
        ASSERT_EQ("READY=1", ready.receive(kProgramStartMs)) << m_voip.output();
        ASSERT_TRUE(m_voip.waitOutput("endpoint 0: successfully registered", kProgramStartMs))
            << m_voip.output() << m_kamailio.log();
        ASSERT_TRUE(m_b.start(rootPath("/tmp/baresip-b"), "sip:1002@" + registrar, kPasswordB, kToneB, 2)) << m_b.log();
        ASSERT_TRUE(m_c.start(rootPath("/tmp/baresip-c"), "sip:1003@" + registrar, kPasswordC, kToneC, 2)) << m_c.log();
        ASSERT_TRUE(m_b.waitRegistered(kPeerStartMs)) << m_b.log() << m_kamailio.log();
        ASSERT_TRUE(m_c.waitRegistered(kPeerStartMs)) << m_c.log() << m_kamailio.log();
    }
    void TearDown() override
    {
        if (HasFailure())
            ADD_FAILURE() << "quillon:\n" << log() << "\nvoip:\n" << m_voip.output() << "\nB:\n" << m_b.log()
                          << "\nC:\n" << m_c.log()
                          << "\nmirth:\n" << m_media.output();
        m_b.stop();
        m_c.stop();
        if (m_voip.pid() > 0)
            m_voip.stop(10000);
        m_kamailio.stop();
    }

    // Digits typed one by one; the first opens the dial-number screen from the idle screen.
    void typeDigits(const std::string &digits)
    {
        for (char d : digits)
            ASSERT_NO_FATAL_FAILURE(
                press(d == '#' ? Qt::Key_QuoteLeft : Qt::Key_0 + (d - '0'), d, "Key Press: " + std::string(1, d) + "\n"));
    }
    // The display once it differs from before (and shows what shown tells), saved as name.
    void screenshot(const std::string &name, const QImage &before,
                    const std::function<bool(const QImage &)> &shown = {})
    {
        if (display()) {
            EXPECT_TRUE(screenshotOfTheDisplay(
                "call-road-" + name, [&](const QImage &frame) { return frame != before && (!shown || shown(frame)); }))
                << name;
        }
    }

    // The call screen's talk timer and its icon on the display (the view is upside down).
    static QImage talkTimer(const QImage &frame) { return frame.copy(300, 195, 200, 40); }

    // The rows of a statement on a database of A's run root, as the sqlite3 tool prints them.
    static std::string query(const std::string &db, const std::string &statement)
    {
        ChildProcess q;
        const std::string out = rootPath("/var/log/sqlite.out");
        q.start({"sqlite3", "-cmd", ".timeout 5000", rootPath(db), statement}, out);
        q.exitCode(10000);
        std::string v = readFile(out);
        unlink(out.c_str());
        while (!v.empty() && v.back() == '\n')
            v.pop_back();
        return v;
    }
    static std::string calls(const std::string &what)
    {
        return query("/var/lib/databases/monitoring.db", "SELECT " + what + " FROM Calls ORDER BY id;");
    }
    bool callsBecome(const std::string &what, const std::string &expected)
    {
        return waitFor([&] { return calls(what) == expected; }, 15000);
    }

    // How strongly freq sounds in what A's speaker plays from now on: the best of a few windows
    // (a scheduling stall on a loaded machine spoils one, a fault all).
    // What the speaker plays is judged once the media engine has started the n-th voice stream.
    double aHears(double freq, size_t streams)
    {
        if (!waitFor([&] { return countOf(m_media.output(), "is active. Local port") >= streams; }, 15000))
            return 0;
        return aHearsNow(freq);
    }
    static double aHearsNow(double freq)
    {
        double best = 0;
        for (int i = 0; i < 8 && best < kHeard; ++i) {
            const size_t from = rawSampleCount(MediaEngine::speakerPath());
            usleep(500 * 1000);
            const std::vector<int16_t> heard = readRawSamples(MediaEngine::speakerPath(), from);
            best = std::max(best, toneAmplitude(heard.data(), heard.size(), freq, kRate));
        }
        return best;
    }
    static double hears(const Baresip &peer, double freq)
    {
        double best = 0;
        for (int i = 0; i < 8 && best < kHeard; ++i) {
            const std::vector<int16_t> heard = peer.hear(500);
            best = std::max(best, toneAmplitude(heard.data(), heard.size(), freq, Baresip::kSpeakerRate));
        }
        return best;
    }

    // A call placed by keys from whatever screen takes digits, answered by peer; the calls
    // expected once it talks.
    void callAndAnswer(const std::string &number, Baresip &peer, const std::string &rows)
    {
        const size_t opened = countOf(log(), "Enter to screen: DialNumber");
        const size_t answered = countOf(log(), "Call answered by callId=");
        ASSERT_NO_FATAL_FAILURE(typeDigits(number));
        ASSERT_TRUE(waitLog("Enter to screen: DialNumber", 10000, opened + 1)) << log();
        ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
        ASSERT_TRUE(peer.waitEvent("CALL_INCOMING", 15000)) << peer.log() << m_voip.output() << m_kamailio.log();
        ASSERT_TRUE(peer.command("accept")) << peer.log();
        ASSERT_TRUE(callsBecome("number, status", rows)) << calls("*");
        // The row says talking before the program has its answered screen, which takes the keys.
        ASSERT_TRUE(waitLog("Call answered by callId=", 10000, answered + 1)) << log();
    }
    // History rows are written as calls end: two ended together come in either order.
    static std::string history(const std::string &what, const std::string &order = "id")
    {
        return query("/mnt/nand/phone_data/call_history/history.db",
                     "SELECT " + what + " FROM HistoryCalls ORDER BY " + order + ";");
    }
    // True once kamailio has logged an INVITE from user `from` to a request URI of user `to`.
    bool registrarSaw(const std::string &from, const std::string &to)
    {
        return waitFor(
            [&] {
                std::istringstream lines(m_kamailio.log());
                for (std::string line; std::getline(lines, line);)
                    if (line.find("request INVITE from sip:" + from + "@") != std::string::npos &&
                        line.find(" to sip:" + to) != std::string::npos)
                        return true;
                return false;
            },
            10000);
    }
    // The SIP program's log of the count-th key request of the program naming text.
    bool voipTook(const std::string &text, size_t count = 1)
    {
        return m_voip.waitOutput(text, 10000, count);
    }
    bool idleAgain(size_t seen)
    {
        return waitLog("Show screen: RootState", 15000, seen + 1);
    }

    // The numbers whose names the program asked the LDAP program for, in order.
    std::vector<std::string> lookedUp() const
    {
        std::vector<std::string> numbers;
        for (const std::vector<uint8_t> &p : m_ldap.payloads(135))
            if (p.size() > 9)
                numbers.emplace_back(reinterpret_cast<const char *>(p.data() + 9),
                                     strnlen(reinterpret_cast<const char *>(p.data() + 9), p.size() - 9));
        return numbers;
    }

    ChildProcess m_voip;
    Kamailio m_kamailio;
    Baresip m_b, m_c;
    BusRecorder m_ldap{MODULE_FERROW};
};

// Digits on the idle screen open the dial-number screen and the make-call key calls B: the
// outgoing screen, then the answered one with B's tone in A's speaker. The hold key holds B;
// digits start a second call, to C; the conference key joins both into the local conference,
// in which B hears C through A's mixing; the end key ends both.
TEST_F(UiCallRoadProgramTest, DialHoldSecondCallConferenceAndEnd)
{
    QImage before = displayNow();
    typeDigits("1002");
    ASSERT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    screenshot("dial-number", before);

    before = displayNow();
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    ASSERT_TRUE(m_b.waitEvent("CALL_INCOMING", 15000)) << m_b.log() << m_voip.output() << m_kamailio.log();
    screenshot("outgoing", before);
    EXPECT_EQ("1002|outgoing", calls("number, direction"));
    EXPECT_TRUE(voipTook("kpeMakeCall\"")) << m_voip.output();
    before = displayNow();
    ASSERT_TRUE(m_b.command("accept")) << m_b.log();
    ASSERT_TRUE(callsBecome("status", "talking")) << calls("*");
    ASSERT_TRUE(waitLog("Call answered by callId=")) << log();
    EXPECT_GT(aHears(kToneB, 1), kHeard) << "B's tone in A's speaker";
    screenshot("answered", before);
    if (display()) {
        // The talk timer runs: the time shown moves on from what the answered screen showed.
        const QImage answered = talkTimer(displayNow());
        EXPECT_TRUE(waitFor([&] { return talkTimer(displayNow()) != answered; }, 10000)) << "the talk timer stands";
        screenshot("talking", before);
    }

    // The hold key: B held, the held screen.
    before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_A, 0, "Key Press: Hold\n"));
    ASSERT_TRUE(callsBecome("status", "holded")) << calls("*");
    EXPECT_TRUE(voipTook("kpeHold\"")) << m_voip.output();
    screenshot("held", before);

    // Digits on the held call's screen dial a second call, to C.
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1003", m_c, "1002|holded\n1003|talking"));
    EXPECT_GT(aHears(kToneC, 2), kHeard) << "C's tone in A's speaker";

    // The conference key joins both: B hears C through A.
    before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_C, 0, "Key Press: Conference\n"));
    ASSERT_TRUE(waitLog("Create Local Conf screen")) << log();
    EXPECT_TRUE(voipTook("Attempt to create local conference: call_id(0x00000001) and call_id(0x00000002)"))
        << m_voip.output();
    ASSERT_TRUE(callsBecome("number, status", "1002|talking\n1003|talking")) << calls("*");
    screenshot("conference", before);
    EXPECT_TRUE(registrarSaw("1001", "1002")) << m_kamailio.log();
    EXPECT_TRUE(registrarSaw("1001", "1003")) << m_kamailio.log();
    EXPECT_GT(hears(m_b, kToneC), kHeard) << "C at B through A's mixing";
    EXPECT_GT(hears(m_c, kToneB), kHeard) << "B at C through A's mixing";

    // The end key ends both calls.
    const size_t idle = countOf(log(), "Show screen: RootState");
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    EXPECT_TRUE(m_b.waitEvent("CALL_CLOSED", 15000)) << m_b.log();
    EXPECT_TRUE(m_c.waitEvent("CALL_CLOSED", 15000)) << m_c.log();
    EXPECT_TRUE(voipTook("kpeEndCall\"", 2)) << m_voip.output();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_TRUE(idleAgain(idle)) << log();
    EXPECT_EQ("1002|outgoing\n1003|outgoing", history("number, direction", "number"));
}

// A call to B handed to C blindly through the Transfer screen's number entry: B calls C, A
// returns to idle. Then a held B is handed to a talking C through the Transfer screen's list
// of held calls. B and C talk each time; A keeps no call.
TEST_F(UiCallRoadProgramTest, BlindAndHeldCallTransfersThroughTheTransferScreen)
{
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1002", m_b, "1002|talking"));
    // No held call: the transfer key opens the number entry.
    QImage before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_T, 0, "Key Press: Transfer\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Transfer")) << log();
    ASSERT_NO_FATAL_FAILURE(typeDigits("1003"));
    screenshot("transfer-number", before);
    size_t idle = countOf(log(), "Show screen: RootState");
    const std::string answered = calls("id");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_T, 0, "Key Press: Transfer\n"));
    EXPECT_TRUE(voipTook("Try to transfer with fromCallId: " + answered + ", toCallId: -1, to number: 1003\n"))
        << m_voip.output();
    ASSERT_TRUE(m_c.waitEvent("CALL_INCOMING", 15000)) << m_c.log() << m_b.log() << m_voip.output();
    ASSERT_TRUE(m_c.command("accept")) << m_c.log();
    EXPECT_TRUE(idleAgain(idle)) << log();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_GT(hears(m_c, kToneB), kHeard) << "B at C after the transfer";
    EXPECT_GT(hears(m_b, kToneC), kHeard) << "C at B after the transfer";
    EXPECT_TRUE(registrarSaw("1002", "1003")) << "B calls C: " << m_kamailio.log();
    ASSERT_TRUE(m_b.command("hangup")) << m_b.log();
    ASSERT_TRUE(m_c.waitEvent("CALL_CLOSED", 15000)) << m_c.log();

    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1002", m_b, "1002|talking"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_A, 0, "Key Press: Hold\n"));
    ASSERT_TRUE(callsBecome("status", "holded")) << calls("*");
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1003", m_c, "1002|holded\n1003|talking"));
    before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_T, 0, "Key Press: Transfer\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Transfer", 10000, 2)) << log();
    screenshot("transfer-held-list", before);
    idle = countOf(log(), "Show screen: RootState");
    const size_t rung = countOf(log(), "Enter to screen: IncomingCall");
    const std::string ids = calls("id");  // B's held call, then C's
    const std::string heldB = ids.substr(0, ids.find('\n')), talkingC = ids.substr(ids.find('\n') + 1);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "Key Press: F4\n"));
    EXPECT_TRUE(voipTook("Try to transfer with fromCallId: " + talkingC + ", toCallId: " + heldB + ", to number: \n"))
        << m_voip.output();
    // A refers C to B's held dialog, which C's INVITE is to replace. The softphone cannot
    // replace a dialog: B takes the INVITE as a new call, and A ends its own once C reports
    // the transfer done.
    EXPECT_TRUE(m_voip.waitOutput("Refer-To: <sip:1002", 10000)) << m_voip.output();
    EXPECT_NE(std::string::npos, m_voip.output().find("?Replaces=")) << m_voip.output();
    ASSERT_TRUE(m_b.waitEvent("CALL_INCOMING", 15000)) << m_b.log() << m_c.log();
    ASSERT_TRUE(m_b.command("accept")) << m_b.log();
    EXPECT_TRUE(idleAgain(idle)) << log();
    // B keeps the dialog that C's call was to replace: A ends it, either when it is still up a
    // while after the transfer or at once when B holds it for C's call (B's re-INVITE may come
    // before or after C's report), and that re-INVITE never rings as a new call.
    EXPECT_TRUE(m_b.waitEvent("CALL_CLOSED", 15000)) << m_b.log();
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string out = m_voip.output();
            return out.find("consultation call still up after the transfer, ended") != std::string::npos ||
                   out.find("re-INVITE after the transfer refused, call ended") != std::string::npos;
        },
        10000))
        << m_voip.output();
    EXPECT_EQ(rung, countOf(log(), "Enter to screen: IncomingCall")) << log();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_GT(hears(m_c, kToneB), kHeard) << "B at C after the transfer";
    EXPECT_GT(hears(m_b, kToneC), kHeard) << "C at B after the transfer";
    // The Refer-To is B's own contact: C calls B there, not through the registrar.
    EXPECT_TRUE(std::regex_search(m_b.log(), std::regex("Incoming call from: [^\n]*sip:1003@"))) << m_b.log();
    EXPECT_EQ("1002|outgoing\n1002|outgoing\n1003|outgoing", history("number, direction", "number"));
}

// B held, C talking: A hands C to B, and B refuses C's call. While B rings A shows both calls
// as in transfer (never the idle screen); then the far end's status, and both calls are A's
// again as they were, held: B with its resume key, which brings B back into A's speaker.
TEST_F(UiCallRoadProgramTest, AFailedAttendedTransferKeepsBothCalls)
{
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1002", m_b, "1002|talking"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_A, 0, "Key Press: Hold\n"));
    ASSERT_TRUE(callsBecome("status", "holded")) << calls("*");
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1003", m_c, "1002|holded\n1003|talking"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_T, 0, "Key Press: Transfer\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Transfer")) << log();
    const size_t idle = countOf(log(), "Show screen: RootState");
    const size_t shown = countOf(log(), "Show callId=");
    QImage before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "Key Press: F4\n"));
    ASSERT_TRUE(m_b.waitEvent("CALL_INCOMING", 15000)) << m_b.log() << m_c.log() << m_voip.output();
    EXPECT_TRUE(waitLog("Show callId=", 10000, shown + 1)) << log();
    // The Transfer screen held C as it opened.
    EXPECT_EQ("1002|holded|1\n1003|holded|1", calls("number, status, hiddenCallType"));
    screenshot("transfer-in-progress", before);

    // B refuses the transferee's call.
    before = displayNow();
    ASSERT_TRUE(m_b.command("hangup")) << m_b.log();
    ASSERT_TRUE(waitLog("Enter to screen: ErrorScreen", 15000)) << log() << m_voip.output() << m_c.log();
    EXPECT_TRUE(waitLog("] Transfer failed: 486 Busy Here")) << log();
    screenshot("transfer-failed", before);
    before = displayNow();
    const size_t back = countOf(log(), "Show callId=");
    EXPECT_TRUE(waitLog("Show callId=", 15000, back + 1)) << log();
    EXPECT_TRUE(callsBecome("number, status, hiddenCallType", "1002|holded|0\n1003|holded|0")) << calls("*");
    EXPECT_EQ(idle, countOf(log(), "Show screen: RootState")) << "the idle screen came while calls were up";
    EXPECT_EQ(std::string::npos, m_voip.output().find("BYE to sip:1002")) << m_voip.output();
    EXPECT_EQ(std::string::npos, log().find("is \"returned\"")) << log();

    // B's screen: its resume key takes B back.
    const size_t bShown = countOf(log(), "Show callId=1 ");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Up, 0, "Key Press: Up\n"));
    ASSERT_TRUE(waitLog("Show callId=1 ", 10000, bShown + 1)) << log();
    screenshot("transfer-failed-held-call", before);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "Key Press: F2\n"));
    ASSERT_TRUE(callsBecome("number, status", "1002|talking\n1003|holded")) << calls("*") << log();
    EXPECT_GT(aHearsNow(kToneB), kHeard) << "B's tone in A's speaker after the failed transfer";

    const size_t ended = countOf(log(), "Show screen: RootState");
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    ASSERT_TRUE(callsBecome("count(*)", "1")) << calls("*");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "Key Press: F4\n"));
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_TRUE(idleAgain(ended)) << log();
}

// B calls A; A's forward key opens the Forward screen and the typed number forwards the
// ringing call to C, which B then calls. A call to a number the registrar does not know shows
// the error box with the busy tone and returns to idle. No call is left; the history keeps both.
TEST_F(UiCallRoadProgramTest, ForwardOfARingingCallAndAnUnknownNumber)
{
    const std::string registrar = "127.0.0.1:" + std::to_string(m_kamailio.port());
    ASSERT_TRUE(m_b.command("dial", "sip:1001@" + registrar)) << m_b.log();
    ASSERT_TRUE(waitLog("Enter to screen: IncomingCall", 15000)) << log() << m_voip.output();
    QImage before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "Key Press: F2\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Forward")) << log();
    ASSERT_NO_FATAL_FAILURE(typeDigits("1003"));
    screenshot("forward", before);
    size_t idle = countOf(log(), "Show screen: RootState");
    const std::string ringing = calls("id");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "Key Press: F4\n"));
    EXPECT_TRUE(voipTook("Forward with from call_id: " + ringing + ", to number: 1003\n")) << m_voip.output();
    ASSERT_TRUE(m_c.waitEvent("CALL_INCOMING", 15000)) << m_c.log() << m_b.log() << m_voip.output();
    EXPECT_NE(std::string::npos, m_c.log().find("sip:1002@")) << "C is called by B: " << m_c.log();
    ASSERT_TRUE(m_c.command("accept")) << m_c.log();
    EXPECT_TRUE(idleAgain(idle)) << log();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_GT(hears(m_c, kToneB), kHeard) << "B at C after the forward";
    EXPECT_TRUE(registrarSaw("1002", "1003")) << "B redirected to C: " << m_kamailio.log();
    ASSERT_TRUE(m_c.command("hangup")) << m_c.log();
    ASSERT_TRUE(m_b.waitEvent("CALL_CLOSED", 15000)) << m_b.log();

    before = displayNow();
    idle = countOf(log(), "Show screen: RootState");
    ASSERT_NO_FATAL_FAILURE(typeDigits("1099"));
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    ASSERT_TRUE(waitLog("Enter to screen: ErrorScreen", 15000)) << log() << m_voip.output();
    screenshot("error", before);
    EXPECT_TRUE(m_media.waitOutput("Play tone: Busy", 10000)) << m_media.output();
    EXPECT_TRUE(idleAgain(idle)) << log();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_TRUE(registrarSaw("1001", "1099")) << m_kamailio.log();
    EXPECT_EQ("1002|incoming\n1099|outgoing", history("number, direction"));
}

// B calls A: Silence stops the ring and leaves Forward, which opens the Forward screen; back
// on the call it does not ring again, and A answers. C calls: A's speaker plays the waiting
// tone; Silence stops it for good: not a burst more while B talks, no ring once B hangs up and
// C's call rings alone. Forward then sends C to B.
TEST_F(UiCallRoadProgramTest, SilenceEndsTheRingAndTheWaitingToneAndLeavesForward)
{
    const std::string registrar = "127.0.0.1:" + std::to_string(m_kamailio.port());
    const std::string ring = "Send to Mirth. playTone { type=Ringtone }";
    const std::string waiting = "Send to Mirth. playTone { type=Call waiting }";
    ASSERT_TRUE(m_b.command("dial", "sip:1001@" + registrar)) << m_b.log();
    ASSERT_TRUE(waitLog("Enter to screen: IncomingCall", 15000)) << log() << m_voip.output();
    ASSERT_TRUE(m_media.waitOutput("Play tone: Ringtone", 10000)) << m_media.output();
    // The first incoming call after the start asks the directory for its caller's name.
    EXPECT_TRUE(waitFor([&] { return lookedUp() == std::vector<std::string>{"1002"}; }, 10000))
        << testing::PrintToString(lookedUp()) << log();
    QImage before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F3, 0, "Key Press: F3\n"));
    EXPECT_TRUE(m_media.waitOutput("Stop tone", 10000)) << m_media.output();
    screenshot("ring-silenced", before);
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "Key Press: F2\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Forward")) << log();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F1, 0, "Key Press: F1\n"));
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F1, 0, "Key Press: F1\n"));
    ASSERT_TRUE(callsBecome("number, status", "1002|talking")) << calls("*");
    ASSERT_TRUE(waitLog("Call answered by callId=")) << log();
    // Keys are taken in turn: the screen shown again after Back rang no more before Answer.
    const std::string beforeAnswer = log().substr(0, log().find("Call answered by callId="));
    EXPECT_EQ(1u, countOf(beforeAnswer, ring)) << log();

    ASSERT_TRUE(m_c.command("dial", "sip:1001@" + registrar)) << m_c.log();
    ASSERT_TRUE(m_media.waitOutput("Play tone: Call waiting", 15000)) << m_media.output() << m_voip.output();
    // The tone's first burst comes at once.
    const size_t played = rawSampleCount(MediaEngine::speakerPath());
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(MediaEngine::speakerPath()) >= played + kRate; }, 15000));
    EXPECT_GE(toneFrames(readRawSamples(MediaEngine::speakerPath(), played), kWaitingTone, kRate, kHeard / 2), 4u)
        << "the waiting tone in A's speaker";
    before = displayNow();
    const size_t stops = countOf(m_media.output(), "Stop tone");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F3, 0, "Key Press: F3\n"));
    EXPECT_TRUE(m_media.waitOutput("Stop tone", 10000, stops + 1)) << m_media.output();
    screenshot("waiting-silenced", before);
    // A burst comes every 5 s: none in the next 5.5 s of what A's speaker played.
    const size_t silenced = rawSampleCount(MediaEngine::speakerPath());
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(MediaEngine::speakerPath()) >= silenced + kRate * 11 / 2; },
                        15000));
    const std::vector<int16_t> after = readRawSamples(MediaEngine::speakerPath(), silenced);
    EXPECT_LT(toneFrames(after, kWaitingTone, kRate, kHeard / 2), 3u) << "the waiting tone after Silence";
    EXPECT_GT(playingToneAmplitude(after, kToneB, kRate), kHeard) << "B goes on talking";

    // B hangs up: C's call rings alone, silent, with Forward back, which sends it to B.
    const size_t ended = countOf(log(), "Process call termination");
    ASSERT_TRUE(m_b.command("hangup")) << m_b.log();
    ASSERT_TRUE(waitLog("Process call termination", 15000, ended + 1)) << log();
    before = displayNow();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F2, 0, "Key Press: F2\n"));
    ASSERT_TRUE(waitLog("Enter to screen: Forward", 10000, 2)) << log();
    EXPECT_EQ(1u, countOf(log(), ring)) << log();
    EXPECT_EQ(1u, countOf(log(), waiting)) << log();
    ASSERT_NO_FATAL_FAILURE(typeDigits("1002"));
    screenshot("forward-after-silence", before);
    const size_t idle = countOf(log(), "Show screen: RootState");
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_F4, 0, "Key Press: F4\n"));
    ASSERT_TRUE(m_b.waitEvent("CALL_INCOMING", 15000)) << m_b.log() << m_c.log() << m_voip.output();
    ASSERT_TRUE(m_b.command("accept")) << m_b.log();
    EXPECT_TRUE(idleAgain(idle)) << log();
    EXPECT_GT(hears(m_b, kToneC), kHeard) << "C at B after the forward";
    ASSERT_TRUE(m_b.command("hangup")) << m_b.log();
    ASSERT_TRUE(m_c.waitEvent("CALL_CLOSED", 15000)) << m_c.log();
}

// The UI program killed during a call and started again: the call's screen comes back, the
// media engine is told nothing (a mode sent again would start the call's sound afresh), and
// the call goes on under the new program until its end key.
TEST_F(UiCallRoadProgramTest, AUiProgramStartedAgainDuringACallLeavesItsAudio)
{
    ASSERT_NO_FATAL_FAILURE(callAndAnswer("1002", m_b, "1002|talking"));
    const size_t started = countOf(log(), " Started #");
    const size_t modes = countOf(m_media.output(), "Set audio mode");
    m_quillon.kill(SIGKILL);
    ASSERT_NO_FATAL_FAILURE(startQuillon());
    ASSERT_TRUE(waitLog(" Started #", kStartMs, started + 1)) << log();
    ASSERT_TRUE(running(m_quillon));
    EXPECT_TRUE(screenshotOfTheDisplay("call-road-restarted-during-call")) << "the call's screen again";
    EXPECT_GT(aHearsNow(kToneB), kHeard) << "B's tone in A's speaker";
    EXPECT_GT(hears(m_b, kToneA), kHeard) << "A's tone at B";
    EXPECT_EQ(modes, countOf(m_media.output(), "Set audio mode")) << m_media.output();

    const size_t idle = countOf(log(), "Show screen: RootState");
    const QImage before = displayNow();
    ASSERT_TRUE(controlKey(6, Qt::Key_F4, 0));
    EXPECT_TRUE(m_b.waitEvent("CALL_CLOSED", 15000)) << m_b.log();
    EXPECT_TRUE(callsBecome("count(*)", "0")) << calls("*");
    EXPECT_TRUE(idleAgain(idle)) << log();
    // The idle screen, shown for the first time since the start, has its whole look.
    screenshot("idle-after-restart", before);
}

// B calls A, and the UI program starts again while it rings: the call it finds ringing is
// shown ringing and the directory is asked for the caller's name again; A answers.
TEST_F(UiCallRoadProgramTest, ACallRingingWhileTheUiProgramStartsIsLookedUp)
{
    const std::string registrar = "127.0.0.1:" + std::to_string(m_kamailio.port());
    ASSERT_TRUE(m_b.command("dial", "sip:1001@" + registrar)) << m_b.log();
    ASSERT_TRUE(waitLog("Enter to screen: IncomingCall", 15000)) << log() << m_voip.output();
    ASSERT_TRUE(waitFor([&] { return lookedUp() == std::vector<std::string>{"1002"}; }, 10000))
        << testing::PrintToString(lookedUp()) << log();
    const size_t started = countOf(log(), " Started #");
    m_quillon.kill(SIGKILL);
    ASSERT_NO_FATAL_FAILURE(startQuillon());
    ASSERT_TRUE(waitLog(" Started #", kStartMs, started + 1)) << log();
    EXPECT_TRUE(waitFor([&] { return lookedUp() == std::vector<std::string>{"1002", "1002"}; }, 10000))
        << testing::PrintToString(lookedUp()) << log();
    ASSERT_TRUE(callsBecome("number, status", "1002|ringing")) << calls("*");
}

}  // namespace
