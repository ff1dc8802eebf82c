// The run's own registrar as a deployed one: a BLF key on the phone follows the peer's line
// (idle, calling out, called, talking) from the subscriptions the registrar serves, the phone
// command shows the keys' LEDs and what the registrar holds beside what the phone believes,
// the registrar killed comes back knowing both phones so the next call talks both ways, the
// registrar stopped until a registration fails lights the system LED red in the phone command's
// status, and the key chord held through the phone command enters the factory self-test. One
// run serves every case; beside it, a second registrar of the test holds the phone's account 2,
// of which the status asks the run's registrar nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/Kamailio.h"
#include "testing/PhoneRun.h"
#include "testing/Ports.h"
#include "run_steps.h"

using namespace phone_test;

namespace {

// The BLF key of the phone for the peer's line, as the README tells an administrator to set it.
const char kBlfKey[] = "key F7 BLF Account=1,Number=1002,Label=Peer: LED ";
// F7's red channel of the LED driver.
const char kBlfRed[] = "21";

class Registrar : public ::testing::Test {
protected:
    // Sets parameters in the run root's tree before the run starts, through the run's own
    // tree helpers (a new tree is laid out as the run would).
    bool presetTree(const std::vector<std::vector<std::string>> &items)
    {
        std::string script = ". \"$1/sim/config/tree.sh\"; top=$1; conf=$(tree_file \"$2\") || exit 1";
        std::vector<std::string> argv{"bash", "-c", "", "tree", sourceDir(), m_run.root().path()};
        int n = 3;
        for (const auto &item : items) {
            script += "; tree_set \"$conf\" \"${" + std::to_string(n) + "}\" \"${" + std::to_string(n + 1) + "}\" \"${" +
                      std::to_string(n + 2) + "}\"";
            n += 3;
            argv.insert(argv.end(), item.begin(), item.end());
        }
        argv[2] = script;
        ChildProcess bash;
        return bash.start(argv, m_run.root().path("/tree-preset.out")) && bash.exitCode(30000) == 0;
    }

    // Account 2 registers as user 1005 at the test's own registrar, through the run's helper.
    bool registerAccount2(int port)
    {
        const std::string script = ". \"$1/sim/config/tree.sh\"; . \"$1/sim/registrar/accounts.sh\"; top=$1; "
                                   "printf '%s\\n' secret5 | account_register \"$2\" 1005 \"127.0.0.1:$3\" 1005 2";
        ChildProcess bash;
        return bash.start({"bash", "-c", script, "account", sourceDir(), m_run.root().path(), std::to_string(port)},
                          m_run.root().path("/account2.out"), {"PHONE_BUILD=" + buildDir()}) &&
               bash.exitCode(30000) == 0;
    }

    std::string status() { return m_run.phone({"status"}).out; }
    bool blfKeyShows(const std::string &led) { return status().find(kBlfKey + led + "\n") != std::string::npos; }

    // The LED driver's texts ("<channel> <mode>", no separator) written since offset.
    std::vector<std::string> ledWritesSince(size_t offset)
    {
        const std::string text = readFile(m_run.root().path("/proc/kb_led"));
        std::vector<std::string> writes;
        for (size_t i = offset; i < text.size();) {
            const size_t blank = text.find(' ', i);
            if (blank == std::string::npos || blank + 1 >= text.size())
                break;
            writes.push_back(text.substr(i, blank + 2 - i));
            i = blank + 2;
        }
        return writes;
    }

    void hangUp()
    {
        ASSERT_EQ(0, m_run.phone({"peer", "hangup"}).code);
        ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << status();
    }

    std::string logs() { return m_run.logs({"voip", "peer/voip", "kamailio", "quillon"}); }

