// The state keys and lights in the real program under Xvfb, configured through sim-configd:
// forward, DND, screen, group-listening, account and switch-account keys with their labels,
// LEDs and presses; the system and Message LEDs in the LED driver file following the SIP
// program's frames (sent from a bus client in its slot, rows written by its own writer); the
// idle screen's missed-calls and voice-mail banners in turn.
#include <gtest/gtest.h>

#include <QImage>

#include <phone/parley.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LedWrites.h"
#include "UiProgram.h"
#include "testing/BusClient.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kButtons[] = "config.UserInterface.Buttons.";
const uint8_t kNotifyRegStatus = 88;
const uint8_t kNotifyVoiceMail = 117;
const uint8_t kCallState = 121;

// Driver channels: the system LED's green and red, the Message LED, F5-F10 (green, red).
const int kSystemGreen = 25, kSystemRed = 24, kMessage = 4;
const int kF5Red = 17, kF6Red = 19, kF9Red = 9;
// Mode digits of the driver.
const int kOff = 0, kSteady = 1, kBlink = 3, kFastBlink = 4;

std::vector<uint8_t> &put32(std::vector<uint8_t> &out, int32_t v)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), b, b + 4);
    return out;
}

// The mode each channel was last set to, from everything the program wrote to the driver.
std::map<int, int> ledState()
{
    const std::string text = readFile(ledDriverFile());
    std::map<int, int> state;
    size_t i = 0;
    while (i < text.size()) {
        const size_t blank = text.find(' ', i);
        if (blank == std::string::npos || blank + 1 >= text.size())
            break;
        state[std::stoi(text.substr(i, blank - i))] = text[blank + 1] - '0';
        i = blank + 2;
    }
    return state;
}

std::string describe(const std::map<int, int> &state)
{
    std::string out;
    for (const auto &[channel, mode] : state)
        out += std::to_string(channel) + ":" + std::to_string(mode) + " ";
    return out;
}

class UiStateProgramTest : public UiProgramTest {
protected:
    void TearDown() override { ModulePeerStop(); }

    void start(const std::string &overrides)
    {
        startDaemon(std::string(kOverrides) + "config.UserInterface.Common Language EN\n"
                                              "config.UserInterface.Common Theme Light\n" +
                    overrides);
        ASSERT_TRUE(m_media.start()) << m_media.output();
        ASSERT_TRUE(m_voip.connect(m_broker.socketPath(MODULE_VOIP)));
        startQuillon();
        ASSERT_TRUE(waitStarted()) << log();
        ASSERT_TRUE(running(m_quillon));
        ASSERT_EQ(0, InitLibParams(MODULE_CLI, nullptr, 0, "/var/run/cli.sock"));
        ASSERT_EQ(0, ModulePeerStart());
        ASSERT_EQ(0, ModulePeerWaitReady(5000));
    }

    // Waits until every listed channel was last set to its mode.
    static void ledsBecome(const std::map<int, int> &expected, const char *what)
    {
        EXPECT_TRUE(waitFor(
            [&] {
                const std::map<int, int> state = ledState();
                for (const auto &[channel, mode] : expected) {
                    const auto it = state.find(channel);
                    if (it == state.end() || it->second != mode)
                        return false;
                }
                return true;
            },
            10000))
            << what << ": " << describe(ledState());
    }

    // A frame from the SIP program's slot, awaited by the window's line for it.
    void fromSip(const std::vector<uint8_t> &payload, const char *event)
    {
        const std::string handled = std::string("handle event=") + event + "(";
        const size_t seen = countOf(log(), handled);
        ASSERT_TRUE(m_voip.send(MODULE_PHONE, payload));
        ASSERT_TRUE(waitLog(handled, 10000, seen + 1)) << log();
    }
    void callState(int id, int status)
    {
        std::vector<uint8_t> frame{kCallState};
        put32(frame, id);
        frame.push_back(static_cast<uint8_t>(status));
        frame.push_back(0);
        fromSip(frame, "notifyCallStatus");
    }
    // The 21-byte record of the SIP program: account index, waiting, new, old, urgent new, urgent old.
    void voiceMail(int account, int newCount, int oldCount)
    {
        std::vector<uint8_t> frame{kNotifyVoiceMail, static_cast<uint8_t>(account - 1)};
        for (int v : {newCount > 0 ? 1 : 0, newCount, oldCount, 0, 0})
            put32(frame, v);
        fromSip(frame, "notifyVoiceMail");
    }
    void registration(int account, const char *state)
    {
        voipRows({"registration", std::to_string(account - 1), state});
        fromSip({kNotifyRegStatus, static_cast<uint8_t>(account - 1)}, "notifyRegStatus");
    }

