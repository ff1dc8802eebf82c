// The SIP accounts as the screens see them: which account is current and whether an
// account may place calls. Accounts are numbered 1 to 8. Main thread only.
#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <memory>

#include "dialplan/Dialplan.h"

class AccountManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kAccounts = 8;

    // Made on first use; the current account starts as "DefaultAccount" of
    // "config.VoIP.Accounts.Common" (1 when that is missing or out of range).
    static AccountManager &instance();

    int currentAccount() const { return m_current; }
    // "Enable" of "config.VoIP.Accounts.Account<n>.Common" is exactly "true".
    static bool isAccountEnabled(int account);
    // 1..8 and enabled.
    static bool isValidAccount(int account);
    bool isCurrentAccount(int account) const { return account == m_current; }
    // Returns account (the current one for -1); only an enabled account becomes current.
    int changeCurrentAccount(int account);

    // Calls action for the accounts 1 to 8 in order.
    static void forEachAccount(const std::function<void(int account)> &action);
    // The first account 1 to 8 the predicate holds for; -1 when none does.
    static int findAccount(const std::function<bool(int account)> &predicate);

    // For tests: makes account current as it is, -1 (no current account) included.
    void setCurrentAccountForTest(int account) { m_current = account; }

    // The account's dial-plan engine (null outside 1..8); one per account for the program's life.
    Dialplan *dialplan(int account) const;
    Dialplan *currentDialplan() const;

signals:
    void changedCurrentAccount(int account);
    // A change of the accounts' settings has been handled.
    void changedAccountsInfo();

private:
    AccountManager();

    int m_current = 1;
    std::array<std::unique_ptr<Dialplan>, kAccounts> m_dialplans;
};
