// Which of the eight SIP accounts is in use: the default account (the configured
// "DefaultAccount"), the system account (the default when enabled, else the lowest enabled
// one) and the current account (used for the next action; back to the system account each
// time the idle screen shows). Owns each account's dial-plan engine and follows the
// accounts' configuration. Accounts are 1 to 8, -1 none. Made on first use, never freed.
// Main thread only.
#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "configmanager/IObserver.h"
#include "dialplan/Dialplan.h"

class AccountManager : public QObject, public IObserver {
    Q_OBJECT
public:
    static constexpr int kAccounts = 8;

    static AccountManager &instance();

    // -1 while no account is enabled.
    int currentAccount() const { return m_current; }
    int defaultAccount() const { return m_default; }
    int systemAccount() const { return m_system; }
    int enabledAccountsCount() const { return m_enabled; }
    // "Enable" of "config.VoIP.Accounts.Account<n>.Common" is exactly "true".
    static bool isAccountEnabled(int account);
    // 1..8 and enabled.
    static bool isValidAccount(int account);
    bool isCurrentAccount(int account) const { return account == m_current; }
    // Only an enabled account other than the current one changes anything.
    void changeCurrentAccount(int account);
    // The system account becomes current.
    void recoverCurrentAccount();
    // Default, system and current account to the next enabled account after the system
    // one (wrapping); the new default is written to the configuration.
    void switchDefaultAccount();

    // Calls action for the accounts 1 to 8 in order.
    static void forEachAccount(const std::function<void(int account)> &action);
    // The first account 1 to 8 the predicate holds for; -1 when none does.
    static int findAccount(const std::function<bool(int account)> &predicate);

    // For tests: makes account current as it is, -1 (no current account) included.
    void setCurrentAccountForTest(int account) { m_current = account; }

    // The account's dial-plan engine (null outside 1..8); one per account for the program's life.
    Dialplan *dialplan(int account) const;
    // Null without a current account.
    Dialplan *currentDialplan() const;

    void configNotify(const ObserverKeyList &keys) override;

signals:
    void changedCurrentAccount(int account);
    // A change of the accounts' settings has been handled.
    void changedAccountsInfo();

private:
    AccountManager();
    void setCurrentAccount(int account);
    void initDefaultAccount();
    void updateEnabledAccountsCount();
    static int firstEnabledAccount();
    int nextEnabledAccount() const;
    void processDefaultAccountChange();
    void processEnableChange(const std::string &node, const std::string &param);
    static std::string commonNode(int account);

    int m_default = -1;
    int m_system = -1;
    int m_current = -1;
    int m_enabled = 0;
    // Each account's Enable as last handled; a notice repeating it changes nothing.
    std::array<bool, kAccounts> m_enabledHandled{};
    std::array<std::unique_ptr<Dialplan>, kAccounts> m_dialplans;
};