    PhoneRun m_run{"registrar"};
};

TEST_F(Registrar, BlfKeysFollowThePeerAndARestartedRegistrarKeepsThePhones)
{
    // A BLF key for the peer; its account takes the subscription's NOTIFYs (it refuses them
    // unless its NOTIFY events are on).
    ASSERT_TRUE(presetTree({{"config.UserInterface.Buttons.F7", "Function", "BLF"},
                            {"config.UserInterface.Buttons.F7", "Params", "Account=1,Number=1002,Label=Peer"},
                            {"config.VoIP.Accounts.Account1.SupplementaryServices.NotifyEvents", "Enable", "true"}}));
    phone_test::Kamailio other;
    const int otherPort = phone_test::freeUdpTcpPort();
    ASSERT_GT(otherPort, 0);
    ASSERT_TRUE(other.start(m_run.root().path("/other-registrar"), "127.0.0.1", otherPort, {{"1005", "secret5"}}))
        << other.log();
    ASSERT_TRUE(registerAccount2(otherPort)) << readFile(m_run.root().path("/account2.out"));
    ASSERT_EQ("", m_run.startAndRegister({"PHONE_SKIP=ferrow pellam tessaly verano", "PHONE_UI=offscreen"}));

    // Both sides of each registration at the run's registrar, only the phone's side of the
    // other's; the LEDs beside the keys dark; the peer's line idle on the key.
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("(the registrar holds 1 contact, for ", "(the registrar holds 1 contact, for "); },
                        30000, 200))
        << status();
    ASSERT_TRUE(waitFor([&] { return status().find("  account 2 1005: registration done at 127.0.0.1\n") != std::string::npos; },
                        30000, 200))
        << status() << other.log();
    for (const char *led : {"system", "message", "headset", "mute", "handsfree"})
        EXPECT_NE(std::string::npos, status().find(std::string("  ") + led + " LED: off\n")) << status();
    ASSERT_TRUE(waitFor([&] { return blfKeyShows("green, steady"); }, 60000, 200)) << status() << logs();

    // The peer calls out: the key blinks red slowly; talking, it is red; idle again, green.
    ASSERT_NO_FATAL_FAILURE(run_steps::peerCallRings(m_run, "with the BLF key"));
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("red, slow blink"); }, 30000, 200)) << status() << logs();
    ASSERT_EQ(0, m_run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("incoming 1002 (Peer), talking", "outgoing 1001"); }, 30000, 200))
        << status();
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("red, steady"); }, 30000, 200)) << status() << logs();
    ASSERT_EQ(0, m_run.phone({"key", "hook"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("no call", "no call"); }, 30000, 200)) << status();
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("green, steady"); }, 30000, 200)) << status() << logs();

    // The peer is called: its ringing (it answers after one ring) blinked the key red, faster.
    const size_t ledsBefore = readFile(m_run.root().path("/proc/kb_led")).size();
    ASSERT_EQ(0, m_run.phone({"dial", "1002"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "incoming 1001"); }, 60000, 200))
        << status() << logs();
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("red, steady"); }, 30000, 200)) << status() << logs();
    const std::vector<std::string> writes = ledWritesSince(ledsBefore);
    EXPECT_NE(writes.end(), std::find(writes.begin(), writes.end(), std::string(kBlfRed) + " 3"))
        << "the key did not blink while the peer rang: " << ::testing::PrintToString(writes);
    hangUp();
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("green, steady"); }, 30000, 200)) << status() << logs();

    // The registrar killed: started again, it still holds both phones, which do not register
    // anew, and the next call talks both ways; the key still follows the peer.
    const size_t registers = countOf(readFile(m_run.root().path("/var/log/kamailio.out")), "request REGISTER ");
    ASSERT_NO_FATAL_FAILURE(run_steps::killAndSeeRestart(m_run, "kamailio", 1));
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("(the registrar holds 1 contact, for ", "(the registrar holds 1 contact, for "); },
                        30000, 200))
        << status() << logs();
    ASSERT_EQ(0, m_run.phone({"dial", "1002"}).code);
    ASSERT_TRUE(waitFor([&] { return m_run.statusShows("outgoing 1002, talking", "incoming 1001"); }, 60000, 200))
        << status() << logs();
    run_steps::talksBothWays(m_run, "after the registrar was killed");
    EXPECT_TRUE(waitFor([&] { return blfKeyShows("red, steady"); }, 30000, 200)) << status() << logs();
    EXPECT_EQ(registers, countOf(readFile(m_run.root().path("/var/log/kamailio.out")), "request REGISTER "))
        << "a phone registered again: the call proves nothing of the kept table";
    hangUp();

    // The registrar stopped, and the SIP program started again so that it registers now: once
    // account 1's registration fails, the system LED is red, as the board shows it.
    const pid_t registrar = m_run.programPid("kamailio");
    ASSERT_GT(registrar, 0);
    ASSERT_EQ(0, kill(-registrar, SIGSTOP));
    ASSERT_NO_FATAL_FAILURE(run_steps::killAndSeeRestart(m_run, "voip", 1));
    EXPECT_TRUE(waitFor([&] { return status().find("  system LED: red, steady\n") != std::string::npos; }, 90000, 500))
        << status() << logs();
    EXPECT_NE(std::string::npos, status().find("  account 1 1001: registration failed at 127.0.0.1 (the registrar does not answer)\n"))
        << status();
    ASSERT_EQ(0, kill(-registrar, SIGCONT));

    // Keys held together: the self-test's chord; mistakes get one line.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } mistakes[] = {
        {{"key", "1+nosuch"}, "phone: unknown key \"nosuch\""},
        {{"key", "hook+1"}, "phone: the hook cannot be held with other keys"},
    };
    for (const auto &m : mistakes) {
        const PhoneRun::ToolResult r = m_run.phone(m.args);
        EXPECT_EQ(2, r.code) << m.args[1];
        EXPECT_NE(std::string::npos, r.out.find(m.says)) << r.out;
    }
    ASSERT_EQ(0, m_run.phone({"key", "1+9+*"}).code);
    EXPECT_TRUE(waitFor([&] { return readFile(m_run.root().path("/var/log/quillon.out")).find("Enter to screen: TestState") !=
                                     std::string::npos; },
                        30000, 100))
        << m_run.logs({"quillon"});
}

}  // namespace
