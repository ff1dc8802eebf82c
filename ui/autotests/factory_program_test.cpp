// The factory self-test in the real program under Xvfb, with the real broker, sim-configd and
// sim-netd, keys from the frame tool as the control tool (module 14), and uploads to a
// tftpd-hpa of the test's own by busybox's tftp: a fresh device enters the test mode and, with
// the media engine on a sound device of files, a USB drive of the stand-ins and the module
// simulator, passes every test to the reset and the final sequence; the key chord runs the
// re-run mode to the coloured result screen and back to the idle screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <fstream>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "simulator.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/Screenshots.h"
#include "testing/Tone.h"

using namespace phone_test;

namespace {

const char kOverrides[] = "config.Trace.Quillon Debug true\nconfig.Trace.Quillon Console true\n";
const char kMarker[] = "/mnt/nand/sys_info/status/skip_test";

class UiFactoryProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::layOutRunRoot());
        symlink("/usr/bin/busybox", rootPath("/bin/tftp").c_str());
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_netd.start());
        ASSERT_TRUE(m_configd.start(ui_test::configTree(kOverrides)));
        m_tftp.reset(new TftpServer(rootPath("/srv/tftp")));
        ASSERT_EQ("", m_tftp->startForUploads(processLoopbackAddress(), 69));
        ui_test::sqlOn("/var/lib/databases/monitoring.db",
                       "INSERT INTO DHCPOptions (optId, Value) VALUES (66, '" + m_tftp->address() + "');");
    }
    void TearDown() override
    {
        if (m_quillon.running()) {
            m_quillon.signal(SIGTERM);
            m_quillon.exitCode(10000);
        }
    }

    void startQuillon()
    {
        const char *path = getenv("PATH");
        ASSERT_TRUE(m_quillon.start({buildPath("ui/quillon")}, rootPath("/var/log/quillon.out"),
                                    {"PATH=" + rootPath("/bin") + ":" + phone_test::sourcePath("sim/bin") + ":" +
                                     (path ? path : "/usr/bin:/bin")}));
        ASSERT_TRUE(waitLog("################################################## Started", phone_test::kProgramStartMs)) << log();
    }
    bool waitLog(const std::string &text, int timeoutMs = 15000, size_t count = 1)
    {
        return m_quillon.waitOutput(text, timeoutMs, count);
    }
    std::string log() const { return m_quillon.output(); }
    size_t count(const std::string &text) const
    {
        const std::string out = log();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }

    // One key of the control tool: type 6 press, 7 release.
    bool controlKey(int type, int key, char text = 0)
    {
        ChildProcess tool;
        return tool.start({buildPath("sim/frametool/frametool"), "--as", "control", "--to", "phone", "--cmd", "122", "--u8",
                           "0", "--u8", "0", "--u8", "0", "--i32", "0", "--i32", std::to_string(type), "--i32",
                           std::to_string(key), "--u8", std::to_string(static_cast<unsigned char>(text))},
                          rootPath("/var/log/frametool.out")) &&
               tool.exitCode(10000) == 0;
    }
    bool click(int key, char text = 0) { return controlKey(6, key, text) && controlKey(7, key, text); }

    // The display once the pixel at (x, y) is not black, saved as name.
    static bool screenshot(const std::string &name, int x = 400, int y = 240)
    {
        if (!getenv("QUILLON_TEST_FBDIR"))
            return false;
        QImage frame;
        if (!waitFor([&] { return readDisplay(&frame) && frame.pixel(x, y) != qRgb(0, 0, 0); }, 15000))
            return false;
        return !saveImage(frame, "ui", name).empty();
    }
    // The display once the window's pixel (x, y) shows one of the colours (the view turns the
    // window by 180 degrees on the panel), saved as name.
    static bool screenshotShowing(const std::string &name, int x, int y, std::initializer_list<QRgb> colours,
                                  int timeoutMs = 15000)
    {
        if (!getenv("QUILLON_TEST_FBDIR"))
            return false;
        QImage frame;
        const auto shown = [&] {
            return readDisplay(&frame) &&
                   std::find(colours.begin(), colours.end(), frame.pixel(799 - x, 479 - y)) != colours.end();
        };
        if (!waitFor(shown, timeoutMs))
            return false;
        return !saveImage(frame, "ui", name).empty();
    }
    // A key press alone, for a test that starts on it and ignores it.
    bool press(int key) { return controlKey(6, key) && controlKey(7, key); }
    std::string uploaded() const { return readFile(m_tftp->docRoot() + "/127.0.0.1.test"); }
    bool waitUpload(const std::string &text, int timeoutMs = 15000) const
    {
        return waitFor([&] { return uploaded().find(text) != std::string::npos; }, timeoutMs);
    }

    BrokerProcess m_broker;
    ui_test::ConfigDaemon m_configd;
    ui_test::NetworkDaemon m_netd;
    std::unique_ptr<TftpServer> m_tftp;
    ChildProcess m_quillon;
};

