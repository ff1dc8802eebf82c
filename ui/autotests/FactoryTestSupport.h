// Shared fixture of the factory self-test's tests: the main window over a laid-out run root,
// the marker, the device tools' stand-ins (usermod, bt_test.sh, control) with their logs,
// busybox's tftp first on PATH, a TFTP server of the test's own on port 69, and waits that
// keep the event loop running.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiTestSupport.h"
#include "audio/Audio.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/parser/MenuParser.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Ports.h"
#include "tests/TestManager.h"
#include "tests/TestUnit.h"

namespace ui_test {

const char kMarker[] = "/mnt/nand/sys_info/status/skip_test";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";

// The lines of a stand-in's argument log ("[\"-s\", \"/bin/sh\", \"root\"]").
inline std::vector<std::string> standInCalls(const std::string &name)
{
    std::vector<std::string> lines;
    std::istringstream text(phone_test::readFile(phone_test::rootPath("/tmp/" + name + ".log")));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

class FactoryTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeQueueKeyFile();
        ASSERT_TRUE(layOutRunRoot());
        for (const char *log : {"usermod", "control", "bt_test.sh"})
            unlink(phone_test::rootPath(std::string("/tmp/") + log + ".log").c_str());
        // The run root's tftp is busybox's applet, as on the device.
        const std::string bin = phone_test::rootPath("/bin");
        symlink("/usr/bin/busybox", (bin + "/tftp").c_str());
        const char *path = getenv("PATH");
        if (std::string(path ? path : "").find(bin + ":") != 0)
            setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        Audio::getInstance().resetForTest();
        m_parser.reset(new MenuParser);
        m_parser->parse(phone_test::rootPath("/etc/quillon/menu-config.yaml"));
    }
    void TearDown() override
    {
        m_window.reset();
        flushDeletes();
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    static void setMarker(bool present)
    {
        const std::string marker = phone_test::rootPath(kMarker);
        if (present)
            phone_test::writeFile(marker, "");
        else
            unlink(marker.c_str());
    }
    static bool markerExists() { return access(phone_test::rootPath(kMarker).c_str(), F_OK) == 0; }

    // The window as the program builds it. With the marker the start closes the root shell
    // once: waited for, so that later calls are the test's own.
    void makeWindow()
    {
        const bool marker = markerExists();
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        m_window->show();
        if (marker)
            ASSERT_TRUE(waitUntil([] { return standInCalls("usermod").size() == 1; })) << m_log.all();
    }

    // A manager over the given tests, started and on top as the window would have it.
    TestManager *startManager(const QList<TestUnit *> &tests)
    {
        auto *config = dynamic_cast<MenuConfig::MenuScreen *>(ScreenFactory::instance().getConfigObject("TestState"));
        auto *manager = new TestManager(config, m_window.get(), tests);
        ScreenFactory::placeWidgets(manager, m_window.get());
        manager->start();
        ScreenStack::instance().enterScreen(manager, nullptr);
        return manager;
    }

    void key(QEvent::Type type, int code)
    {
        QKeyEvent event(type, code, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    void click(int code)
    {
        key(QEvent::KeyPress, code);
        key(QEvent::KeyRelease, code);
    }
    static std::string top()
    {
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }

    // The log holds text; the event loop runs meanwhile (LogCapture's own wait does not).
    bool waitLog(const std::string &text, int timeoutMs = 10000)
    {
        return waitUntil([&] { return m_log.all().find(text) != std::string::npos; }, timeoutMs);
    }

    // The server that option 66 names: tftpd-hpa on port 69 of this process's own loopback
    // address, taking uploads.
    void startTftp()
    {
        m_tftp.reset(new phone_test::TftpServer(phone_test::rootPath("/srv/tftp")));
        ASSERT_EQ("", m_tftp->startForUploads(phone_test::processLoopbackAddress(), 69));
        setOption66(m_tftp->address());
    }
    static void setOption66(const std::string &value)
    {
        sqlOn(kMonitoringDb, "DELETE FROM DHCPOptions WHERE optId = 66; INSERT INTO DHCPOptions (optId, Value) VALUES (66, '" +
                                 value + "');");
    }
    std::string uploaded(const std::string &name) const { return phone_test::readFile(m_tftp->docRoot() + "/" + name); }
    // Waits until the server holds name with exactly content.
    bool waitUpload(const std::string &name, const std::string &content, int timeoutMs = 10000) const
    {
        if (waitUntil([&] { return uploaded(name) == content; }, timeoutMs))
            return true;
        ADD_FAILURE() << "the server has '" << uploaded(name) << "', not '" << content << "'";
        return false;
    }

    phone_test::LogCapture m_log{"factory-test.log"};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
    std::unique_ptr<phone_test::TftpServer> m_tftp;
};

}  // namespace ui_test
