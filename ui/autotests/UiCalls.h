// Call-control fixtures: the shared tables laid out afresh, calls written by the SIP
// program's own writer, settings put straight into the value store, and a window with the
// persistent screens on the screen stack.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UiChain.h"
#include "UiTestSupport.h"
#include "calls/CallsCacheList.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/parser/MenuParser.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/DialNumber.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/RootState.h"
#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace ui_test {

// Statements run directly on a shared database (as an outside writer would).
inline void sqlExec(const char *devicePath, const std::string &statements)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(phone_test::rootPath(devicePath).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
    sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
    char *error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error)) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A value of the call's Calls row, as text ("" when there is none).
inline std::string column(int callId, const std::string &name)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(phone_test::rootPath("/var/lib/databases/monitoring.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);  // the program may be writing the file
        sqlite3_stmt *st = nullptr;
        const std::string sql = "SELECT " + name + " FROM Calls WHERE id = ?;";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, callId);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// No call rows and an empty cache.
inline void clearCalls()
{
    sqlExec("/var/lib/databases/monitoring.db", "DELETE FROM Calls;");
    CallsCacheList::getInstance().update();
}

// An incoming call (account 1..8) in the given state, written by the SIP program's writer.
inline int incomingCall(const std::string &number, int account, const std::string &status)
{
    std::vector<int> ids = voipRows({"call-in", number, std::to_string(account - 1)});
    if (ids.empty())
        return -1;
    if (status != "ringing")
        voipRows({"status", std::to_string(ids[0]), status});
    CallsCacheList::getInstance().update();
    return ids[0];
}

// An outgoing call of account 1 in the given state, written by the SIP program's writer.
inline int outgoingCall(const std::string &number, const std::string &status)
{
    const int id = voipRows({"call-out", number, "0", "0"})[0];
    if (status != "trying")
        voipRows({"status", std::to_string(id), status});
    CallsCacheList::getInstance().update();
    return id;
}

inline void setting(const std::string &node, const std::string &param, const std::string &value)
{
    RConfiguration::instance().setValue(node, param, value);
}

// Runs the deferred deletions (screens dropped by the stack or the call-screen list).
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One package handed to the window as the event receiver hands it, then the deferred deletions.
inline void sendToWindow(MenuWindow *window, uint8_t type, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> bytes = makePackage(mqMenuManager, MQModule::unknown, MQModule::menuManager, type,
                                             payload.data(), payload.size());
    auto *copy = new uint8_t[bytes.size() + 1];
    memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = 0;
    window->handleEvent(reinterpret_cast<MQPackage *>(copy));
    flushDeletes();
}

// The menu description parsed, for screens made outside a main window: the factory finds
// the screens it names, and a call screen gets its four per-call entries.
class MenuDescription {
public:
    MenuDescription()
    {
        m_parser.parse(phone_test::rootPath("/etc/quillon/menu-config.yaml"));
        // The call screens' soft-key bars reach the console manager.
        UiChain::takeConsoleResets();
        ScreenFactory::instance().setMenuConfig(m_parser.rootScreen());
    }
    ~MenuDescription()
    {
        ScreenFactory::instance().setMenuConfig(nullptr);
        m_parser.deleteScreens();
    }
    MenuDescription(const MenuDescription &) = delete;
    MenuDescription &operator=(const MenuDescription &) = delete;

    void configure(CallScreen &screen) const
    {
        MenuConfig::RootScreen *menu = m_parser.rootScreen();
        screen.setIncomingCallConfig(menu->find("IncomingCall"));
        screen.setOutcomingCallConfig(menu->find("OutcomingCall"));
        screen.setAnsweredCallConfig(menu->find("AnsweredCall"));
        screen.setLocalConferenceConfig(menu->find("LocalConference"));
    }

private:
    MenuParser m_parser;
};

// A window with the five persistent screens registered, the root shown.
class PhoneScreens {
public:
    // The call screen makes its per-call screens from the menu description's entries, and
    // the screens they open come from the factory over the same description.
    PhoneScreens()
        : window(new QWidget),
          root(new RootState(nullptr, nullptr)),
          callScreen(new CallScreen(window.get())),
          dialNumber(new DialNumber(nullptr, nullptr)),
          error(new ErrorScreen(nullptr, nullptr)),
          blf(new BLFPickupScreen(nullptr, window.get()))
    {
        m_menu.configure(*callScreen);
        window->setFixedSize(800, 480);
        for (BaseScreen *screen : std::initializer_list<BaseScreen *>{root, callScreen, dialNumber, error, blf})
            ScreenFactory::placeWidgets(screen, window.get());
        ScreenStack &stack = ScreenStack::instance();
        stack.reset();
        stack.setRoot(root);
        stack.setCallScreen(callScreen);
        stack.setDialNumber(dialNumber);
        stack.setErrorScreen(error);
        stack.setBLFPickup(blf);
        stack.showScreen(root, nullptr);
    }
    ~PhoneScreens()
    {
        ScreenStack::instance().reset();
        flushDeletes();
        delete blf;
        delete error;
        delete dialNumber;
        delete callScreen;
        delete root;
    }

private:
    // Made first, gone last.
    MenuDescription m_menu;

public:
    std::unique_ptr<QWidget> window;
    RootState *root;
    CallScreen *callScreen;
    DialNumber *dialNumber;
    ErrorScreen *error;
    BLFPickupScreen *blf;
};

// The program's main window over the laid-out menu description, with its own persistent
// screens; packages are handed to it as the event receiver hands them.
class PhoneWindow {
public:
    PhoneWindow()
    {
        m_parser.parse(phone_test::rootPath("/etc/quillon/menu-config.yaml"));
        UiChain::takeConsoleResets();
        window.reset(new MenuWindow(m_parser.rootScreen()));
    }
    ~PhoneWindow()
    {
        window.reset();
        flushDeletes();
        m_parser.deleteScreens();
    }
    void send(uint8_t type, const std::vector<uint8_t> &payload) { sendToWindow(window.get(), type, payload); }

    std::unique_ptr<MenuWindow> window;

private:
    MenuParser m_parser;
};

// Waits until the SIP program (started with the VoIP Debug trace) passes call keys to its SIP
// stack. It reads keys from the bus before its call core and stack are up and refuses them
// until then, so an answer to a call that does not exist is sent until the stack takes one.
inline bool sipStackTakesKeys(const phone_test::ChildProcess &voip)
{
    return phone_test::waitFor(
        [&] {
            CallsManager::answerCall(999);
            const std::string out = voip.output();
            return phone_test::countOf(out, "ITC: [msg_answer] -> sip") >
                   phone_test::countOf(out, "ignore itc msg [msg_answer]");
        },
        15000, 500);
}

}  // namespace ui_test
