// The default, system and current account as the configuration changes through sim-configd
// and the main window hands the notices on; the switch of the default account written back
// through the window to the daemon.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "UiSettings.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/screens/BaseScreen.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"

using namespace phone_test;
using namespace ui_test;

namespace {

const char kLogFile[] = "ui-account-manager.log";
const char kCommon[] = "config.VoIP.Accounts.Common";

std::string accountNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

class NamedScreen : public BaseScreen {
public:
    QString getName() const override { return "Settings"; }
};

class UiAccountManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configured default (3) is disabled; 2 and 5 are enabled.
        ASSERT_TRUE(UiSettings::start(std::string("config.Trace.Common Mode ") + kLogFile +
                                          "\nconfig.Trace.Quillon Debug true\n"
                                          "config.VoIP.Accounts.Common DefaultAccount 3\n"
                                          "config.VoIP.Accounts.Account1.Common Enable false\n"
                                          "config.VoIP.Accounts.Account2.Common Enable true\n"
                                          "config.VoIP.Accounts.Account5.Common Enable true\n"));
        m_window.reset(new MenuWindow(nullptr));
        UiSettings::setWindow(m_window.get());
    }

    static void set(const std::string &node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node.c_str(), param, value}})) << node << " " << param << " " << value;
    }
    // Waits until the store holds the written default and the manager has handled that many
    // notices of DefaultAccount in all.
    void defaultWrittenBack(const char *value, size_t notices)
    {
        const std::string handled = std::string("Node: ") + kCommon + "; Param: DefaultAccount";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return RConfiguration::optionalString(kCommon, "DefaultAccount") == std::string(value) &&
                       countOf(m_log.all(), handled) >= notices;
            },
            5000));
    }

    LogCapture m_log{kLogFile};
    std::unique_ptr<MenuWindow> m_window;
};

}  // namespace