    static bool inTree(const std::string &line)
    {
        return waitFor([&] { return readFile(ConfigDaemon::treeFile()).find(line + "\n") != std::string::npos; }, 10000);
    }
    // A banner over the idle screen: its light box below the clock (the view is upside down)
    // and the idle picture above the clock.
    static bool bannerShown(const QImage &frame)
    {
        const QRgb box = frame.pixel(400, 120), picture = frame.pixel(400, 400);
        return qRed(box) > 230 && qGreen(box) > 220 && qBlue(picture) > qRed(picture);
    }
    void shot(const std::string &name, const QImage &before, const std::function<bool(const QImage &)> &shown = {})
    {
        if (display()) {
            EXPECT_TRUE(screenshotOfTheDisplay(
                name, [&](const QImage &frame) { return frame != before && (!shown || shown(frame)); }))
                << name;
        }
    }

    BusClient m_voip{MODULE_VOIP};
};

// Six keys set up through the daemon show their labels; each press acts: the forward and DND
// keys write the daemon's tree and light red, the screen key opens the account's status, the
// group-listening key is logged on the idle screen, the account key dials on its account and
// lights red while its registration fails, and the switch-account key moves the default account.
TEST_F(UiStateProgramTest, StateKeysShowTheirLabelsLightAndAct)
{
    const std::string b = kButtons;
    start(b + "F5 Function CFU\n" + b + "F5 Params Account=1,Number=300\n" + b + "F6 Function DND\n" + b +
          "F7 Function Screen\n" + b + "F7 Params Screen=Status.Phone,Account=2\n" + b +
          "F8 Function GroupListening\n" + b + "F9 Function Account\n" + b + "F9 Params Account=2\n" + b +
          "F10 Function SwitchAccount\n"
          // The account and switch keys work on a second line.
          "config.VoIP.Accounts.Account2.Common Enable true\n");
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("state-keys-idle"));
    }
    ledsBecome({{kF5Red, kOff}, {kF6Red, kOff}}, "dark at start");

    // Forward: the account's CFU switched on to the key's number; the key lights red.
    press(Qt::Key_F5, 0, "Execute Forward command");
    const std::string cfu = "config.VoIP.Accounts.Account1.SupplementaryServices.CFU ";
    EXPECT_TRUE(inTree(cfu + "Enable true")) << log();
    EXPECT_TRUE(inTree(cfu + "Number 300")) << log();
    ledsBecome({{kF5Red, kSteady}}, "forwarding");
    // A change made elsewhere: another number darkens the key.
    ASSERT_TRUE(configRequest(eSetAndSave, {{(cfu.substr(0, cfu.size() - 1)).c_str(), "Number", "301"}}));
    ledsBecome({{kF5Red, kOff}}, "forwarding elsewhere");

    // DND: every account switched on at once; the key and the system LED red.
    press(Qt::Key_F6, 0, "Execute DND command");
    for (int account = 1; account <= 8; ++account)
        EXPECT_TRUE(inTree("config.VoIP.Accounts.Account" + std::to_string(account) +
                           ".SupplementaryServices.DND Enable true"))
            << account;
    ledsBecome({{kF6Red, kSteady}, {kSystemRed, kSteady}}, "do not disturb");
    if (display()) {
        EXPECT_TRUE(screenshotOfTheDisplay("state-keys-forward-and-dnd"));
    }
    press(Qt::Key_F6, 0, "Execute DND command");
    EXPECT_TRUE(inTree("config.VoIP.Accounts.Account8.SupplementaryServices.DND Enable false")) << log();
    ledsBecome({{kF6Red, kOff}, {kSystemRed, kOff}}, "disturb again");

    // Screen: the status of the key's account.
    QImage before = displayNow();
    press(Qt::Key_F7, 0, "Enter to screen: Status.Accounts.Account2\n");
    shot("state-keys-account-status", before);
    press(Qt::Key_Escape, 0, "Show screen: RootState");

    // Group listening on the idle screen: logged, nothing opens.
    press(Qt::Key_F8, 0, "Execute GroupListening command");

    // Account: red while its registration fails; a press dials on it.
    registration(2, "failed");
    ledsBecome({{kF9Red, kSteady}}, "registration failed");
    registration(2, "done");
    ledsBecome({{kF9Red, kOff}}, "registered");
    press(Qt::Key_F9, 0, "Execute Account command (account=2");
    ASSERT_TRUE(waitLog("Enter to screen: DialNumber")) << log();
    press(Qt::Key_Escape, 0, "Show screen: RootState");

    // Switch account: two accounts are enabled, the default moves to the second.
    press(Qt::Key_F10, 0, "Execute SwitchAccount command");
    EXPECT_TRUE(inTree("config.VoIP.Accounts.Common DefaultAccount 2")) << log();
    stopQuillon();
}

