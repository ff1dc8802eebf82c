// Current account and account checks.
#include "menumanager/AccountManager.h"

#include <string>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/AccountManager";
}

AccountManager &AccountManager::instance()
{
    static AccountManager *manager = new AccountManager;
    return *manager;
}

AccountManager::AccountManager()
{
    ULOG_INFO("Init dialplan");
    for (int account = 1; account <= kAccounts; ++account)
        m_dialplans[account - 1] = std::make_unique<Dialplan>(account);
    const std::optional<int> account = RConfiguration::optionalInt("config.VoIP.Accounts.Common", "DefaultAccount");
    if (account && *account >= 1 && *account <= kAccounts)
        m_current = *account;
}

bool AccountManager::isAccountEnabled(int account)
{
    const std::string node = "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
    const std::optional<std::string> enable = RConfiguration::optionalString(node, "Enable");
    return enable && *enable == "true";
}

bool AccountManager::isValidAccount(int account)
{
    return account >= 1 && account <= kAccounts && isAccountEnabled(account);
}

int AccountManager::changeCurrentAccount(int account)
{
    if (account == -1) {
        ULOG_ERROR("Account not changed");
        return m_current;
    }
    if (account == m_current) {
        ULOG_DEBUG("Account %d is already set", account);
        return account;
    }
    ULOG_INFO("Current account is changed to %d", account);
    if (isValidAccount(account)) {
        m_current = account;
        emit changedCurrentAccount(account);
    }
    return account;
}

void AccountManager::forEachAccount(const std::function<void(int)> &action)
{
    for (int account = 1; account <= kAccounts; ++account)
        action(account);
}

int AccountManager::findAccount(const std::function<bool(int)> &predicate)
{
    for (int account = 1; account <= kAccounts; ++account)
        if (predicate(account))
            return account;
    return -1;
}

Dialplan *AccountManager::dialplan(int account) const
{
    return account >= 1 && account <= kAccounts ? m_dialplans[account - 1].get() : nullptr;
}

Dialplan *AccountManager::currentDialplan() const
{
    return dialplan(m_current);
}