TEST_F(UiAccountManagerTest, AccountsFollowTheUserAndTheConfiguration)
{
    AccountManager &accounts = AccountManager::instance();
    const std::string start = m_log.all();
    EXPECT_NE(std::string::npos, start.find("Init default account: 3"));
    EXPECT_NE(std::string::npos, start.find("Init system account: 2"));
    EXPECT_EQ(3, accounts.defaultAccount());
    EXPECT_EQ(2, accounts.systemAccount());
    EXPECT_EQ(2, accounts.currentAccount());
    EXPECT_EQ(2, accounts.enabledAccountsCount());
    QSignalSpy current(&accounts, &AccountManager::changedCurrentAccount);
    QSignalSpy info(&accounts, &AccountManager::changedAccountsInfo);
    m_log.take();

    // The user's choice: only an enabled account other than the current one changes it.
    const struct {
        int account;
        int current;
        int emitted;
        const char *logged;
    } choices[] = {
        {2, 2, 0, "Account 2 is already set"},
        {4, 2, 0, ""},
        {9, 2, 0, ""},
        {-1, 2, 0, "Account not changed"},
        {5, 5, 1, "Current account is changed to 5"},
    };
    for (const auto &c : choices) {
        SCOPED_TRACE(c.account);
        current.clear();
        accounts.changeCurrentAccount(c.account);
        EXPECT_EQ(c.current, accounts.currentAccount());
        EXPECT_EQ(c.emitted, current.count());
        const std::string log = m_log.take();
        if (*c.logged)
            EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        else
            EXPECT_EQ(std::string::npos, log.find("Current account is changed")) << log;
    }

    // The idle screen shown again puts the system account back, once.
    current.clear();
    ScreenStack::instance().enterScreen(new NamedScreen, nullptr);
    ScreenStack::instance().goToRoot();
    EXPECT_EQ(2, accounts.currentAccount());
    EXPECT_EQ(1, current.count());
    EXPECT_NE(std::string::npos, m_log.take().find("Current account is recover to 2"));

    // The configured default enabled: it becomes system and current at once.
    current.clear();
    info.clear();
    set(accountNode(3), "Enable", "true");
    EXPECT_EQ(3, accounts.systemAccount());
    EXPECT_EQ(3, accounts.currentAccount());
    EXPECT_EQ(3, accounts.enabledAccountsCount());
    EXPECT_EQ(1, current.count());
    EXPECT_EQ(1, info.count());

    // A new name only says the accounts' information changed, also for the default account,
    // whose notice carries its unchanged Enable too: the user's choice stays current.
    accounts.changeCurrentAccount(5);
    current.clear();
    info.clear();
    m_log.take();
    set(accountNode(3), "Name", "Office");
    EXPECT_NE(std::string::npos, m_log.take().find("Node: " + accountNode(3) + "; Param: Enable"));
    EXPECT_EQ(0, current.count());
    EXPECT_EQ(1, info.count());
    EXPECT_EQ(5, accounts.currentAccount());
    EXPECT_EQ(3, accounts.systemAccount());
    accounts.recoverCurrentAccount();

    // The switch key: the next enabled account after the system one, written back.
    current.clear();
    accounts.switchDefaultAccount();
    EXPECT_EQ(5, accounts.defaultAccount());
    EXPECT_EQ(5, accounts.systemAccount());
    EXPECT_EQ(5, accounts.currentAccount());
    EXPECT_EQ(2, current.count()) << "a change, and the switch's own signal";
    accounts.changeCurrentAccount(2);
    defaultWrittenBack("5", 1);
    EXPECT_EQ(2, accounts.currentAccount()) << "the notice of the write changes nothing";
    EXPECT_EQ(5, accounts.systemAccount());
    accounts.switchDefaultAccount();
    EXPECT_EQ(2, accounts.currentAccount()) << "wraps after account 8";
    defaultWrittenBack("2", 2);

    // With only the system account enabled there is nothing to switch to.
    set(accountNode(3), "Enable", "false");
    set(accountNode(5), "Enable", "false");
    EXPECT_EQ(1, accounts.enabledAccountsCount());
    m_log.take();
    current.clear();
    accounts.switchDefaultAccount();
    EXPECT_EQ(2, accounts.currentAccount());
    EXPECT_EQ(0, current.count());
    EXPECT_NE(std::string::npos, m_log.take().find("Not switch default account. Current account: 2"));

    // The system account disabled: down to none, with no dial plan.
    current.clear();
    set(accountNode(2), "Enable", "false");
    EXPECT_EQ(-1, accounts.systemAccount());
    EXPECT_EQ(-1, accounts.currentAccount());
    EXPECT_EQ(nullptr, accounts.currentDialplan());
    EXPECT_EQ(0, accounts.enabledAccountsCount());
    EXPECT_EQ(1, current.count());
    accounts.changeCurrentAccount(2);
    EXPECT_EQ(-1, accounts.currentAccount());

    // An account enabled while none is: it becomes system and current.
    set(accountNode(5), "Enable", "true");
    EXPECT_EQ(5, accounts.systemAccount());
    EXPECT_EQ(5, accounts.currentAccount());
    ASSERT_NE(nullptr, accounts.currentDialplan());
    EXPECT_EQ(accounts.dialplan(5), accounts.currentDialplan());

    // The configured default (2) enabled again takes over.
    set(accountNode(2), "Enable", "true");
    EXPECT_EQ(2, accounts.systemAccount());
    EXPECT_EQ(2, accounts.currentAccount());

    // A default naming a disabled account is replaced by the next enabled one.
    set(kCommon, "DefaultAccount", "4");
    defaultWrittenBack("5", 4);
    EXPECT_EQ(5, accounts.defaultAccount());
    EXPECT_EQ(5, accounts.currentAccount());
}

TEST_F(UiAccountManagerTest, DialPlansAndAccountWalks)
{
    AccountManager &accounts = AccountManager::instance();
    EXPECT_EQ(nullptr, accounts.dialplan(0));
    EXPECT_EQ(nullptr, accounts.dialplan(9));
    for (int account = 1; account <= 8; ++account)
        EXPECT_NE(nullptr, accounts.dialplan(account)) << account;
    std::vector<int> visited;
    AccountManager::forEachAccount([&](int account) { visited.push_back(account); });
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}), visited);
    EXPECT_EQ(5, AccountManager::findAccount([](int account) { return account > 4; }));
    EXPECT_EQ(-1, AccountManager::findAccount([](int) { return false; }));
    EXPECT_TRUE(AccountManager::isValidAccount(2));
    EXPECT_FALSE(AccountManager::isValidAccount(3));
    EXPECT_FALSE(AccountManager::isValidAccount(9));
}