// The system LED shows the most important event as a call rings, is held and ends, a
// registration fails, voice mail arrives and a call is missed; the Message LED follows the
// voice-mail records; the idle screen shows the missed-calls banner, then the voice-mail one.
TEST_F(UiStateProgramTest, SystemAndMessageLedsAndBannersFollowTheSipProgram)
{
    start("");
    ledsBecome({{kSystemGreen, kOff}, {kSystemRed, kOff}, {kMessage, kOff}}, "nothing to tell");

    // IncomingCall fast_blink_red, Hold blink_green; the end leaves the LED dark.
    const std::vector<int> call = voipRows({"call-in", "401", "0"});
    ASSERT_EQ(1u, call.size());
    callState(call[0], 2);
    ledsBecome({{kSystemGreen, kOff}, {kSystemRed, kFastBlink}}, "ringing");
    voipRows({"status", std::to_string(call[0]), "talking"});
    callState(call[0], 5);
    voipRows({"status", std::to_string(call[0]), "holded"});
    callState(call[0], 6);
    ledsBecome({{kSystemGreen, kBlink}, {kSystemRed, kOff}}, "held");
    voipRows({"delete", std::to_string(call[0])});
    callState(call[0], 0);
    ledsBecome({{kSystemGreen, kOff}, {kSystemRed, kOff}}, "ended");

    // Error red while account 1's registration fails.
    registration(1, "failed");
    ledsBecome({{kSystemRed, kSteady}}, "registration failed");
    registration(1, "done");
    ledsBecome({{kSystemGreen, kOff}, {kSystemRed, kOff}}, "registered");

    // Voice mail for accounts 2 and 5: Message blink_green and the Message LED blinking.
    QImage before = displayNow();
    voiceMail(2, 3, 1);
    voiceMail(5, 1, 0);
    ledsBecome({{kSystemGreen, kBlink}, {kMessage, kBlink}}, "voice mail");
    ASSERT_TRUE(waitLog("enter():VMail: count: 4")) << log();
    shot("state-banner-voice-mail", before, bannerShown);

    // A missed call outranks the messages (MissingCall blink_red) and its banner comes first.
    before = displayNow();
    const std::vector<int> missed = voipRows({"history", "missed", "2099", "0", "0", "0"});
    ASSERT_EQ(1u, missed.size());
    callState(0, 0);
    ledsBecome({{kSystemGreen, kOff}, {kSystemRed, kBlink}, {kMessage, kBlink}}, "missed call");
    ASSERT_TRUE(waitLog("enter():Missed: count: 1")) << log();
    shot("state-banner-missed-calls", before, bannerShown);

    // Closed: the voice-mail banner is due again.
    before = displayNow();
    press(Qt::Key_Escape, 0, "enter():VMail: count: 4");
    shot("state-banner-voice-mail-again", before, bannerShown);

    // The messages read on both accounts: the Message LED goes dark, the missed call stays.
    voiceMail(2, 0, 4);
    ledsBecome({{kMessage, kBlink}}, "account 5 still waits");
    voiceMail(5, 0, 1);
    ledsBecome({{kMessage, kOff}, {kSystemRed, kBlink}}, "messages read");
    stopQuillon();
}

// A Screen key naming a screen below the system settings opens the PIN check first (the
// PIN written encrypted into the daemon's tree), and the wanted screen after the right PIN;
// the DND key in custom mode opens the per-account screen, whose All key switches DND of
// every account in the daemon's tree and lights the key.
TEST_F(UiStateProgramTest, SystemSettingsKeyAsksForThePinAndTheCustomDndKeySetsAll)
{
    const std::string b = kButtons;
    const std::string pin = encryptedSecret("2468");
    ASSERT_FALSE(pin.empty());
    start(b + "F6 Function DND\n" + b + "F11 Function Screen\n" + b + "F11 Params Screen=Settings.System.Network\n" +
          "config.System.Access.Menu Password true\n"
          "config.System.PIN Code " + pin + "\n"
          "config.UserInterface.Display.CustomDND Enable true\n");

    QImage before = displayNow();
    press(Qt::Key_F11, 0, "Enter to screen: Settings.CheckAccess\n");
    shot("state-access-check-pin", before);
    for (char digit : std::string("1111"))
        press(Qt::Key_0 + (digit - '0'), digit);
    before = displayNow();
    press(Qt::Key_F4, 0, "Incorrect password was entered");
    shot("state-access-check-wrong-pin", before);
    // The notice goes by itself after its two seconds (keys meanwhile are not taken): the
    // white entry line is back in the middle.
    EXPECT_TRUE(waitFor(
        [] {
            const QImage frame = displayNow();
            return !frame.isNull() && qBlue(frame.pixel(400, 240)) > 240;
        },
        10000));
    for (char digit : std::string("2468"))
        press(Qt::Key_0 + (digit - '0'), digit);
    before = displayNow();
    press(Qt::Key_F4, 0, "Enter to screen: Settings.System.Network\n");
    shot("state-access-check-passed", before);
    press(Qt::Key_Escape, 0, "Show screen: RootState");
    EXPECT_EQ(std::string::npos, log().find("2468")) << "the PIN is never logged";

    before = displayNow();
    press(Qt::Key_F6, 0, "Enter to screen: CustomDND\n");
    shot("state-custom-dnd", before);
    press(Qt::Key_F3);
    for (int account = 1; account <= 8; ++account)
        EXPECT_TRUE(inTree("config.VoIP.Accounts.Account" + std::to_string(account) +
                           ".SupplementaryServices.DND Enable true"))
            << account;
    ledsBecome({{kF6Red, kSteady}}, "DND on for the current account");
    press(Qt::Key_Escape, 0, "Show screen: RootState");
    stopQuillon();
}

}  // namespace