TEST_F(UiFactoryProgramTest, AFreshDeviceStartsInTheTestModeAndUploadsItsFirstFile)
{
    unlink(rootPath(kMarker).c_str());
    startQuillon();
    ASSERT_TRUE(waitLog("Enter to screen: TestState")) << log();
    EXPECT_TRUE(waitUpload("Start: Success\nKeyboard: Not passed\n")) << uploaded() << log();
    EXPECT_NE(std::string::npos, uploaded().find("ResetToDefaults: Not passed\n"));
    EXPECT_TRUE(screenshot("factory-program-start")) << "the title and the keyboard test's description";

    // A network report uploads again.
    const size_t uploads = count("Results uploaded");
    std::ofstream(ui_test::NetworkDaemon::controlFile()) << "down\n";
    std::ofstream(ui_test::NetworkDaemon::controlFile()) << "up\n";
    EXPECT_TRUE(waitLog("Results uploaded", 15000, uploads + 1)) << log();

    // Its keys go to the keyboard test.
    ASSERT_TRUE(controlKey(6, Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Start test 0: Keyboard test")) << log();
    EXPECT_EQ(std::string::npos, log().find("Enter to screen: DialNumber"));
    EXPECT_NE(std::string::npos, readFile(rootPath("/tmp/usermod.log")).find("[\"-s\", \"/bin/sh\", \"root\"]"));
}

TEST_F(UiFactoryProgramTest, TheKeyChordRunsEveryTestOnceToTheResultScreenAndBack)
{
    startQuillon();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/usermod.log")) == "[\"-s\", \"/usr/false\", \"root\"]\n"; },
                        10000))
        << "a start with the marker closes the shell once";
    ASSERT_TRUE(controlKey(6, Qt::Key_1, '1'));
    ASSERT_TRUE(controlKey(6, Qt::Key_9, '9'));
    ASSERT_TRUE(controlKey(6, Qt::Key_Asterisk, '*'));
    ASSERT_TRUE(waitLog("Enter to screen: TestState")) << log();
    for (int key : {Qt::Key_1, Qt::Key_9, Qt::Key_Asterisk})
        ASSERT_TRUE(controlKey(7, key));
    EXPECT_TRUE(waitUpload("Keyboard: Not passed\n")) << log();
    EXPECT_EQ(std::string::npos, uploaded().find("Start:")) << "re-run mode";

    // Keyboard: F4 alone fails it. LEDs: Ok.
    ASSERT_TRUE(click(Qt::Key_F4));
    ASSERT_TRUE(waitLog("Start test 1: LedTest")) << log();
    EXPECT_TRUE(screenshot("factory-program-leds"));
    ASSERT_TRUE(click(Qt::Key_Return));
    // Display: seven patterns with Ok.
    ASSERT_TRUE(waitLog("Start test 2: Display test")) << log();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(click(Qt::Key_Return));
    // The speaker and microphone tests left with Right fail.
    ASSERT_TRUE(waitLog("Start test 3: SpeakerTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Right));
    ASSERT_TRUE(waitLog("Start test 4: MicrophoneTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Right));
    // Network: the seeded PHY rows pass.
    ASSERT_TRUE(waitLog("Start test 5: NetworkTest")) << log();
    EXPECT_TRUE(screenshotShowing("factory-program-network", 300, 147, {qRgb(0, 255, 0)})) << "the PC port's state";
    // USB and the module tests left at once: the drive check is held so that leaving, not its
    // answer, ends the USB test. Held before the key that starts it, which may ask at once.
    writeFile(rootPath("/tmp/blkid.hold"), "");
    ASSERT_TRUE(click(Qt::Key_Return));
    for (const char *place : {"Start test 6: USB test", "Start test 7: EXTTestPower", "Start test 8: ConsoleTest"}) {
        ASSERT_TRUE(waitLog(place)) << log();
        ASSERT_TRUE(click(Qt::Key_Right));
    }
    unlink(rootPath("/tmp/blkid.hold").c_str());
    ASSERT_TRUE(waitLog("Start test 9: Result test")) << log();
    EXPECT_TRUE(waitUpload("Keyboard: Error\nLEDs: Success\nDisplay: Success\nSpeakers: Error\nMicrophones: Error\n"
                           "Ethernet: Success\nUSB: Not passed\nRS422_power: Not passed\nRS422_connect: Error\n"))
        << uploaded();
    EXPECT_TRUE(screenshotShowing("factory-program-results", 150, 232, {qRgb(0, 255, 0)})) << "3. Display test";
    ASSERT_TRUE(click(Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Show screen: RootState")) << log();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/usermod.log")).find("/bin/sh") == std::string::npos &&
                                    readFile(rootPath("/tmp/usermod.log")).size() > 40; },
                        10000))
        << "the restore ran again on leaving, no shell was opened";
}

TEST_F(UiFactoryProgramTest, AFreshDevicePassesEveryTestAndEndsWithTheReset)
{
    unlink(rootPath(kMarker).c_str());
    ui_test::MediaEngine mirth;
    ASSERT_TRUE(mirth.startWithSound(rawSine(1000, 16000, 240, 8000))) << mirth.output();
    consolesim::Simulator sim(RunRoot::shared().path(), 1);
    ASSERT_TRUE(sim.ok());
    RunRoot::shared().make("/sim");
    RunRoot::shared().make("/sim/usb");
    RunRoot::shared().make("/sim/usb/sda1");
    writeFile(rootPath("/tmp/blkid.out"), "/dev/sda1: UUID=\"1234-ABCD\" TYPE=\"vfat\"\n");
    startQuillon();
    ASSERT_TRUE(waitLog("Enter to screen: TestState")) << log();

    // Keyboard: every key, F4 last.
    const int keys[] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8,
                        Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12, Qt::Key_W, Qt::Key_E, Qt::Key_0,
                        Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8,
                        Qt::Key_9, Qt::Key_QuoteLeft, Qt::Key_Asterisk, Qt::Key_R, Qt::Key_S, Qt::Key_T,
                        Qt::Key_VolumeMute, Qt::Key_A, Qt::Key_H, Qt::Key_C, Qt::Key_M, Qt::Key_Right, Qt::Key_Left,
                        Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape, Qt::Key_VolumeUp,
                        Qt::Key_VolumeDown, Qt::Key_O, Qt::Key_F4};
    for (int key : keys)
        ASSERT_TRUE(click(key));
    ASSERT_TRUE(waitLog("Start test 1: LedTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Return));
    ASSERT_TRUE(waitLog("Start test 2: Display test")) << log();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(click(Qt::Key_Return));

    // Speaker: the dial tone in the speaker file on the handset path.
    ASSERT_TRUE(waitLog("Start test 3: SpeakerTest")) << log();
    EXPECT_TRUE(screenshot("factory-program-speaker"));
    size_t from = rawSampleCount(ui_test::MediaEngine::speakerPath());
    ASSERT_TRUE(click(Qt::Key_F1));
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(ui_test::MediaEngine::speakerPath()) > from + 12000; }, 10000));
    std::vector<int16_t> heard = readRawSamples(ui_test::MediaEngine::speakerPath(), from + 4000);
    EXPECT_GT(toneAmplitude(heard.data(), 8000, 425, 16000), 1000) << "the dial tone";
    ASSERT_TRUE(click(Qt::Key_Return));
    // Microphone: first run, the handset microphone into the headset.
    ASSERT_TRUE(waitLog("Start test 4: MicrophoneTest")) << log();
    EXPECT_TRUE(screenshot("factory-program-microphone"));
    from = rawSampleCount(ui_test::MediaEngine::speakerPath());
    ASSERT_TRUE(click(Qt::Key_F1));
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(ui_test::MediaEngine::speakerPath()) > from + 12000; }, 10000));
    heard = readRawSamples(ui_test::MediaEngine::speakerPath(), from + 4000);
    EXPECT_GT(toneAmplitude(heard.data(), 8000, 1000, 16000), 1000) << "the microphone in the speaker";
    ASSERT_TRUE(click(Qt::Key_Return));
    ASSERT_TRUE(waitLog("Start test 5: NetworkTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Return));

    // USB: a key starts it; it passes and moves on by itself. Its pass screen stays only a
    // moment, too short to be caught for sure on a loaded machine (the devices test shows it):
    // the picture is of the check, held at the drive search until it is taken.
    ASSERT_TRUE(waitLog("Start test 6: USB test")) << log();
    writeFile(rootPath("/tmp/blkid.hold"), "");
    ASSERT_TRUE(press(Qt::Key_Up));
    EXPECT_TRUE(screenshotShowing("factory-program-usb", 400, 120, {qRgb(255, 255, 255)})) << "the empty bar";
    unlink(rootPath("/tmp/blkid.hold").c_str());
    // Module power: down, then up.
    ASSERT_TRUE(waitLog("Start test 7: EXTTestPower", 60000)) << log();
    EXPECT_TRUE(screenshot("factory-program-power"));
    ASSERT_TRUE(sim.power(false));
    ASSERT_TRUE(waitLog("power is dropped")) << log();
    ASSERT_TRUE(sim.power(true));
    // Module link: 250 echoes of module 1.
    ASSERT_TRUE(waitLog("Start test 8: ConsoleTest")) << log();
    // Its result bar, shown once the 250 echoes are done (bounded as the result test's start
    // below): green, or red when the load held an echo past the result tick (that run is then
    // taken again, and the link's line of the results below must still pass).
    EXPECT_TRUE(screenshotShowing("factory-program-link", 100, 226, {qRgb(0, 255, 0), qRgb(255, 0, 0)}, 60000))
        << "the result bar";
    // The result screen passes at once; the reset question follows. The bound covers the 250
    // echoes of the link test on a loaded machine, as the power test's does.
    ASSERT_TRUE(waitLog("Start test 9: Result test", 60000)) << log();
    EXPECT_TRUE(waitUpload("Start: Success\nKeyboard: Success\nLEDs: Success\nDisplay: Success\nSpeakers: Success\n"
                           "Microphones: Success\nEthernet: Success\nUSB: Success\nRS422_power: Success\n"
                           "RS422_connect: Success\nResetToDefaults: Not passed\n"))
        << uploaded() << log();
    EXPECT_TRUE(screenshot("factory-program-reset-question"));
    ASSERT_TRUE(click(Qt::Key_Return));
    EXPECT_TRUE(waitUpload("RS422_connect: Success\nResetToDefaults: Success\n")) << uploaded() << log();
    EXPECT_TRUE(waitFor([] { return access(rootPath(kMarker).c_str(), F_OK) == 0; }, 10000));
    // An echo the machine's load holds up past the link test's result tick fails that run, and
    // the first run's sequence goes back to it: every run sends its 250 echoes.
    const int linkRuns = static_cast<int>(countOf(log(), "Start test 8: ConsoleTest"));
    EXPECT_EQ(250 * linkRuns, sim.count(1, 0, 3)) << "the echoes reached the module in " << linkRuns << " runs";
}

}  // namespace
