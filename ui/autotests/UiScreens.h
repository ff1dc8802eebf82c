// The menu screens in this process with the real main window over the shipped menu
// description, the real broker and sim-configd (accounts 1 and 2 enabled): keys as the
// display delivers them, the screen on top, its soft keys, and the calls the screens place
// (read from the calls manager's log line). The SIP program's slot holds a bus client, so
// the make-call frames are taken there.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "UiCalls.h"
#include "UiChain.h"
#include "UiSettings.h"
#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/parser/MenuParser.h"
#include "menumanager/screens/Screen.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/Screenshots.h"

namespace ui_test {

class UiScreensTest : public ::testing::Test {
protected:
    static constexpr const char *kLogFile = "ui-screens.log";

    static void SetUpTestSuite() { startSettings(""); }
    // The configuration tree's overrides of this binary after the common ones, without the
    // default tree's lines that hold any of drop.
    static void startSettings(const std::string &extra, const std::vector<std::string> &drop = {})
    {
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                      "\nconfig.Trace.Quillon Debug true\n"
                                      "config.UserInterface.Common Language EN\n"
                                      "config.UserInterface.Common StandbyMode Handsfree\n"
                                      "config.VoIP.Accounts.Account1.Common Enable true\n"
                                      "config.VoIP.Accounts.Account2.Common Enable true\n"
                                      "config.UserInterface.Notifications MissedCalls true\n"
                                      // The screens under test, not the access check in front of
                                      // the system settings.
                                      "config.System.Access.Menu Password false\n" +
                                          extra,
                                      drop));
    }

    void SetUp() override
    {
        clearCalls();
        phone_test::writeFile(phone_test::rootPath("/proc/hook"), "1");
        Audio::getInstance().resetForTest();
        Audio::getInstance().updateStandbyMode();
        CallsManager::getInstance().setTransferMode(false);
        CallsManager::getInstance().stopTransfer();
        m_parser.reset(new MenuParser);
        m_parser->parse(phone_test::rootPath("/etc/quillon/" + menuFile()));
        m_window.reset(new MenuWindow(m_parser->rootScreen()));
        UiSettings::setWindow(m_window.get());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->grabKeyboard();
        UiChain::drainVoip();
        AccountManager::instance().changeCurrentAccount(1);
    }
    void TearDown() override
    {
        ScreenStack::instance().goToRoot();
        flushDeletes();
        m_window.reset();
        flushDeletes();
        if (m_parser)
            m_parser->deleteScreens();
        m_parser.reset();
    }

    // The menu description of the board under test, in the run root's /etc/quillon.
    virtual std::string menuFile() const { return "menu-config.yaml"; }

    static BaseScreen *topScreen() { return ScreenStack::instance().top(); }
    static std::string top()
    {
        BaseScreen *screen = topScreen();
        return screen ? screen->getName().toStdString() : "";
    }
    template <typename T>
    static T *topAs()
    {
        return dynamic_cast<T *>(topScreen());
    }
    // A screen of the menu description opened on top of the current one, as a menu row does.
    static void open(const std::string &name)
    {
        ScreenStack::instance().showScreen(ScreenFactory::instance().create(name), nullptr);
        flushDeletes();
    }
    // The key as the display delivers it, then what it posted and the deferred deletions.
    void key(int code, QEvent::Type type = QEvent::KeyPress)
    {
        QString text;
        if (code >= Qt::Key_0 && code <= Qt::Key_9)
            text = QString(QChar('0' + (code - Qt::Key_0)));
        QWidget *target = QWidget::keyboardGrabber() ? QWidget::keyboardGrabber() : m_window.get();
        QKeyEvent event(type, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::sendPostedEvents();
        flushDeletes();
    }
    void digits(const std::string &keys)
    {
        for (char c : keys)
            key(c == '*' ? Qt::Key_Asterisk : c == '#' ? Qt::Key_QuoteLeft : Qt::Key_0 + (c - '0'));
    }
    void handsetUp()
    {
        phone_test::writeFile(phone_test::rootPath("/proc/hook"), "0");
        key(Qt::Key_O, QEvent::KeyRelease);
    }
    void handsetDown()
    {
        phone_test::writeFile(phone_test::rootPath("/proc/hook"), "1");
        key(Qt::Key_O);
    }
    // The names of the soft keys at positions 0-3 of the top screen ("" for an empty one).
    static std::vector<std::string> softkeys()
    {
        std::vector<std::string> out;
        auto *screen = dynamic_cast<Screen *>(topScreen());
        for (int i = 0; i < 4; i++) {
            Softkey *k = screen ? screen->getSoftkeys()->softkey(i) : nullptr;
            const std::string name = k ? k->name().toStdString() : "";
            out.push_back(name == "empty" ? "" : name);
        }
        return out;
    }
    // The calls placed since the last take: "number@account" each.
    std::vector<std::string> madeCalls()
    {
        static const std::regex line("commonProcessMakeCall\\(\\): account=(\\d+) callId=\\d+ number=(\\S*)");
        std::vector<std::string> out;
        const std::string log = m_log.take();
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            out.push_back((*it)[2].str() + "@" + (*it)[1].str());
        return out;
    }
    // Calls placed leave the call screen on top: back to the list for the next case.
    void endCalls()
    {
        clearCalls();
        CallsManager::getInstance().stopTransfer();
        Audio::getInstance().resetForTest();
        Audio::getInstance().updateStandbyMode();
    }
    // A talking call on account 1 that a transfer key hands on; the number a transfer went
    // to is then in the log ("... to number=N").
    static void prepareTransfer()
    {
        CallsManager::getInstance().setTransferCallId(incomingCall("777", 1, "talking"));
    }
    std::string transferredTo()
    {
        static const std::regex line("(?:Transfer callId=|Forward call\\()\\d+\\)? to number[=(]([^ )\\n]*)");
        const std::string log = m_log.take();
        std::string last;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            last = (*it)[1].str();
        return last;
    }
    void screenshot(const std::string &name)
    {
        QCoreApplication::processEvents();
        EXPECT_FALSE(phone_test::saveScreenshot(m_window.get(), "ui", name).empty()) << name;
    }

    phone_test::LogCapture m_log{kLogFile};
    std::unique_ptr<MenuParser> m_parser;
    std::unique_ptr<MenuWindow> m_window;
};

}  // namespace ui_test
