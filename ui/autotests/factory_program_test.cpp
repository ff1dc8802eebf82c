// The factory self-test in the real program under Xvfb, with the real broker, sim-configd and
// sim-netd, keys from the frame tool as the control tool (module 14), and uploads to a
// tftpd-hpa of the test's own by busybox's tftp: a fresh device enters the test mode, the key
// chord runs the re-run mode to the coloured result screen and back to the idle screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <fstream>

#include "UiBus.h"
#include "UiTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/Screenshots.h"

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
        ASSERT_TRUE(waitLog("################################################## Started")) << log();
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
        const char *fbdir = getenv("QUILLON_TEST_FBDIR");
        if (!fbdir)
            return false;
        const std::string file = std::string(fbdir) + "/Xvfb_screen0";
        QImage frame;
        if (!waitFor([&] { return readXwd(file, &frame) && frame.pixel(x, y) != qRgb(0, 0, 0); }, 15000))
            return false;
        return !saveFramebuffer(file, "ui", name).empty();
    }
    // The display once the window's pixel (x, y) shows colour (the view turns the window by 180
    // degrees on the panel), saved as name.
    static bool screenshotShowing(const std::string &name, int x, int y, QRgb colour)
    {
        const char *fbdir = getenv("QUILLON_TEST_FBDIR");
        if (!fbdir)
            return false;
        const std::string file = std::string(fbdir) + "/Xvfb_screen0";
        QImage frame;
        if (!waitFor([&] { return readXwd(file, &frame) && frame.pixel(799 - x, 479 - y) == colour; }, 15000))
            return false;
        return !saveFramebuffer(file, "ui", name).empty();
    }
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
    // The speaker and microphone places are passed over.
    ASSERT_TRUE(waitLog("Start test 3: SpeakerTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Right));
    ASSERT_TRUE(waitLog("Start test 4: MicrophoneTest")) << log();
    ASSERT_TRUE(click(Qt::Key_Right));
    // Network: the seeded PHY rows pass.
    ASSERT_TRUE(waitLog("Start test 5: NetworkTest")) << log();
    EXPECT_TRUE(screenshotShowing("factory-program-network", 300, 147, qRgb(0, 255, 0))) << "the PC port's state";
    ASSERT_TRUE(click(Qt::Key_Return));
    for (const char *place : {"Start test 6: USB test", "Start test 7: EXTTestPower", "Start test 8: ConsoleTest"}) {
        ASSERT_TRUE(waitLog(place)) << log();
        ASSERT_TRUE(click(Qt::Key_Right));
    }
    ASSERT_TRUE(waitLog("Start test 9: Result test")) << log();
    EXPECT_TRUE(waitUpload("Keyboard: Error\nLEDs: Success\nDisplay: Success\nSpeakers: Not passed\nMicrophones: Not "
                           "passed\nEthernet: Success\nUSB: Not passed\nRS422_power: Not passed\nRS422_connect: Not passed\n"))
        << uploaded();
    EXPECT_TRUE(screenshotShowing("factory-program-results", 150, 232, qRgb(0, 255, 0))) << "3. Display test";
    ASSERT_TRUE(click(Qt::Key_5, '5'));
    EXPECT_TRUE(waitLog("Show screen: RootState")) << log();
    EXPECT_TRUE(waitFor([] { return readFile(rootPath("/tmp/usermod.log")).find("/bin/sh") == std::string::npos &&
                                    readFile(rootPath("/tmp/usermod.log")).size() > 40; },
                        10000))
        << "the restore ran again on leaving, no shell was opened";
}

}  // namespace
